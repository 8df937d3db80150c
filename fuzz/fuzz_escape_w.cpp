// The UTF-16 escaper in all three modes: the first byte picks the settings
// (low two bits), Scroll Lock (next two) and the code page (next bit); the
// rest is the text, two bytes a unit, low byte first.
#include "fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb == 0)
        return 0;
    const unsigned select = pData[0];
    EnterSettingsFolder(select & 3);
    const int nScrollLock = static_cast<int>((select >> 2) & 3) % 3;
    const UINT uCodePage = (select & 0x10) ? CP_UTF8 : 1252;
    std::vector<WCHAR> units;
    for (std::size_t i = 1; i + 1 < cb; i += 2)
        units.push_back(static_cast<WCHAR>(pData[i] | (pData[i + 1] << 8)));
    CheckEscapeW(units.data(), units.size(), nScrollLock, uCodePage);
    return 0;
}
