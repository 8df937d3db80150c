// The 8-bit escaper: the first byte picks the settings, the rest is the text.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb == 0)
        return 0;
    EnterSettingsFolder(pData[0]);
    CheckEscapeA(reinterpret_cast<const CHAR*>(pData + 1), cb - 1);
    return 0;
}
