// The end of a text. The wide scans go a round of vectors at a time (four
// AVX2 vectors where the processor has AVX2, else four SSE2 ones, or four
// 64-bit words without vectors), testing a round with one branch and finding
// the unit only in the round that holds it; the narrow one is the C
// library's.

#include "text/scan.h"

#include "text/simd.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tobrin {

namespace {

#if defined(TOBRIN_HAVE_SSE2)

// The unit of the first set bit of m (two bits a unit, as movemask gives
// them).
TOBRIN_INLINE std::size_t FirstUnit(std::uint64_t m) {
    return static_cast<std::size_t>(std::countr_zero(m)) / 2;
}

// The units an SSE2 round looks at.
constexpr std::size_t kRoundUnits = 32;

// Two bits for each NUL unit of v.
TOBRIN_INLINE std::uint64_t NulBits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
}

// Whether the round a b c d holds a NUL unit; *pUnit is then the first one's
// place among its units.
TOBRIN_INLINE bool RoundHasNul(__m128i a, __m128i b, __m128i c, __m128i d, std::size_t* pUnit) {
    const __m128i kZero = _mm_setzero_si128();
    const __m128i z =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, kZero), _mm_cmpeq_epi16(b, kZero)),
                     _mm_or_si128(_mm_cmpeq_epi16(c, kZero), _mm_cmpeq_epi16(d, kZero)));
    if (_mm_movemask_epi8(z) == 0)
        return false;
    *pUnit = FirstUnit(NulBits(a) | (NulBits(b) << 16) | (NulBits(c) << 32) | (NulBits(d) << 48));
    return true;
}

#endif

#if defined(TOBRIN_HAVE_AVX2)

bool HasAvx2() {
    // Asked once: the answer cannot change while the program runs.
    static const bool bAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return bAvx2;
}

// The units an AVX2 round looks at.
constexpr std::size_t kAvx2RoundUnits = 64;

TOBRIN_INLINE TOBRIN_TARGET_AVX2 std::uint64_t NulBits256(__m256i v) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(v, _mm256_setzero_si256())));
}

TOBRIN_INLINE TOBRIN_TARGET_AVX2 bool RoundHasNulAvx2(__m256i a, __m256i b, __m256i c, __m256i d,
                                                      std::size_t* pUnit) {
    const __m256i kZero = _mm256_setzero_si256();
    const __m256i z = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(a, kZero), _mm256_cmpeq_epi16(b, kZero)),
        _mm256_or_si256(_mm256_cmpeq_epi16(c, kZero), _mm256_cmpeq_epi16(d, kZero)));
    if (_mm256_testz_si256(z, z))
        return false;
    const std::uint64_t low = NulBits256(a) | (NulBits256(b) << 32);
    *pUnit = low ? FirstUnit(low) : 32 + FirstUnit(NulBits256(c) | (NulBits256(d) << 32));
    return true;
}

// UnitsBeforeNul's rounds with AVX2, from i on while a round fits: returns
// the first NUL unit, *pbFound then set, or where less than a round is left.
TOBRIN_TARGET_AVX2 std::size_t BoundedRoundsAvx2(const Utf16Unit* p, std::size_t i, std::size_t cch,
                                                 bool* pbFound) {
    for (; cch - i >= kAvx2RoundUnits; i += kAvx2RoundUnits) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
        std::size_t unit;
        if (RoundHasNulAvx2(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1),
                            _mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3), &unit)) {
            *pbFound = true;
            return i + unit;
        }
    }
    return i;
}

// WideTextLength's rounds with AVX2 from p (on a boundary of a round's
// size) on, while they start before pLimit: returns the first NUL unit, or
// the first round at or past pLimit.
TOBRIN_NO_ASAN TOBRIN_TARGET_AVX2 const Utf16Unit* AlignedRoundsAvx2(const Utf16Unit* p,
                                                                     std::uintptr_t pLimit) {
    for (; reinterpret_cast<std::uintptr_t>(p) < pLimit; p += kAvx2RoundUnits) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p);
        std::size_t unit;
        if (RoundHasNulAvx2(_mm256_load_si256(v), _mm256_load_si256(v + 1),
                            _mm256_load_si256(v + 2), _mm256_load_si256(v + 3), &unit))
            return p + unit;
    }
    return p;
}

#endif

#if !defined(TOBRIN_HAVE_SSE2)

// The units a round of words looks at.
constexpr std::size_t kRoundUnits = 16;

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
    if (cch >= kAvx2RoundUnits && HasAvx2()) {
        bool bFound = false;
        i = BoundedRoundsAvx2(p, i, cch, &bFound);
        if (bFound)
            return i;
    }
