// What the X11 fuzz targets share: the fuzzer's bytes taken one at a time,
// and a check that aborts, saying what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct FuzzBytes {
    const uint8_t* p;
    size_t n;
    // The next byte, 0 once they have run out.
    uint8_t Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // The next count bytes, fewer when they run out.
    std::string Bytes(size_t count) {
        std::string out;
        while (count-- > 0 && n > 0)
            out.push_back(static_cast<char>(Byte()));
        return out;
    }
};

inline void FuzzCheck(bool bOk, const char* pszWhat) {
    if (bOk)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", pszWhat);
    std::abort();
}
