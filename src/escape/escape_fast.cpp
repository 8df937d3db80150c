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
#include "text/scan.h"
#include "text/simd.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Replacement texts are stored padded to this many units.
#define TEXT_STORE_UNITS ESCAPE_TEXT_MAX_CCH
// The widest block any classifier takes.
#define WIDEST_BLOCK_UNITS 32

// Where the texts of one scan are kept, padded to ESCAPE_TEXT_MAX_CCH units:
// slots 0 to 0x7F hold what a unit below 0x80 becomes on its own (itself when
// it has no rule of its own), the slots after them the texts of the pairs.
enum TextSlot {
    SLOT_SLASH_SLASH = 0x80,
    SLOT_SLASH_STAR,
    SLOT_STAR_SLASH,
    SLOT_DOUBLE_HYPHEN,
    SLOT_CR_LF,
    SLOT_COUNT
};

// A partner no unit matches.
#define NO_PARTNER 0x10000u

// The rules for units below 0x80 as tables, so that applying one takes no
// branch on the unit.
template <typename T> struct AsciiRules {
    T aText[SLOT_COUNT][ESCAPE_TEXT_MAX_CCH];
    int acch[SLOT_COUNT];
    // For a unit that can start a pair: the units that complete one (or
    // NO_PARTNER), and the slot of each pair's text.
    unsigned aPartner[0x80][2];
    unsigned char aPairSlot[0x80][2];
    // The slot of a pair's text by PairKey of its two units.
    unsigned char aPairKeySlot[256];
};

// The two units of a pair, CR LF, /*, //, */ or --, told apart by their low
// four bits.
inline unsigned PairKey(unsigned c, unsigned d) {
    return (c & 15) | ((d & 15) << 4);
}

template <typename T>
void PutSlot(AsciiRules<T>* pRules, int iSlot, const ReplacementText<T>& text) {
    std::memset(pRules->aText[iSlot], 0, sizeof(pRules->aText[iSlot]));
    std::memcpy(pRules->aText[iSlot], text.pText, static_cast<std::size_t>(text.cch) * sizeof(T));
    pRules->acch[iSlot] = text.cch;
}

template <typename T>
void PutPair(AsciiRules<T>* pRules, unsigned c, int i, unsigned d, int iSlot) {
    pRules->aPartner[c][i] = d;
    pRules->aPairSlot[c][i] = static_cast<unsigned char>(iSlot);
    pRules->aPairKeySlot[PairKey(c, d)] = static_cast<unsigned char>(iSlot);
}

// Fills *pRules from the scan's texts. Returns FALSE when a text is too long
// for its slot or too short for the stores ahead (empty, or a pair's text
// shorter than the pair).
template <typename T> BOOL FillAsciiRules(AsciiRules<T>* pRules, const ScanTexts<T>* pTexts) {
    for (unsigned c = 0; c < 0x80; ++c) {
        std::memset(pRules->aText[c], 0, sizeof(pRules->aText[c]));
        pRules->aText[c][0] = static_cast<T>(c);
        pRules->acch[c] = 1;
        pRules->aPartner[c][0] = NO_PARTNER;
        pRules->aPartner[c][1] = NO_PARTNER;
        pRules->aPairSlot[c][0] = 0;
        pRules->aPairSlot[c][1] = 0;
    }
    std::memset(pRules->aPairKeySlot, 0, sizeof(pRules->aPairKeySlot));
    const ReplacementText<T>* apSingle[] = {
        &pTexts->amp,        &pTexts->lessThan, &pTexts->greaterThan, &pTexts->quote,
        &pTexts->apostrophe, &pTexts->newline,  &pTexts->newline,     &pTexts->tab};
    const unsigned aSingleUnit[] = {0x26, 0x3C, 0x3E, 0x22, 0x27, 0x0D, 0x0A, 0x09};
    for (int i = 0; i < 8; ++i) {
        if (apSingle[i]->cch < 1 || apSingle[i]->cch > ESCAPE_TEXT_MAX_CCH)
            return FALSE;
        PutSlot(pRules, static_cast<int>(aSingleUnit[i]), *apSingle[i]);
    }
    const ReplacementText<T>* apPair[] = {&pTexts->slashSlash, &pTexts->slashStar,
                                          &pTexts->starSlash, &pTexts->doubleHyphen,
                                          &pTexts->newline};
    for (int i = 0; i < SLOT_COUNT - 0x80; ++i) {
        if (apPair[i]->cch < 2 || apPair[i]->cch > ESCAPE_TEXT_MAX_CCH)
            return FALSE;
        PutSlot(pRules, 0x80 + i, *apPair[i]);
    }
    PutPair(pRules, 0x0D, 0, 0x0A, SLOT_CR_LF);
    PutPair(pRules, 0x2F, 0, 0x2A, SLOT_SLASH_STAR);
    if (pTexts->bDoubleSlash)
        PutPair(pRules, 0x2F, 1, 0x2F, SLOT_SLASH_SLASH);
    PutPair(pRules, 0x2A, 0, 0x2F, SLOT_STAR_SLASH);
    PutPair(pRules, 0x2D, 0, 0x2D, SLOT_DOUBLE_HYPHEN);
    return TRUE;
}