#endif
    for (; cch - i >= kRoundUnits; i += kRoundUnits) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p + i);
        std::size_t unit;
        if (RoundHasNul(_mm_loadu_si128(v), _mm_loadu_si128(v + 1), _mm_loadu_si128(v + 2),
                        _mm_loadu_si128(v + 3), &unit))
            return i + unit;
    }
    for (; cch - i >= 8; i += 8) {
        if (const std::uint64_t m =
                NulBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
            return i + FirstUnit(m);
    }
    // The last units as the last vector of the text, which looks again at
    // some that held no NUL.
    if (i < cch && cch >= 8) {
        const std::uint64_t m =
            NulBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + cch - 8)));
        return m ? cch - 8 + FirstUnit(m) : cch;
    }
#else
    for (; cch - i >= kRoundUnits; i += kRoundUnits) {
        std::uint64_t aWord[4];
        std::memcpy(aWord, p + i, sizeof aWord);
        if (WordHasNul(aWord[0]) || WordHasNul(aWord[1]) || WordHasNul(aWord[2]) ||
            WordHasNul(aWord[3]))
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

std::size_t WideTextLength(const Utf16Unit* psz) {
    // Up to the end of the address space: no bound at all.
    return WideTextLengthWithin(psz, (UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(psz)) /
                                         sizeof(Utf16Unit));
}

TOBRIN_NO_ASAN std::size_t WideTextLengthWithin(const Utf16Unit* psz, std::size_t cchMax) {
    const Utf16Unit* p = psz;
    // Where the units to look at end, as an address: the vectors start before
    // it, and each holds a unit of the text then, so none crosses into a page
    // the text does not reach.
    const std::uintptr_t pLimit =
        reinterpret_cast<std::uintptr_t>(psz) + cchMax * sizeof(Utf16Unit);
    auto clamp = [cchMax](std::size_t cch) { return cch < cchMax ? cch : cchMax; };
    // A text at an odd address goes unit by unit throughout: its units lie
    // across the vectors' lanes.
    if ((reinterpret_cast<std::uintptr_t>(p) & 1) == 0 && cchMax > 0) {
#if defined(TOBRIN_HAVE_SSE2)
        // The aligned vector that holds the first unit, less the lanes before
        // it; then vector by vector up to a boundary of a round's size; then
        // aligned rounds. None of them crosses into another page.
#if defined(TOBRIN_HAVE_AVX2)
        const bool bAvx2 = HasAvx2();
        const std::uintptr_t cbRound = bAvx2 ? 2 * kAvx2RoundUnits : 2 * kRoundUnits;
#else
        const std::uintptr_t cbRound = 2 * kRoundUnits;
#endif
        const unsigned cbSkip = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 15);
        const __m128i* v = reinterpret_cast<const __m128i*>(p - cbSkip / 2);
        if (const std::uint64_t m = NulBits(_mm_load_si128(v)) >> cbSkip)
            return clamp(FirstUnit(m));
        for (++v; reinterpret_cast<std::uintptr_t>(v) & (cbRound - 1); ++v) {
            if (reinterpret_cast<std::uintptr_t>(v) >= pLimit)
                return cchMax;
            if (const std::uint64_t m = NulBits(_mm_load_si128(v)))
                return clamp(static_cast<std::size_t>(reinterpret_cast<const Utf16Unit*>(v) - psz) +
                             FirstUnit(m));
        }
#if defined(TOBRIN_HAVE_AVX2)
        if (bAvx2)
            return clamp(static_cast<std::size_t>(
                AlignedRoundsAvx2(reinterpret_cast<const Utf16Unit*>(v), pLimit) - psz));
#endif
        for (; reinterpret_cast<std::uintptr_t>(v) < pLimit; v += 4) {
            std::size_t unit;
            if (RoundHasNul(_mm_load_si128(v), _mm_load_si128(v + 1), _mm_load_si128(v + 2),
                            _mm_load_si128(v + 3), &unit))
                return clamp(static_cast<std::size_t>(reinterpret_cast<const Utf16Unit*>(v) - psz) +
                             unit);
        }
        return cchMax;
#else
        // Unit by unit up to an 8-byte boundary, then aligned words.
        for (; reinterpret_cast<std::uintptr_t>(p) & 7; ++p) {
            if (reinterpret_cast<std::uintptr_t>(p) >= pLimit)
                return cchMax;
            if (*p == 0)
                return static_cast<std::size_t>(p - psz);
        }
        for (; reinterpret_cast<std::uintptr_t>(p) < pLimit; p += 4) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if (WordHasNul(w))
                break;
        }
#endif
    }
    while (reinterpret_cast<std::uintptr_t>(p) < pLimit && *p)
        ++p;
    return clamp(static_cast<std::size_t>(p - psz));
}

} // namespace tobrin
