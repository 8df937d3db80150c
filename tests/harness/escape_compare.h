// The fast escapers held to the plain reference, for the tests and the fuzz
// targets alike: the same result, output block, boxes and debug lines, at
// every vector width. Runs on the in-memory test desktop; needs no test
// framework.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace tobrin_test {

// Scroll Lock and the ANSI code page of one conversion.
struct EscapeDesk {
    const char* pszName;
    bool bHeld;
    bool bToggled;
    UINT uCodePage;
};

// Converts the text in (a NUL in it ends it) with the fast escaper and with
// the reference, at every vector width, in output blocks of exactly 16 units
// per input unit and the terminator (room for the banner when the text is
// "v"), once zero-filled as the driver's are and once filled with junk.
// Empty when the two agree: the same result, boxes and debug lines, the
// same whole block (in a junk-filled block after an unpaired surrogate, the
// same text: the fast scan clears what it wrote ahead), and no more than 16
// output units per input unit. Otherwise what differs, and where.
std::string CompareEscapersA(const std::vector<CHAR>& in, const EscapeDesk& desk);
std::string CompareEscapersW(const std::vector<WCHAR>& in, const EscapeDesk& desk);

// The 8-bit fast scan over tables made once (FillAsciiRulesA, for an output
// whose units after the terminator are scratch, as tobrin-filter's is)
// against ScanTextRefA, with the texts of the replacement set whose newline
// text is pszNewline (one of the settings' texts, or one of them with LF for
// CR LF) and whose // rule is bDoubleSlash, at every vector width, over the
// text in (a NUL in it ends it). Empty when the fast scan takes the texts and
// the two agree: the same text and end, and no store past the room of 16
// units per input unit and the terminator. Otherwise what differs.
std::string CompareTablesScanA(const std::vector<CHAR>& in, const char* pszNewline,
                               bool bDoubleSlash);

} // namespace tobrin_test