// What the ANSI code page said of each unit value so far in one conversion.
#define UNIT_NOT_ASKED 0
#define UNIT_REPRESENTABLE 1
#define UNIT_UNREPRESENTABLE 2
struct UnitCache {
    UINT uCodePage; // the code page asked
    unsigned char aAnswer[0x10000];
};

// Whether the code page needs its default character for the unit alone,
// asking the platform only the first time a value comes up. A failed call
// says "representable", as the reference's does, and is not remembered.
int AskCodePage(UnitCache* pCache, unsigned u) {
    CHAR aScratch[15];
    BOOL bUsedDefault = FALSE;
    const WCHAR w = static_cast<WCHAR>(u);
    if (WideCharToMultiByte(pCache->uCodePage, WC_NO_BEST_FIT_CHARS, &w, 1, aScratch, 15, NULL,
                            &bUsedDefault) > 0)
        pCache->aAnswer[u] = bUsedDefault ? UNIT_UNREPRESENTABLE : UNIT_REPRESENTABLE;
    return bUsedDefault != FALSE;
}

TOBRIN_INLINE int IsUnrepresentableCached(UnitCache* pCache, unsigned u) {
    const unsigned char answer = pCache->aAnswer[u];
    if (answer != UNIT_NOT_ASKED)
        return answer == UNIT_UNREPRESENTABLE;
    return AskCodePage(pCache, u);
}

// Lower-case hexadecimal digits of every byte value, two units each, and the
// same two units as they lie in memory read as one 32-bit word.
struct HexPairTable {
    WCHAR a[256][2];
    std::uint32_t aWord[256];
};

constexpr HexPairTable MakeHexPairTable() {
    HexPairTable t{};
    const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
        t.a[i][0] = static_cast<WCHAR>(kDigits[i >> 4]);
        t.a[i][1] = static_cast<WCHAR>(kDigits[i & 15]);
        const std::uint32_t first = static_cast<std::uint32_t>(kDigits[i >> 4]);
        const std::uint32_t second = static_cast<std::uint32_t>(kDigits[i & 15]);
        t.aWord[i] = std::endian::native == std::endian::little ? first | (second << 16)
                                                                : (first << 16) | second;
    }
    return t;
}

constexpr HexPairTable kHexPairs = MakeHexPairTable();

// "&#x%04x;" of u at pOut (eight units, no terminator).
TOBRIN_INLINE WCHAR* PutCharRef4(WCHAR* pOut, unsigned u) {
    if constexpr (std::endian::native == std::endian::little) {
        // Two 64-bit words: "&#x" and the first digit, then three digits and ";".
        const std::uint64_t hi = kHexPairs.aWord[u >> 8];
        const std::uint64_t lo = kHexPairs.aWord[u & 0xFF];
        const std::uint64_t first = 0x0000007800230026ULL | ((hi & 0xFFFF) << 48);
        const std::uint64_t second = (hi >> 16) | (lo << 16) | (0x3BULL << 48);
        std::memcpy(pOut, &first, sizeof first);
        std::memcpy(pOut + 4, &second, sizeof second);
    } else {
        const WCHAR* pHi = kHexPairs.a[u >> 8];
        const WCHAR* pLo = kHexPairs.a[u & 0xFF];
        const WCHAR aRef[8] = {0x26, 0x23, 0x78, pHi[0], pHi[1], pLo[0], pLo[1], 0x3B};
        std::memcpy(pOut, aRef, sizeof(aRef));
    }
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
    const T* p;      // the next unit to look at
    const T* pEnd;   // the terminator
    T* pOut;         // the output's end
    const T* pLimit; // the end of the room the output is guaranteed
    const AsciiRules<T>* pRules;
    UnitCache* pCache; // MODE_UNREPRESENTABLE only
};

// Applies the rule of the unit c (below 0x80) at s->p. Its text is stored
// padded (by blocks.StoreText) while that much input is left, else exactly;
// bRoomAhead says the caller knows there is.
template <bool bRoomAhead, typename Blocks, typename T>
TOBRIN_INLINE void ApplyAsciiRule(const Blocks& blocks, FastScan<T>* s, unsigned c) {
    const AsciiRules<T>* pRules = s->pRules;
    const unsigned d = UnitValue(s->p[1]); // the terminator after the last unit
    unsigned iSlot = c;
    int cConsumed = 1;
    if (d == pRules->aPartner[c][0]) {
        iSlot = pRules->aPairSlot[c][0];
        cConsumed = 2;
    } else if (d == pRules->aPartner[c][1]) {
        iSlot = pRules->aPairSlot[c][1];
        cConsumed = 2;
    }
    if (bRoomAhead || s->pEnd - s->p >= TEXT_STORE_UNITS)
        blocks.StoreText(pRules->aText[iSlot], s->pOut);
    else
        std::memcpy(s->pOut, pRules->aText[iSlot],
                    static_cast<std::size_t>(pRules->acch[iSlot]) * sizeof(T));
    s->pOut += pRules->acch[iSlot];
    s->p += cConsumed;
}

