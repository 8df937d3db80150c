// The vectorised scanners: they find the next unit that any rule could touch
// a block of 16 units at a time, and run the rules only there.
//
// How a block goes: its 16 units are loaded, stored unchanged at the output's
// end, and compared against the candidates. Without a candidate both ends move
// on by 16. Otherwise they move on to the first candidate, whose rule then
// writes over what the store put there. Replacement texts are kept padded to
// 16 units and stored whole too, the end moving on by their length. No store
// reaches past the final terminator: every unit still to come yields at least
// one output unit and every pair at least two, so the output still to come
// covers whatever a store wrote ahead while a block's worth of input is left
// (the scanner checks this of its texts and otherwise leaves the work to the
// reference). Texts near the end are copied exactly, and the last units,
// fewer than a block, go one at a time.
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TOBRIN_HAVE_SSE2 1
#include <emmintrin.h>
#endif

#if defined(TOBRIN_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__)) &&                      \
    (defined(__x86_64__) || defined(__i386__))
#define TOBRIN_HAVE_AVX2 1
#include <immintrin.h>
#define TOBRIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif

// The length functions read whole aligned vectors, which may extend past the
// terminator but never into another page; the address sanitizer is told so.
#if defined(__clang__) || defined(__GNUC__)
#define TOBRIN_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define TOBRIN_NO_ASAN
#endif

namespace {

#define BLOCK_UNITS 16

// The texts of one scan padded to ESCAPE_TEXT_MAX_CCH units, by text index.
enum TextIndex {
    TEXT_AMP,
    TEXT_LT,
    TEXT_GT,
    TEXT_QUOTE,
    TEXT_APOS,
    TEXT_NEWLINE,
    TEXT_SLASH_SLASH,
    TEXT_SLASH_STAR,
    TEXT_STAR_SLASH,
    TEXT_TAB,
    TEXT_DOUBLE_HYPHEN,
    TEXT_COUNT
};

template <typename T> struct PaddedTexts {
    T aText[TEXT_COUNT][ESCAPE_TEXT_MAX_CCH];
    int acch[TEXT_COUNT];
    int bDoubleSlash;
};

// Fills *pPadded from the scan's texts. Returns FALSE when a text is too long
// for its padding or too short for the stores ahead (empty, or a newline
// shorter than the CR LF pair it replaces).
template <typename T> BOOL FillPaddedTexts(PaddedTexts<T>* pPadded, const ScanTexts<T>* pTexts) {
    const ReplacementText<T>* apText[TEXT_COUNT] = {
        &pTexts->amp,        &pTexts->lessThan, &pTexts->greaterThan, &pTexts->quote,
        &pTexts->apostrophe, &pTexts->newline,  &pTexts->slashSlash,  &pTexts->slashStar,
        &pTexts->starSlash,  &pTexts->tab,      &pTexts->doubleHyphen};
    const int acchLeast[TEXT_COUNT] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 2};
    std::memset(pPadded->aText, 0, sizeof(pPadded->aText));
    for (int i = 0; i < TEXT_COUNT; ++i) {
        const int cch = apText[i]->cch;
        if (cch < acchLeast[i] || cch > ESCAPE_TEXT_MAX_CCH)
            return FALSE;
        std::memcpy(pPadded->aText[i], apText[i]->pText, static_cast<std::size_t>(cch) * sizeof(T));
        pPadded->acch[i] = cch;
    }
    pPadded->bDoubleSlash = pTexts->bDoubleSlash;
    return TRUE;
}

template <typename T> unsigned UnitValue(T unit) {
    return static_cast<std::make_unsigned_t<T>>(unit);
}

// What the ANSI code page said of each unit value so far in one conversion:
// two bits per value, "asked" and "needs the default character".
struct UnitCache {
    unsigned char aAsked[0x10000 / 8];
    unsigned char aUnrepresentable[0x10000 / 8];
};

// Whether the ANSI code page needs its default character for the unit alone,
// asking the platform only the first time a value comes up. A failed call
// says "representable", as the reference's does, and is not remembered.
int IsUnrepresentableCached(UnitCache* pCache, unsigned u) {
    const unsigned i = u >> 3;
    const unsigned char bit = static_cast<unsigned char>(1u << (u & 7));
    if (pCache->aAsked[i] & bit)
        return (pCache->aUnrepresentable[i] & bit) != 0;
    CHAR aScratch[15];
    BOOL bUsedDefault = FALSE;
    const WCHAR w = static_cast<WCHAR>(u);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, aScratch, 15, NULL,
                            &bUsedDefault) > 0) {
        pCache->aAsked[i] |= bit;
        if (bUsedDefault)
            pCache->aUnrepresentable[i] |= bit;
    }
    return bUsedDefault != FALSE;
}

