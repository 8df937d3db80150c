// The fast escapers held to the plain reference, for the tests and the fuzz
// targets alike: the same result, output block, boxes and debug lines, at
// every vector width. Runs on the in-memory test desktop; needs no test
// framework.
#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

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

// The UTF-8 scan (ScanUtf8TextFast) of the bytes in (NULs and all) against
// ScanUtf8TextRef, at every vector width, under the references nRefs (0
// none, 1 every character from 0x80 up, 2 those the code page uCodePage
// lacks) and the replacement set *pSet: the same result, stop, output end
// and whole output block (zero-filled, and filled with junk: after a stop
// only the text counts), with answers kept from a scan before and without.
// Where the bytes are all UTF-8, also the reference against the UTF-16
// reference scan of their UTF-16 form, written as UTF-8 (but for characters
// above U+FFFF under nRefs 2, where the two differ by design). Empty when all
// agree, else what differs.
std::string CompareUtf8Scans(const std::string& in, int nRefs, UINT uCodePage,
                             const ReplacementSet* pSet);

} // namespace tobrin_test