// Handles the units from 0x80 up that start at s->p, one after the other,
// while a reference mode is on. Returns FALSE on an unpaired surrogate, with
// the output terminated before it.
template <int nMode> TOBRIN_INLINE BOOL ApplyHighRule(FastScan<WCHAR>* s) {
    // Locals: the stores below could alias the scan's state for all the
    // compiler knows.
    const WCHAR* p = s->p;
    const WCHAR* const pEnd = s->pEnd;
    UnitCache* const pCache = s->pCache;
    WCHAR* pOut = s->pOut;
    do {
        const unsigned u = UnitValue(*p);
        if (nMode == MODE_UNREPRESENTABLE && !IsUnrepresentableCached(pCache, u)) {
            *pOut++ = *p++;
        } else if (u < 0xD800 || u >= 0xE000) {
            pOut = PutCharRef4(pOut, u);
            ++p;
        } else if (u <= 0xDBFF && UnitValue(p[1]) >= 0xDC00 && UnitValue(p[1]) <= 0xDFFF) {
            pOut = PutCharRef6(pOut, ((u - 0xD7F7) * 1024) + UnitValue(p[1]));
            p += 2;
        } else {
            // Clear what the stores wrote ahead (never more than a block
            // from here), then stop.
            const std::ptrdiff_t cchRoom = s->pLimit - pOut;
            std::memset(pOut, 0,
                        static_cast<std::size_t>(
                            cchRoom < WIDEST_BLOCK_UNITS ? cchRoom : WIDEST_BLOCK_UNITS) *
                            sizeof(WCHAR));
            s->pOut = pOut;
            return FALSE;
        }
    } while (p < pEnd && UnitValue(*p) >= 0x80);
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
template <typename Blocks, typename T, int nMode>
TOBRIN_INLINE BOOL ScanTail(const Blocks& blocks, FastScan<T>* s) {
    while (s->p < s->pEnd) {
        const unsigned c = UnitValue(*s->p);
        if (!IsCandidate<nMode != MODE_PLAIN>(c)) {
            *s->pOut++ = *s->p++;
        } else if (c < 0x80) {
            ApplyAsciiRule<false>(blocks, s, c);
        } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
            if (!ApplyHighRule<nMode>(s))
                return FALSE;
        }
    }
    *s->pOut = 0;
    return TRUE;
}

// The block classifiers. Candidates takes the kUnits units at p, stores them
// at pOut, and returns a mask with bit i set when unit i is a candidate; Copy
// copies kUnits units and StoreText TEXT_STORE_UNITS, with the same stores. The portable
// one looks at each unit; the vector ones flag a few harmless extras (the
// control characters from 0x00 to 0x0D), which the rules pass by.

struct PortableBlocks {
    static constexpr int kUnits = 16;
    template <typename T> TOBRIN_INLINE void Copy(const T* p, T* pOut) const {
        std::memcpy(pOut, p, kUnits * sizeof(T));
    }
    template <typename T> TOBRIN_INLINE void StoreText(const T* pText, T* pOut) const {
        std::memcpy(pOut, pText, TEXT_STORE_UNITS * sizeof(T));
    }
    template <typename T, bool bHigh> TOBRIN_INLINE unsigned Candidates(const T* p, T* pOut) const {
        std::memcpy(pOut, p, kUnits * sizeof(T));
        unsigned m = 0;
        for (int i = 0; i < kUnits; ++i)
            m |= static_cast<unsigned>(IsCandidate<bHigh>(UnitValue(p[i]))) << i;
        return m;
    }
};

#if defined(TOBRIN_HAVE_SSE2)

// Hides a constant's value from the optimiser, which would otherwise build it
// anew inside the loop instead of keeping it in a register.
#if defined(__GNUC__) || defined(__clang__)
#define TOBRIN_OPAQUE(v) __asm__("" : "+x"(v))
#else
#define TOBRIN_OPAQUE(v) (void)0
#endif

// The SSE2 classifier holds its constants, so that they stay in registers.
// A unit is a candidate below 0x80 (or 0x00 to 0x0D) when one of five tests
// holds; the pairs that differ in one bit are folded by setting that bit.
struct Sse2Blocks {
    static constexpr int kUnits = 16;
    __m128i k01 = _mm_set1_epi8(0x01), k02 = _mm_set1_epi8(0x02), k08 = _mm_set1_epi8(0x08),
            k0D = _mm_set1_epi8(0x0D), k27 = _mm_set1_epi8(0x27), k2A = _mm_set1_epi8(0x2A),
            k2F = _mm_set1_epi8(0x2F), k3E = _mm_set1_epi8(0x3E), kFF = _mm_set1_epi16(0xFF);