// Lower-case hexadecimal digits of every byte value, two units each.
struct HexPairTable {
    WCHAR a[256][2];
};

constexpr HexPairTable MakeHexPairTable() {
    HexPairTable t{};
    const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
        t.a[i][0] = static_cast<WCHAR>(kDigits[i >> 4]);
        t.a[i][1] = static_cast<WCHAR>(kDigits[i & 15]);
    }
    return t;
}

constexpr HexPairTable kHexPairs = MakeHexPairTable();

// "&#x%04x;" of u at pOut (eight units, no terminator).
inline WCHAR* PutCharRef4(WCHAR* pOut, unsigned u) {
    const WCHAR* pHi = kHexPairs.a[u >> 8];
    const WCHAR* pLo = kHexPairs.a[u & 0xFF];
    const WCHAR aRef[8] = {0x26, 0x23, 0x78, pHi[0], pHi[1], pLo[0], pLo[1], 0x3B};
    std::memcpy(pOut, aRef, sizeof(aRef));
    return pOut + 8;
}

// "&#x%06x;" of the code point c (at most 0x10FFFF) at pOut (ten units).
inline WCHAR* PutCharRef6(WCHAR* pOut, unsigned c) {
    const WCHAR* pTop = kHexPairs.a[c >> 16];
    const WCHAR* pHi = kHexPairs.a[(c >> 8) & 0xFF];
    const WCHAR* pLo = kHexPairs.a[c & 0xFF];
    const WCHAR aRef[10] = {0x26,   0x23,   0x78,   pTop[0], pTop[1],
                            pHi[0], pHi[1], pLo[0], pLo[1],  0x3B};
    std::memcpy(pOut, aRef, sizeof(aRef));
    return pOut + 10;
}

// The modes of one scan: no references, every unit from 0x80 up, or what
// the ANSI code page lacks.
#define MODE_PLAIN 0
#define MODE_NON_ASCII 1
#define MODE_UNREPRESENTABLE 2

// The state of one fast scan.
template <typename T> struct FastScan {
    const T* p;    // the next unit to look at
    const T* pEnd; // the terminator
    T* pOut;       // the output's end
    const PaddedTexts<T>* pTexts;
    UnitCache* pCache; // MODE_UNREPRESENTABLE only
};

// Applies the rule of the unit below 0x80 at s->p, which is either already
// copied to s->pOut (bCopied) or not. A text is stored padded while a block's
// worth of input is left, else exactly.
template <typename T, bool bCopied> inline void ApplyAsciiRule(FastScan<T>* s, unsigned c) {
    const unsigned d = UnitValue(s->p[1]); // the terminator after the last unit
    int iText;
    int cConsumed = 1;
    switch (kEscapeRows.aRow[c]) {
    case ROW_AMP:
        iText = TEXT_AMP;
        break;
    case ROW_LT:
        iText = TEXT_LT;
        break;
    case ROW_GT:
        iText = TEXT_GT;
        break;
    case ROW_QUOTE:
        iText = TEXT_QUOTE;
        break;
    case ROW_APOS:
        iText = TEXT_APOS;
        break;
    case ROW_CR:
        iText = TEXT_NEWLINE;
        cConsumed = d == 0x0A ? 2 : 1;
        break;
    case ROW_LF:
        iText = TEXT_NEWLINE;
        break;
    case ROW_SLASH:
        if (s->pTexts->bDoubleSlash && d == 0x2F) {
            iText = TEXT_SLASH_SLASH;
            cConsumed = 2;
        } else if (d == 0x2A) {
            iText = TEXT_SLASH_STAR;
            cConsumed = 2;
        } else {
            iText = -1;
        }
        break;
    case ROW_STAR:
        iText = d == 0x2F ? TEXT_STAR_SLASH : -1;
        cConsumed = d == 0x2F ? 2 : 1;
        break;
    case ROW_TAB:
        iText = TEXT_TAB;
        break;
    case ROW_HYPHEN:
        iText = d == 0x2D ? TEXT_DOUBLE_HYPHEN : -1;
        cConsumed = d == 0x2D ? 2 : 1;
        break;
    default:
        iText = -1;
        break;
    }
    if (iText < 0) {
        if (!bCopied)
            *s->pOut = s->p[0];
        ++s->pOut;
        ++s->p;
        return;
    }
    if (s->pEnd - s->p >= BLOCK_UNITS)
        std::memcpy(s->pOut, s->pTexts->aText[iText], sizeof(s->pTexts->aText[iText]));
    else
        std::memcpy(s->pOut, s->pTexts->aText[iText],
                    static_cast<std::size_t>(s->pTexts->acch[iText]) * sizeof(T));
    s->pOut += s->pTexts->acch[iText];
    s->p += cConsumed;
}

