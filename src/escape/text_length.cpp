// The length of a UTF-16 text, a vector at a time.
#include "escape/escape_internal.h"
#include "text/simd.h"

#include <cstdint>

namespace {

#if defined(TOBRIN_HAVE_AVX2)
// TextLengthFastW from a 64-byte boundary on, two AVX2 vectors at a time.
TOBRIN_NO_ASAN TOBRIN_TARGET_AVX2 const WCHAR* FindTerminatorAvx2(const WCHAR* p) {
    const __m256i kZero = _mm256_setzero_si256();
    for (;; p += 32) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p);
        const __m256i z = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_load_si256(v), kZero),
                                          _mm256_cmpeq_epi16(_mm256_load_si256(v + 1), kZero));
        if (_mm256_movemask_epi8(z) != 0)
            return p;
    }
}
#endif

} // namespace

TOBRIN_NO_ASAN int TextLengthFastW(LPCWSTR psz) {
    const WCHAR* p = psz;
#if defined(TOBRIN_HAVE_SSE2)
    if (FastScanLevel() >= 1) {
        // Unit by unit up to a 64-byte boundary, then four aligned vectors at
        // a time: none of them crosses into another page.
        while (reinterpret_cast<std::uintptr_t>(p) & 63) {
            if (*p == 0)
                return static_cast<int>(p - psz);
            ++p;
        }
#if defined(TOBRIN_HAVE_AVX2)
        if (FastScanLevel() >= 2) {
            p = FindTerminatorAvx2(p);
            while (*p)
                ++p;
            return static_cast<int>(p - psz);
        }
#endif
        const __m128i kZero = _mm_setzero_si128();
        for (;; p += 32) {
            const __m128i* v = reinterpret_cast<const __m128i*>(p);
            const __m128i z0 = _mm_cmpeq_epi16(_mm_load_si128(v), kZero);
            const __m128i z1 = _mm_cmpeq_epi16(_mm_load_si128(v + 1), kZero);
            const __m128i z2 = _mm_cmpeq_epi16(_mm_load_si128(v + 2), kZero);
            const __m128i z3 = _mm_cmpeq_epi16(_mm_load_si128(v + 3), kZero);
            const __m128i z = _mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3));
            if (_mm_movemask_epi8(z) != 0)
                break;
        }
    }
#endif
    while (*p)
        ++p;
    return static_cast<int>(p - psz);
}