    TOBRIN_INLINE Sse2Blocks() {
        TOBRIN_OPAQUE(k01);
        TOBRIN_OPAQUE(k02);
        TOBRIN_OPAQUE(k08);
        TOBRIN_OPAQUE(k0D);
        TOBRIN_OPAQUE(k27);
        TOBRIN_OPAQUE(k2A);
        TOBRIN_OPAQUE(k2F);
        TOBRIN_OPAQUE(k3E);
        TOBRIN_OPAQUE(kFF);
    }

    TOBRIN_INLINE __m128i Mark(__m128i b) const {
        const __m128i b2 = _mm_or_si128(b, k02);
        const __m128i m0 = _mm_or_si128(_mm_cmpeq_epi8(b2, k3E), _mm_cmpeq_epi8(b2, k2F)); // <> -/
        const __m128i m1 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, k01), k27),         // & '
                                        _mm_cmpeq_epi8(_mm_or_si128(b, k08), k2A));        // " *
        const __m128i m2 = _mm_cmpeq_epi8(_mm_min_epu8(b, k0D), b); // tab LF CR
        return _mm_or_si128(_mm_or_si128(m0, m1), m2);
    }

    template <typename T> TOBRIN_INLINE void Copy(const T* p, T* pOut) const {
        for (std::size_t i = 0; i < kUnits * sizeof(T); i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(pOut) + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                 reinterpret_cast<const char*>(p) + i)));
    }
    template <typename T> TOBRIN_INLINE void StoreText(const T* pText, T* pOut) const {
        Copy(pText, pOut);
    }
    template <typename T, bool bHigh> TOBRIN_INLINE unsigned Candidates(const T* p, T* pOut) const {
        __m128i b;
        if constexpr (std::is_same_v<T, CHAR>) {
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), b);
        } else {
            // Narrowed to bytes, each unit above 0xFF as 0xFF (min(u, 0xFF)
            // as u - max(u - 0xFF, 0)).
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), c);
            b = _mm_packus_epi16(_mm_sub_epi16(a, _mm_subs_epu16(a, kFF)),
                                 _mm_sub_epi16(c, _mm_subs_epu16(c, kFF)));
        }
        __m128i m = Mark(b);
        if (bHigh)
            m = _mm_or_si128(m, b);
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
};

#endif // TOBRIN_HAVE_SSE2

#if defined(TOBRIN_HAVE_AVX2)

// The same tests 32 bytes at a time.
struct Avx2Blocks {
    static constexpr int kUnits = 32;
    __m256i k01, k02, k08, k0D, k27, k2A, k2F, k3E, kFF;

    TOBRIN_TARGET_AVX2 Avx2Blocks()
        : k01(_mm256_set1_epi8(0x01)), k02(_mm256_set1_epi8(0x02)), k08(_mm256_set1_epi8(0x08)),
          k0D(_mm256_set1_epi8(0x0D)), k27(_mm256_set1_epi8(0x27)), k2A(_mm256_set1_epi8(0x2A)),
          k2F(_mm256_set1_epi8(0x2F)), k3E(_mm256_set1_epi8(0x3E)), kFF(_mm256_set1_epi16(0xFF)) {
        TOBRIN_OPAQUE(k01);
        TOBRIN_OPAQUE(k02);
        TOBRIN_OPAQUE(k08);
        TOBRIN_OPAQUE(k0D);
        TOBRIN_OPAQUE(k27);
        TOBRIN_OPAQUE(k2A);
        TOBRIN_OPAQUE(k2F);
        TOBRIN_OPAQUE(k3E);
        TOBRIN_OPAQUE(kFF);
    }

    TOBRIN_TARGET_AVX2 inline __m256i Mark(__m256i b) const {
        const __m256i b2 = _mm256_or_si256(b, k02);
        const __m256i m0 = _mm256_or_si256(_mm256_cmpeq_epi8(b2, k3E), _mm256_cmpeq_epi8(b2, k2F));
        const __m256i m1 = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b, k01), k27),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(b, k08), k2A));
        const __m256i m2 = _mm256_cmpeq_epi8(_mm256_min_epu8(b, k0D), b);
        return _mm256_or_si256(_mm256_or_si256(m0, m1), m2);
    }

    template <typename T> TOBRIN_TARGET_AVX2 inline void Copy(const T* p, T* pOut) const {
        for (std::size_t i = 0; i < kUnits * sizeof(T); i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(reinterpret_cast<char*>(pOut) + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                    reinterpret_cast<const char*>(p) + i)));
    }
    template <typename T> TOBRIN_TARGET_AVX2 inline void StoreText(const T* pText, T* pOut) const {
        if constexpr (sizeof(T) == 1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText)));
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pText)));
    }
    template <typename T, bool bHigh>
    TOBRIN_TARGET_AVX2 inline unsigned Candidates(const T* p, T* pOut) const {
        __m256i b;
        if constexpr (std::is_same_v<T, CHAR>) {
            b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), b);
        } else {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 16), c);
            // The pack works within each 16-byte lane; the permute puts the
            // units back in order.
            b = _mm256_permute4x64_epi64(
                _mm256_packus_epi16(_mm256_min_epu16(a, kFF), _mm256_min_epu16(c, kFF)), 0xD8);
        }
        __m256i m = Mark(b);
        if (bHigh)
            m = _mm256_or_si256(m, b);
        return static_cast<unsigned>(_mm256_movemask_epi8(m));
    }
};