// Handles the units from 0x80 up that start at s->p, one after the other,
// while a reference mode is on. Returns FALSE on an unpaired surrogate, after
// the box, with the output terminated before it.
template <int nMode> BOOL ApplyHighRule(FastScan<WCHAR>* s) {
    const WCHAR* p = s->p;
    WCHAR* pOut = s->pOut;
    do {
        const unsigned u = UnitValue(*p);
        if (nMode == MODE_UNREPRESENTABLE && !IsUnrepresentableCached(s->pCache, u)) {
            *pOut++ = *p++;
        } else if (u < 0xD800 || u >= 0xE000) {
            pOut = PutCharRef4(pOut, u);
            ++p;
        } else if (u <= 0xDBFF && UnitValue(p[1]) >= 0xDC00 && UnitValue(p[1]) <= 0xDFFF) {
            pOut = PutCharRef6(pOut, ((u - 0xD7F7) * 1024) + UnitValue(p[1]));
            p += 2;
        } else {
            // Clear what the last block store wrote ahead, then stop.
            std::memset(pOut, 0, BLOCK_UNITS * sizeof(WCHAR));
            s->pOut = pOut;
            ShowUnpairedSurrogateError();
            return FALSE;
        }
    } while (p < s->pEnd && UnitValue(*p) >= 0x80);
    s->p = p;
    s->pOut = pOut;
    return TRUE;
}

// Whether a unit is a candidate: one of the units a rule names, or (bHigh)
// any unit from 0x80 up.
template <bool bHigh> inline bool IsCandidate(unsigned c) {
    return c < 0x80 ? kEscapeRows.aRow[c] != ROW_PLAIN : bHigh;
}

// The units of the last part, fewer than a block, one at a time.
template <typename T, int nMode> BOOL ScanTail(FastScan<T>* s) {
    while (s->p < s->pEnd) {
        const unsigned c = UnitValue(*s->p);
        if (!IsCandidate<nMode != MODE_PLAIN>(c)) {
            *s->pOut++ = *s->p++;
        } else if (c < 0x80) {
            ApplyAsciiRule<T, false>(s, c);
        } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
            if (!ApplyHighRule<nMode>(s))
                return FALSE;
        }
    }
    *s->pOut = 0;
    return TRUE;
}

// The block classifiers. Each takes the 16 units at p, stores them at pOut,
// and returns a mask with bit i set when unit i is a candidate. The portable
// one looks at each unit; the vector ones flag a few harmless extras (the
// control characters from 0x00 to 0x0D), which the rules pass by.

struct PortableBlocks {
    template <typename T, bool bHigh> static unsigned Candidates(const T* p, T* pOut) {
        std::memcpy(pOut, p, BLOCK_UNITS * sizeof(T));
        unsigned m = 0;
        for (int i = 0; i < BLOCK_UNITS; ++i)
            m |= static_cast<unsigned>(IsCandidate<bHigh>(UnitValue(p[i]))) << i;
        return m;
    }
};

#if defined(TOBRIN_HAVE_SSE2)

// Marks the bytes that are a candidate below 0x80 (or 0x00 to 0x0D): pairs
// that differ in one bit are folded by setting that bit.
inline __m128i MarkAsciiCandidates(__m128i b) {
    const __m128i b2 = _mm_or_si128(b, _mm_set1_epi8(0x02));
    __m128i m = _mm_cmpeq_epi8(b2, _mm_set1_epi8(0x3E));          // < >
    m = _mm_or_si128(m, _mm_cmpeq_epi8(b2, _mm_set1_epi8(0x2F))); // - /
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(0x01)),
                                       _mm_set1_epi8(0x27))); // & '
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(0x08)),
                                       _mm_set1_epi8(0x2A)));                     // " *
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(0x0D)), b)); // tab LF CR
    return m;
}

