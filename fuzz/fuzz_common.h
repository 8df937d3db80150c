// What the fuzz targets share: settings folders to run a conversion in, and
// the comparison of the fast escapers with the reference.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

// Creates the folders, once per process, each holding a different
// tobrin.ini (the first none), and makes folder i % count current.
void EnterSettingsFolder(unsigned i);

// Runs EscapeTextA and EscapeTextRefA over the n bytes at p (cut at a NUL)
// in output blocks of exactly 16 units per input unit and the terminator,
// and aborts unless both give the same result and the same block, the
// output is no longer than 16 units per input unit, and the boxes and debug
// lines agree. The W form takes the units at p, with Scroll Lock off (0),
// held (1) or toggled on (2), and the ANSI code page uCodePage.
void CheckEscapeA(const CHAR* p, std::size_t n);
void CheckEscapeW(const WCHAR* p, std::size_t n, int nScrollLock, UINT uCodePage);