#endif // TOBRIN_HAVE_AVX2

// The 8-bit scan takes 64 bytes a block, as 64-bit masks: Candidates64 marks
// the candidates as Candidates does, Equal64 the bytes equal to one value;
// Copy64 copies 64 bytes, StoreText a padded text.

#if defined(TOBRIN_HAVE_SSE2)

struct Sse2Bytes64 : Sse2Blocks {
    TOBRIN_INLINE __m128i Load(const CHAR* p, int i) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
    TOBRIN_INLINE static std::uint64_t Join(__m128i a, __m128i b, __m128i c, __m128i d) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48);
    }
    TOBRIN_INLINE std::uint64_t Candidates64(const CHAR* p) const {
        return Join(Mark(Load(p, 0)), Mark(Load(p, 1)), Mark(Load(p, 2)), Mark(Load(p, 3)));
    }
    TOBRIN_INLINE std::uint64_t Equal64(const CHAR* p, char ch) const {
        const __m128i k = _mm_set1_epi8(ch);
        return Join(_mm_cmpeq_epi8(Load(p, 0), k), _mm_cmpeq_epi8(Load(p, 1), k),
                    _mm_cmpeq_epi8(Load(p, 2), k), _mm_cmpeq_epi8(Load(p, 3), k));
    }
    TOBRIN_INLINE __m128i CrLf(const CHAR* p, int i) const {
        return _mm_and_si128(_mm_cmpeq_epi8(Load(p, i), k0D),
                             _mm_cmpeq_epi8(Load(p + 1, i), _mm_set1_epi8(0x0A)));
    }
    TOBRIN_INLINE std::uint64_t CrLf64(const CHAR* p) const {
        return Join(CrLf(p, 0), CrLf(p, 1), CrLf(p, 2), CrLf(p, 3));
    }
    TOBRIN_INLINE void Copy64(const CHAR* p, CHAR* pOut) const {
        const __m128i a = Load(p, 0), b = Load(p, 1), c = Load(p, 2), d = Load(p, 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 48), d);
    }
};

#endif // TOBRIN_HAVE_SSE2

#if defined(TOBRIN_HAVE_AVX2)

// With AVX2 a byte is looked up by its two halves: each table holds a bit
// for each group of candidates, the ones from 0x00 (tab, LF, CR), from 0x20
// (" & ' * - /) and from 0x30 (< >), and a byte is a candidate when both
// halves have its group's bit. A byte from 0x80 up finds nothing in the
// table of low halves.
struct Avx2Bytes64 : Avx2Blocks {
    __m256i kLow, kHigh, k0F, k0A;

    TOBRIN_TARGET_AVX2 Avx2Bytes64()
        : kLow(_mm256_setr_epi8(0, 0, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 4, 3, 4, 2, //
                                0, 0, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 4, 3, 4, 2)),
          kHigh(_mm256_setr_epi8(1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                 1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
          k0F(_mm256_set1_epi8(0x0F)), k0A(_mm256_set1_epi8(0x0A)) {
        TOBRIN_OPAQUE(kLow);
        TOBRIN_OPAQUE(kHigh);
        TOBRIN_OPAQUE(k0F);
        TOBRIN_OPAQUE(k0A);
    }

    TOBRIN_TARGET_AVX2 inline __m256i Load(const CHAR* p, int i) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    }
    TOBRIN_TARGET_AVX2 inline static std::uint64_t Join(__m256i a, __m256i b) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(a))) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(b))) << 32);
    }
    // The bytes that are no candidate.
    TOBRIN_TARGET_AVX2 inline __m256i Plain(__m256i b) const {
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), k0F);
        const __m256i groups =
            _mm256_and_si256(_mm256_shuffle_epi8(kLow, b), _mm256_shuffle_epi8(kHigh, high));
        return _mm256_cmpeq_epi8(groups, _mm256_setzero_si256());
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t Candidates64(const CHAR* p) const {
        return ~Join(Plain(Load(p, 0)), Plain(Load(p, 1)));
    }
    TOBRIN_TARGET_AVX2 inline __m256i CrLf(const CHAR* p, int i) const {
        return _mm256_and_si256(_mm256_cmpeq_epi8(Load(p, i), k0D),
                                _mm256_cmpeq_epi8(Load(p + 1, i), k0A));
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t CrLf64(const CHAR* p) const {
        return Join(CrLf(p, 0), CrLf(p, 1));
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t Equal64(const CHAR* p, char ch) const {
        const __m256i k = _mm256_set1_epi8(ch);
        return Join(_mm256_cmpeq_epi8(Load(p, 0), k), _mm256_cmpeq_epi8(Load(p, 1), k));
    }
    TOBRIN_TARGET_AVX2 inline void Copy64(const CHAR* p, CHAR* pOut) const {
        const __m256i a = Load(p, 0), b = Load(p, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 32), b);
    }
};

