// The end of a text. The wide scans look at 32 units a round (four SSE2
// vectors, or two AVX2 ones where the processor has AVX2, or four 64-bit
// words without vectors); the narrow one is the C library's.

#include "text/scan.h"

#include "text/simd.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tobrin {

namespace {

// The units a round of the wide scans looks at.
constexpr std::size_t kRoundUnits = 32;

#if defined(TOBRIN_HAVE_AVX2)
bool HasAvx2() {
    // Asked once: the answer cannot change while the program runs.
    static const bool bAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return bAvx2;
}
#endif

#if defined(TOBRIN_HAVE_SSE2)

// One bit for each byte of the 16 at p that belongs to a NUL unit.
TOBRIN_INLINE unsigned NulBitsUnaligned(const Utf16Unit* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
}

TOBRIN_INLINE unsigned NulBitsAligned(const __m128i* v) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(v), _mm_setzero_si128())));
}

// The bits of four vectors (64 bytes from v) in one word, the first vector
// lowest.
TOBRIN_INLINE std::uint64_t RoundBits(unsigned m0, unsigned m1, unsigned m2, unsigned m3) {
    return m0 | (std::uint64_t{m1} << 16) | (std::uint64_t{m2} << 32) | (std::uint64_t{m3} << 48);
}

// The unit of the first set bit of m (two bits a unit).
TOBRIN_INLINE std::size_t FirstUnit(std::uint64_t m) {
    return static_cast<std::size_t>(std::countr_zero(m)) / 2;
}

#endif

#if defined(TOBRIN_HAVE_AVX2)

// UnitsBeforeNul's rounds with AVX2, from i on while a round fits: returns
// the first NUL unit, *pbFound then set, or where less than a round is left.
TOBRIN_TARGET_AVX2 std::size_t BoundedRoundsAvx2(const Utf16Unit* p, std::size_t i, std::size_t cch,
                                                 bool* pbFound) {
    const __m256i kZero = _mm256_setzero_si256();
    for (; cch - i >= kRoundUnits; i += kRoundUnits) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
        const unsigned m0 = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_loadu_si256(v), kZero)));
        const unsigned m1 = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_loadu_si256(v + 1), kZero)));
        if ((m0 | m1) != 0) {
            *pbFound = true;
            return i +
                   static_cast<std::size_t>(std::countr_zero(m0 | (std::uint64_t{m1} << 32))) / 2;
        }
    }
    return i;
}

// WideTextLength's rounds with AVX2 from p (on a 64-byte boundary) on:
// returns the first NUL unit.
TOBRIN_NO_ASAN TOBRIN_TARGET_AVX2 const Utf16Unit* AlignedRoundsAvx2(const Utf16Unit* p) {
    const __m256i kZero = _mm256_setzero_si256();
    for (;; p += kRoundUnits) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p);
        const unsigned m0 = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_load_si256(v), kZero)));
        const unsigned m1 = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_load_si256(v + 1), kZero)));
        if ((m0 | m1) != 0)
            return p + std::countr_zero(m0 | (std::uint64_t{m1} << 32)) / 2;
    }
}

#endif

#if !defined(TOBRIN_HAVE_SSE2)

// Whether the four units of w include a NUL: (w - 0x0001...) & ~w & 0x8000...
// is not zero exactly then.
inline bool WordHasNul(std::uint64_t w) {
    return ((w - 0x0001000100010001ULL) & ~w & 0x8000800080008000ULL) != 0;
}

#endif

} // namespace

std::size_t UnitsBeforeNul(const Utf16Unit* p, std::size_t cch) {
    std::size_t i = 0;
#if defined(TOBRIN_HAVE_SSE2)
#if defined(TOBRIN_HAVE_AVX2)
    if (cch >= kRoundUnits && HasAvx2()) {
        bool bFound = false;
        i = BoundedRoundsAvx2(p, i, cch, &bFound);
        if (bFound)
            return i;
    }
#endif
    for (; cch - i >= kRoundUnits; i += kRoundUnits) {
        const std::uint64_t m =
            RoundBits(NulBitsUnaligned(p + i), NulBitsUnaligned(p + i + 8),
                      NulBitsUnaligned(p + i + 16), NulBitsUnaligned(p + i + 24));
        if (m != 0)
            return i + FirstUnit(m);
    }
    for (; cch - i >= 8; i += 8) {
        if (const unsigned m = NulBitsUnaligned(p + i))
            return i + FirstUnit(m);
    }
    // The last units as the last vector of the text, which looks again at
    // some that held no NUL.
    if (i < cch && cch >= 8) {
        const unsigned m = NulBitsUnaligned(p + cch - 8);
        return m ? cch - 8 + FirstUnit(m) : cch;
    }
#else
    for (; cch - i >= kRoundUnits; i += kRoundUnits) {
        std::uint64_t aWord[8];
        std::memcpy(aWord, p + i, sizeof aWord);
        bool bNul = false;
        for (std::uint64_t w : aWord)
            bNul |= WordHasNul(w);
        if (bNul)
            break;
    }
#endif
    while (i < cch && p[i] != 0)
        ++i;
    return i;
}

std::size_t BytesBeforeNul(const char* p, std::size_t cb) {
    const void* pNul = cb ? std::memchr(p, 0, cb) : nullptr;
    return pNul ? static_cast<std::size_t>(static_cast<const char*>(pNul) - p) : cb;
}

TOBRIN_NO_ASAN std::size_t WideTextLength(const Utf16Unit* psz) {
    const Utf16Unit* p = psz;
    // A text at an odd address goes unit by unit throughout: its units lie
    // across the vectors' lanes.
    if ((reinterpret_cast<std::uintptr_t>(p) & 1) == 0) {
#if defined(TOBRIN_HAVE_SSE2)
        // The aligned vector that holds the first unit, less the lanes before
        // it; then vector by vector up to a 64-byte boundary; then rounds of
        // aligned vectors. None of them crosses into another page.
        const unsigned cbSkip = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 15);
        const __m128i* v = reinterpret_cast<const __m128i*>(p - cbSkip / 2);
        if (const unsigned m = NulBitsAligned(v) >> cbSkip)
            return FirstUnit(m);
        for (++v; reinterpret_cast<std::uintptr_t>(v) & 63; ++v) {
            if (const unsigned m = NulBitsAligned(v))
                return static_cast<std::size_t>(reinterpret_cast<const Utf16Unit*>(v) - psz) +
                       FirstUnit(m);
        }
#if defined(TOBRIN_HAVE_AVX2)
        if (HasAvx2())
            return static_cast<std::size_t>(
                AlignedRoundsAvx2(reinterpret_cast<const Utf16Unit*>(v)) - psz);
#endif
        for (;; v += 4) {
            const std::uint64_t m = RoundBits(NulBitsAligned(v), NulBitsAligned(v + 1),
                                              NulBitsAligned(v + 2), NulBitsAligned(v + 3));
            if (m != 0)
                return static_cast<std::size_t>(reinterpret_cast<const Utf16Unit*>(v) - psz) +
                       FirstUnit(m);
        }
#else
        // Unit by unit up to an 8-byte boundary, then aligned words.
        for (; reinterpret_cast<std::uintptr_t>(p) & 7; ++p) {
            if (*p == 0)
                return static_cast<std::size_t>(p - psz);
        }
        for (;; p += 4) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if (WordHasNul(w))
                break;
        }
#endif
    }
    while (*p)
        ++p;
    return static_cast<std::size_t>(p - psz);
}

} // namespace tobrin