// The 16 units at p as bytes, each unit above 0xFF as 0xFF.
inline __m128i NarrowUnits(const WCHAR* p, WCHAR* pOut) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), b);
    const __m128i kFF = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_sub_epi16(a, _mm_subs_epu16(a, kFF)),
                            _mm_sub_epi16(b, _mm_subs_epu16(b, kFF)));
}

struct Sse2Blocks {
    template <typename T, bool bHigh> static unsigned Candidates(const T* p, T* pOut) {
        __m128i b;
        if constexpr (std::is_same_v<T, CHAR>) {
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), b);
        } else {
            b = NarrowUnits(p, pOut);
        }
        __m128i m = MarkAsciiCandidates(b);
        if (bHigh)
            m = _mm_or_si128(m, b);
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
};

#endif // TOBRIN_HAVE_SSE2

// The whole scan with the classifier Blocks.
template <typename Blocks, typename T, int nMode> BOOL ScanBlocks(FastScan<T>* s) {
    while (s->pEnd - s->p >= BLOCK_UNITS) {
        const unsigned m = Blocks::template Candidates<T, nMode != MODE_PLAIN>(s->p, s->pOut);
        if (m == 0) {
            s->p += BLOCK_UNITS;
            s->pOut += BLOCK_UNITS;
            continue;
        }
        const int k = std::countr_zero(m);
        s->p += k;
        s->pOut += k;
        const unsigned c = UnitValue(*s->p);
        if (c < 0x80) {
            ApplyAsciiRule<T, true>(s, c);
        } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
            if (!ApplyHighRule<nMode>(s))
                return FALSE;
        } else {
            // Only a reference mode makes these candidates.
            ++s->p;
            ++s->pOut;
        }
    }
    return ScanTail<T, nMode>(s);
}

int g_nScanLevel = -1;

int DetectScanLevel() {
#if defined(TOBRIN_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return 2;
#endif
#if defined(TOBRIN_HAVE_SSE2)
    return 1;
#else
    return 0;
#endif
}

template <typename T, int nMode> BOOL ScanAtLevel(FastScan<T>* s) {
#if defined(TOBRIN_HAVE_SSE2)
    if (FastScanLevel() >= 1)
        return ScanBlocks<Sse2Blocks, T, nMode>(s);
#endif
    return ScanBlocks<PortableBlocks, T, nMode>(s);
}

} // namespace

int FastScanLevel() {
    if (g_nScanLevel < 0)
        g_nScanLevel = DetectScanLevel();
    return g_nScanLevel;
}

void SetFastScanLevel(int nLevel) {
    const int nBest = DetectScanLevel();
    g_nScanLevel = nLevel < 0 ? 0 : (nLevel > nBest ? nBest : nLevel);
}

BOOL ScanTextFastA(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts, CHAR** ppOut) {
    PaddedTexts<CHAR> padded;
    if (!FillPaddedTexts(&padded, pTexts))
        return ScanTextRefA(p, pEnd, pTexts, ppOut);
    FastScan<CHAR> s = {p, pEnd, *ppOut, &padded, nullptr};
    const BOOL bDone = ScanAtLevel<CHAR, MODE_PLAIN>(&s);
    *ppOut = s.pOut;
    return bDone;
}

BOOL ScanTextFastW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                   const CharRefMode* pMode, WCHAR** ppOut) {
    PaddedTexts<WCHAR> padded;
    if (!FillPaddedTexts(&padded, pTexts))
        return ScanTextRefW(p, pEnd, pTexts, pMode, ppOut);
    FastScan<WCHAR> s = {p, pEnd, *ppOut, &padded, nullptr};
    BOOL bDone;
    if (pMode->bEscapeUnrepresentable) {
        UnitCache cache;
        std::memset(&cache, 0, sizeof(cache));
        s.pCache = &cache;
        bDone = ScanAtLevel<WCHAR, MODE_UNREPRESENTABLE>(&s);
    } else if (pMode->bEscapeNonAscii) {
        bDone = ScanAtLevel<WCHAR, MODE_NON_ASCII>(&s);
    } else {
        bDone = ScanAtLevel<WCHAR, MODE_PLAIN>(&s);
    }
    *ppOut = s.pOut;
    return bDone;
}

int TextLengthFastA(LPCSTR psz) {
    return static_cast<int>(std::strlen(psz));
}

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