#endif // TOBRIN_HAVE_AVX2

// Of each run of overlapping pairs in the mask s (a pair starting at every
// unit from i to j), the pairs the scan takes, one unit after the other:
// those at i, i + 2, i + 4 and so on. Adding the runs' starts at even bits
// clears those runs and leaves the ones starting at odd bits.
inline std::uint64_t TakenPairs(std::uint64_t s) {
    constexpr std::uint64_t kEven = 0x5555555555555555ULL;
    const std::uint64_t starts = s & ~(s << 1);
    const std::uint64_t oddRuns = (s + (starts & kEven)) & s;
    return ((s & ~oddRuns) & kEven) | (oddRuns & ~kEven);
}

// The pairs the 64-byte block at p starts that the scan takes (see
// TakenPairs), next being the unit after the block; carry as in ScanBytes64,
// slashSlash all ones when // is a pair.
template <typename Blocks>
TOBRIN_INLINE std::uint64_t TakenPairsOf(const Blocks& blocks, const CHAR* p, unsigned next,
                                         std::uint64_t carry, std::uint64_t slashSlash) {
    const std::uint64_t lf = blocks.Equal64(p, 0x0A);
    const std::uint64_t cr = blocks.Equal64(p, 0x0D);
    const std::uint64_t slash = blocks.Equal64(p, 0x2F);
    const std::uint64_t star = blocks.Equal64(p, 0x2A);
    const std::uint64_t hyphen = blocks.Equal64(p, 0x2D);
    const auto after = [next](std::uint64_t m, unsigned u) {
        return (m >> 1) | (static_cast<std::uint64_t>(next == u) << 63);
    };
    const std::uint64_t slashAfter = after(slash, 0x2F);
    return TakenPairs(((cr & after(lf, 0x0A)) |
                       (slash & (after(star, 0x2A) | (slashAfter & slashSlash))) |
                       (star & slashAfter) | (hyphen & after(hyphen, 0x2D))) &
                      ~carry);
}

// The input the 8-bit scan needs ahead of a block: the block, the unit after
// it and a whole block copied from one unit further on.
#define BYTES64_AHEAD 130

// The 8-bit scan 64 bytes a block while BYTES64_AHEAD bytes are left, a
// block's events taken from its masks with no branch on what they are: the
// pairs the block starts are found from the masks of their units (and the
// unit after the block), resolved as the rules read them from left to right,
// and every other candidate and every pair taken is an event. For each event
// the bytes before it are copied 64 at a time from where the last one
// ended, its text stored padded. With bKeepCrLf (the newline text is CR LF)
// a CR LF pair is no event at all: a block of plain prose and line breaks is
// one copy. A pair at the end of a block takes the first unit of the next;
// carry and skip say so. Leaves *ps at the first unit not yet written.
template <bool bKeepCrLf, typename Blocks>
TOBRIN_INLINE void ScanBytes64(const Blocks& blocks, FastScan<CHAR>* ps) {
    const AsciiRules<CHAR>* const pRules = ps->pRules;
    const std::uint64_t slashSlash = pRules->aPartner[0x2F][1] == 0x2F ? ~0ULL : 0;
    const CHAR* p = ps->p;
    const CHAR* const pEnd = ps->pEnd;
    CHAR* pOut = ps->pOut;
    std::uint64_t carry = 0; // the block's first unit ends a pair of the last
    std::uint64_t skip = 0;  // and was written with it
    while (pEnd - p >= BYTES64_AHEAD) {
        const std::uint64_t candidates = blocks.Candidates64(p);
        const unsigned next = UnitValue(p[64]);
        // The CRs of the CR LF pairs the block starts.
        const std::uint64_t crLf = blocks.CrLf64(p);
        const std::uint64_t keptCrLf = bKeepCrLf ? crLf : 0;
        std::uint64_t events = candidates & ~carry & ~(keptCrLf | (keptCrLf << 1));
        if (events == 0) {
            blocks.Copy64(p + skip, pOut);
            pOut += 64 - static_cast<std::ptrdiff_t>(skip);
            p += 64;
            carry = keptCrLf >> 63;
            skip = 0;
            continue;
        }
        // A pair is two candidates in a row (the unit after the block
        // counts as one): without any besides the CR LFs, those are the
        // pairs.
        std::uint64_t taken = crLf;
        if ((candidates & ((candidates >> 1) | (1ULL << 63)) & ~crLf) != 0)
            taken = TakenPairsOf(blocks, p, next, carry, slashSlash);
        // A CR starts every run it is in, and an LF ends it: a CR LF is
        // always taken.
        taken &= ~keptCrLf;
        events &= ~(taken << 1);
        std::ptrdiff_t start = static_cast<std::ptrdiff_t>(skip);
        do {
            const int pos = std::countr_zero(events);
            events &= events - 1;
            blocks.Copy64(p + start, pOut);
            pOut += pos - start;
            const unsigned c = UnitValue(p[pos]);
            const std::ptrdiff_t bPair = static_cast<std::ptrdiff_t>((taken >> pos) & 1);
            // Chosen by a mask, not a branch: the kinds of event mix freely.
            const unsigned iPairSlot = pRules->aPairKeySlot[PairKey(c, UnitValue(p[pos + 1]))];
            const unsigned iSlot = c ^ ((c ^ iPairSlot) & (0u - static_cast<unsigned>(bPair)));
            blocks.StoreText(pRules->aText[iSlot], pOut);
            pOut += pRules->acch[iSlot];
            start = pos + 1 + bPair;
        } while (events != 0);
        // A pair taken at the last unit ends one unit into the next block.
        skip = taken >> 63;
        blocks.Copy64(p + start, pOut);
        pOut += 64 - start + static_cast<std::ptrdiff_t>(skip);
        p += 64;
        carry = skip | (keptCrLf >> 63);
    }
    if (skip)
        ++p;
    else if (carry)
        *pOut++ = *p++; // the LF of a kept CR LF
    ps->p = p;
    ps->pOut = pOut;
}

