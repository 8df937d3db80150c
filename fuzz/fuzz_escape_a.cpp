// The 8-bit escaper: the first byte picks the settings (low two bits), and
// for tobrin-filter's scan over tables made once the newline text (the next
// three) and whether // is a pair (the top bit); the rest is the text.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb == 0)
        return 0;
    EnterSettingsFolder(pData[0]);
    const CHAR* p = reinterpret_cast<const CHAR*>(pData + 1);
    CheckEscapeA(p, cb - 1);
    CheckTablesScanA(p, cb - 1, (pData[0] >> 2) & 7, (pData[0] & 0x80) != 0);
    return 0;
}
