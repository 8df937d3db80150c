// The settings reader on arbitrary files and lines: every text it leaves must
// fit its buffer and be one the escapers accept, the switches must be 0 or 1,
// and a conversion under the file must give the same from the fast escapers
// as from the reference.
#include "fuzz_common.h"

#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Require(bool bHolds, const char* pszWhat) {
    if (!bHolds) {
        std::fprintf(stderr, "settings reader: %s\n", pszWhat);
        std::abort();
    }
}

void CheckSet(const ReplacementSet& set, int bSilentSeen) {
    const char* const apszTexts[] = {set.szQuote, set.szApostrophe, set.szNewline, set.szTab,
                                     set.szDoubleHyphen};
    for (const char* psz : apszTexts) {
        const std::size_t cch = strnlen(psz, REPLACEMENT_CCH);
        Require(cch >= 1 && cch < REPLACEMENT_CCH, "a text is empty or unterminated");
    }
    Require(std::strlen(set.szNewline) >= 2, "a newline text shorter than CR LF");
    Require(set.bDoubleSlash == 0 || set.bDoubleSlash == 1, "dslash is not 0 or 1");
    Require(bSilentSeen == 0 || bSilentSeen == 1, "silent is not 0 or 1");
}

// A text with every candidate, pair and line break.
const char kSample[] = "a&b<c>d\"e'f\r\ng\rh\ni\tj--k/*l*/m//n-o/p*q\r\r\n\n\r---///***";
const WCHAR kSampleW[] = WTEXT("\u00e9&<>\"'\r\n\t--/**///\u4e2d\U0001F600");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    // One line as ApplySettingLine sees it.
    std::string line(reinterpret_cast<const char*>(pData), cb);
    line = line.substr(0, line.find('\0'));
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    int bSilentSeen = 0;
    ApplySettingLine(line.c_str(), set.szQuote, set.szApostrophe, set.szNewline, set.szTab,
                     &set.bDoubleSlash, &bSilentSeen);
    CheckSet(set, bSilentSeen);

    // The whole input as a file, read from a stream and from the folder.
    FILE* pStream = fmemopen(const_cast<std::uint8_t*>(pData), cb ? cb : 1, "rb");
    if (pStream) {
        FillDefaultReplacementSet(&set);
        bSilentSeen = 0;
        ReadSettingsStream(pStream, set.szQuote, set.szApostrophe, set.szNewline, set.szTab,
                           &set.bDoubleSlash, &bSilentSeen);
        std::fclose(pStream);
        CheckSet(set, bSilentSeen);
    }
    EnterSettingsFolder(0);
    FILE* pFile = std::fopen("tobrin.ini", "wb");
    Require(pFile != nullptr, "cannot write the settings file");
    std::fwrite(pData, 1, cb, pFile);
    std::fclose(pFile);
    CheckEscapeA(kSample, sizeof kSample - 1);
    CheckEscapeW(kSampleW, sizeof kSampleW / sizeof kSampleW[0] - 1, 0, 1252);
    CheckEscapeW(kSampleW, sizeof kSampleW / sizeof kSampleW[0] - 1, 1, 1252);
    std::remove("tobrin.ini");
    return 0;
}