// The 8-bit scan of the 64-byte blocks at the best vector width, as far as
// it goes (see ScanBytes64); the portable scan leaves them to ScanBlocks.
template <typename Blocks> TOBRIN_INLINE void ScanBytes64With(FastScan<CHAR>* s) {
    const Blocks blocks;
    const AsciiRules<CHAR>* pRules = s->pRules;
    if (pRules->acch[SLOT_CR_LF] == 2 && pRules->aText[SLOT_CR_LF][0] == 0x0D &&
        pRules->aText[SLOT_CR_LF][1] == 0x0A)
        ScanBytes64<true>(blocks, s);
    else
        ScanBytes64<false>(blocks, s);
}

// The whole scan with the classifier Blocks. While two blocks' worth of input
// is left, every candidate of a block is dealt with before the next block is
// looked at: the units between candidates are copied a block's width at a
// time, which stays within the input and within the output still to come.
// The state is kept in a local, which the compiler holds in registers.
template <typename Blocks, typename T, int nMode> TOBRIN_INLINE BOOL ScanBlocks(FastScan<T>* ps) {
    constexpr int kUnits = Blocks::kUnits;
    FastScan<T> st = *ps;
    FastScan<T>* const s = &st;
    const Blocks blocks;
    BOOL bDone = TRUE;
    while (s->pEnd - s->p >= 2 * kUnits) {
        const unsigned m0 = blocks.template Candidates<T, nMode != MODE_PLAIN>(s->p, s->pOut);
        if (m0 == 0) {
            s->p += kUnits;
            s->pOut += kUnits;
            continue;
        }
        unsigned m = m0;
        const T* const pBlock = s->p;
        bool bCopied = true; // the units from s->p on are already at s->pOut
        do {
            const T* const pNext = pBlock + std::countr_zero(m);
            if (!bCopied)
                blocks.Copy(s->p, s->pOut);
            s->pOut += pNext - s->p;
            s->p = pNext;
            const unsigned c = UnitValue(*pNext);
            if (c < 0x80) {
                // A candidate of a block has more than a block after it.
                static_assert(kUnits >= TEXT_STORE_UNITS);
                ApplyAsciiRule<true>(blocks, s, c);
            } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
                // Goes on past the block as far as units from 0x80 go.
                if (!ApplyHighRule<nMode>(s)) {
                    *ps = st;
                    return FALSE;
                }
            }
            bCopied = false;
            const std::ptrdiff_t cDone = s->p - pBlock;
            m = cDone < kUnits ? m & (~0u << cDone) : 0;
        } while (m != 0);
        if (s->p < pBlock + kUnits) {
            if (!bCopied)
                blocks.Copy(s->p, s->pOut);
            s->pOut += pBlock + kUnits - s->p;
            s->p = pBlock + kUnits;
        }
    }
    bDone = ScanTail<Blocks, T, nMode>(blocks, s);
    *ps = st;
    return bDone;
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

