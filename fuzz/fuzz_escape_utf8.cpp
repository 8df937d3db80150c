// The UTF-8 scan of tobrin-filter's reference modes against its reference and
// the UTF-16 reference (CompareUtf8Scans): the first byte picks the
// references (low two bits: none, every character from 0x80 up, what the
// code page lacks), the code page (next bit: 1252 or 28591), // broken up
// (next), a tab as sixteen spaces (next) and the newline text as a lone LF
// (next); the rest is the text.
#include "harness/escape_compare.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb == 0)
        return 0;
    const unsigned select = pData[0];
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    set.bDoubleSlash = (select >> 3) & 1;
    if (select & 0x10)
        std::snprintf(set.szTab, sizeof set.szTab, "%16s", "");
    if (select & 0x20)
        std::snprintf(set.szNewline, sizeof set.szNewline, "\n");
    const std::string in(reinterpret_cast<const char*>(pData + 1), cb - 1);
    const std::string what = tobrin_test::CompareUtf8Scans(in, static_cast<int>(select & 3) % 3,
                                                           (select & 4) ? 28591 : 1252, &set);
    if (!what.empty()) {
        std::fprintf(stderr, "escape_utf8: %s\n", what.c_str());
        std::abort();
    }
    return 0;
}
