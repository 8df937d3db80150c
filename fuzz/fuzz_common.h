// What the fuzz targets share: settings folders to run a conversion in, and
// the comparison of the fast escapers with the reference.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

// Creates the folders, once per process, each holding a different
// tobrin.ini (the first none), and makes folder i % count current.
void EnterSettingsFolder(unsigned i);

// Converts the n bytes at p (cut at a NUL) with EscapeTextA and with the
// reference, as CompareEscapersA does (tests/harness/escape_compare.h), and
// aborts, saying what differs, unless they agree. The W form takes the units
// at p, with Scroll Lock off (0), held (1) or toggled on (2), and the ANSI
// code page uCodePage.
void CheckEscapeA(const CHAR* p, std::size_t n);
// The 8-bit scan over tables made once against the reference, as
// CompareTablesScanA does, with newline text i % count of the settings'
// texts and those with LF for CR LF, and // a pair when bDoubleSlash.
void CheckTablesScanA(const CHAR* p, std::size_t n, unsigned i, bool bDoubleSlash);
void CheckEscapeW(const WCHAR* p, std::size_t n, int nScrollLock, UINT uCodePage);