#if defined(TOBRIN_HAVE_AVX2)
template <typename T, int nMode> TOBRIN_TARGET_AVX2 BOOL ScanAvx2(FastScan<T>* s) {
    return ScanBlocks<Avx2Blocks, T, nMode>(s);
}
#endif

template <typename T, int nMode> BOOL ScanSse2OrPortable(FastScan<T>* s) {
#if defined(TOBRIN_HAVE_SSE2)
    if (FastScanLevel() >= 1)
        return ScanBlocks<Sse2Blocks, T, nMode>(s);
#endif
    return ScanBlocks<PortableBlocks, T, nMode>(s);
}

template <typename T, int nMode> BOOL ScanAtLevel(FastScan<T>* s) {
#if defined(TOBRIN_HAVE_AVX2)
    if (FastScanLevel() >= 2)
        return ScanAvx2<T, nMode>(s);
#endif
    return ScanSse2OrPortable<T, nMode>(s);
}

#if defined(TOBRIN_HAVE_AVX2)
TOBRIN_TARGET_AVX2 void ScanBytes64Avx2(FastScan<CHAR>* s) {
    ScanBytes64With<Avx2Bytes64>(s);
}
#endif

// The 64-byte blocks of the 8-bit scan at the scan's level.
void ScanBytes64AtLevel(FastScan<CHAR>* s) {
#if defined(TOBRIN_HAVE_AVX2)
    if (FastScanLevel() >= 2) {
        ScanBytes64Avx2(s);
        return;
    }
#endif
#if defined(TOBRIN_HAVE_SSE2)
    if (FastScanLevel() >= 1)
        ScanBytes64With<Sse2Bytes64>(s);
#else
    (void)s;
#endif
}

// The stretch of text whose end ScanTerminatedFastA looks for at a time: it
// stays in the cache until the scan reads it.
#define LENGTH_STRETCH_CB (32 << 10)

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
    AsciiRules<CHAR> rules;
    if (!FillAsciiRules(&rules, pTexts))
        return ScanTextRefA(p, pEnd, pTexts, ppOut);
    FastScan<CHAR> s = {p, pEnd, *ppOut, *ppOut + 16 * (pEnd - p) + 1, &rules, nullptr};
    ScanBytes64AtLevel(&s);
    const BOOL bDone = ScanAtLevel<CHAR, MODE_PLAIN>(&s);
    *ppOut = s.pOut;
    return bDone;
}

BOOL ScanTerminatedFastA(const CHAR* psz, const ScanTexts<CHAR>* pTexts, CHAR** ppOut) {
    AsciiRules<CHAR> rules;
    if (!FillAsciiRules(&rules, pTexts))
        return ScanTextRefA(psz, psz + std::strlen(psz), pTexts, ppOut);
    // The end as far as it is known so far: the scan stops short of it
    // until it is the terminator.
    FastScan<CHAR> s = {psz, psz, *ppOut, nullptr, &rules, nullptr};
    for (;;) {
        const void* pNul = std::memchr(s.pEnd, 0, LENGTH_STRETCH_CB);
        if (pNul) {
            s.pEnd = static_cast<const CHAR*>(pNul);
            break;
        }
        s.pEnd += LENGTH_STRETCH_CB;
        ScanBytes64AtLevel(&s);
    }
    s.pLimit = s.pOut + 16 * (s.pEnd - s.p) + 1;
    ScanBytes64AtLevel(&s);
    const BOOL bDone = ScanAtLevel<CHAR, MODE_PLAIN>(&s);
    *ppOut = s.pOut;
    return bDone;
}

BOOL ScanTextFastW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                   const CharRefMode* pMode, WCHAR** ppOut) {
    AsciiRules<WCHAR> rules;
    if (!FillAsciiRules(&rules, pTexts))
        return ScanTextRefW(p, pEnd, pTexts, pMode, ppOut);
    FastScan<WCHAR> s = {p, pEnd, *ppOut, *ppOut + 16 * (pEnd - p) + 1, &rules, nullptr};
    BOOL bDone;
    if (pMode->bEscapeUnrepresentable) {
        UnitCache cache;
        std::memset(&cache, UNIT_NOT_ASKED, sizeof(cache));
        cache.uCodePage = pMode->uCodePage;
        s.pCache = &cache;
        bDone = ScanAtLevel<WCHAR, MODE_UNREPRESENTABLE>(&s);
    } else if (pMode->bEscapeNonAscii) {
        bDone = ScanAtLevel<WCHAR, MODE_NON_ASCII>(&s);
    } else {
        bDone = ScanAtLevel<WCHAR, MODE_PLAIN>(&s);
    }
    *ppOut = s.pOut;
    if (!bDone && !pMode->bNoErrorBox)
        ShowUnpairedSurrogateError();
    return bDone;
}

int TextLengthFastW(LPCWSTR psz) {
    return static_cast<int>(tobrin::WideTextLength(psz));
}
