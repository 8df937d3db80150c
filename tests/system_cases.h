// Checks of the system services the program relies on, shared by the tests
// of the Linux platform layer's own versions and the tests of the system's
// (Windows, or Wine in CI): both are held to the same cases. Each expects
// Windows-1252 as the ANSI code page.
#pragma once

#include "platform/platform.h"

#include <string>

namespace tobrin_test {

// The program's ANSI copy of a text: measured, then converted with the
// program's flag (WC_NO_BEST_FIT_CHARS). The bytes with the terminator;
// *pbUsed tells whether the default character was used.
std::string AnsiCopy(const std::u16string& text, BOOL* pbUsed);

// Windows-1252 converts what it has, marks what it lacks with one "?" a
// unit, and maps its five unassigned bytes to themselves.
void ExpectCp1252Conversions();
// A buffer too small fails; a length without the terminator converts that many.
void ExpectTooSmallBuffersFail();
// UTF-8 without flags or default character converts everything.
void ExpectUtf8Conversions();
// wsprintfW formats each conversion the program uses alike.
void ExpectProgramFormats();
// wsprintfW writes at most 1,024 units, terminator included; returns what
// the call returned (Windows counts 1,023; Wine 8 says 1,024).
int ExpectFormatsStopAt1023Units();

} // namespace tobrin_test
