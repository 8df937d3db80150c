// What the vectorised scans share: the scan itself, as templates over the
// block classifier of one instruction set (scan_portable.cpp, scan_sse2.cpp,
// scan_avx2.cpp), and what the dispatch (dispatch.cpp) picks them by. They
// find the next unit that any rule could touch a block of 16 units at a time,
// and run the rules only there.
//
// How a block goes: its 16 units are loaded, stored unchanged at the output's
// end, and compared against the candidates. Without a candidate both ends move
// on by 16. Otherwise they move on to the first candidate, whose rule then
// writes over what the store put there. Replacement texts are kept padded to
// 16 units and stored whole too, the end moving on by their length. A store
// writes at most a block (or a padded text) where the output of units still
// to come goes, and only while at least a block's worth of them is left, so
// no store reaches past the room of 16 units per input unit. Unless the
// caller lets the scan use the output after the final terminator as scratch,
// no store reaches past that terminator either: every unit still to come
// yields at least one output unit and every pair at least two, so the output
// still to come covers whatever a store wrote ahead (the scanner checks this
// of its texts and otherwise leaves the work to the reference). With the
// scratch a pair's text may be a single unit (a newline text of LF alone for
// CR LF). Texts near the end are copied exactly, and the last units, fewer
// than a block, go one at a time.
#pragma once

#include "escape/escape_internal.h"
#include "text/simd.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Replacement texts are stored padded to this many units.
inline constexpr int TEXT_STORE_UNITS = ESCAPE_TEXT_MAX_CCH;
// The widest block any classifier takes.
inline constexpr int WIDEST_BLOCK_UNITS = 32;

// Where the texts of one scan are kept, padded to ESCAPE_TEXT_MAX_CCH units:
// slots 0 to 0x7F hold what a unit below 0x80 becomes on its own (itself when
// it has no rule of its own), the slots after them the texts of the pairs in
// the order of kEscapePairs.
inline constexpr int PAIR_SLOT_FIRST = 0x80;
inline constexpr int SLOT_COUNT = PAIR_SLOT_FIRST + kEscapePairCount;

// A partner no unit matches.
inline constexpr unsigned NO_PARTNER = 0x10000u;

// The pairs a unit starts at most: each has a partner slot in AsciiRules.
inline constexpr int PAIRS_PER_UNIT_MAX = 2;

// The rules for units below 0x80 as tables, so that applying one takes no
// branch on the unit.
template <typename T> struct AsciiRules {
    T aText[SLOT_COUNT][ESCAPE_TEXT_MAX_CCH];
    int acch[SLOT_COUNT];
    // For a unit that can start a pair: the units that complete one (or
    // NO_PARTNER), and the slot of each pair's text.
    unsigned aPartner[0x80][PAIRS_PER_UNIT_MAX];
    unsigned char aPairSlot[0x80][PAIRS_PER_UNIT_MAX];
    // The slot of a pair's text by PairKey of its two units.
    unsigned char aPairKeySlot[256];
    int bDoubleSlash; // whether // is a pair
};

// The two units of a pair, told apart by their low four bits.
constexpr unsigned PairKey(unsigned c, unsigned d) {
    return (c & 15) | ((d & 15) << 4);
}

// What the tables above and the 64-byte scan take for granted of the rules.
constexpr bool PairsFitTheFastScan() {
    for (int i = 0; i < kEscapePairCount; ++i) {
        const EscapePairRule& pair = kEscapePairs[i];
        // Each pair its own key, and at most two pairs from one unit.
        for (int j = 0; j < i; ++j) {
            if (PairKey(pair.first, pair.second) ==
                PairKey(kEscapePairs[j].first, kEscapePairs[j].second))
                return false;
        }
        if (std::popcount(static_cast<unsigned>(kEscapeUnitTable.aPairs[pair.first])) >
            PAIRS_PER_UNIT_MAX)
            return false;
        // Both units candidates: a pair is two candidates in a row.
        if (!IsEscapeCandidate(pair.second))
            return false;
        // A CR starts only CR LF, an LF nothing, and neither ends a pair:
        // a CR LF is always taken, whatever is around it.
        if ((pair.first == 0x0D) != (pair.second == 0x0A) || pair.first == 0x0A ||
            pair.second == 0x0D)
            return false;
    }
    return FindEscapePair(0x0D, 0x0A, 0) >= 0;
}
static_assert(PairsFitTheFastScan(), "a pair the fast scans cannot take");

// The slot of the CR LF pair's text.
#define SLOT_CR_LF (PAIR_SLOT_FIRST + FindEscapePair(0x0D, 0x0A, 0))

// A CR LF, a lone CR and a lone LF all become the newline text: the 8-bit
// scan writes that text for any line break without looking up its slot.
static_assert(kEscapeUnitTable.aText[0x0D] == TEXT_NEWLINE &&
                  kEscapeUnitTable.aText[0x0A] == TEXT_NEWLINE &&
                  kEscapePairs[FindEscapePair(0x0D, 0x0A, 0)].text == TEXT_NEWLINE,
              "a line break whose text is not the newline text");

// Whether the code page needs its default character for the unit alone,
// asking the platform and remembering the answer (see IsUnrepresentable).
int AskCodePage(UnitCache* pCache, unsigned u);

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
    // The same digits as bytes, and as a 16-bit word of the two bytes.
    char aByte[256][2];
    std::uint16_t aHalf[256];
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
        t.aByte[i][0] = kDigits[i >> 4];
        t.aByte[i][1] = kDigits[i & 15];
        t.aHalf[i] = static_cast<std::uint16_t>(std::endian::native == std::endian::little
                                                    ? first | (second << 8)
                                                    : (first << 8) | second);
    }
    return t;
}

inline constexpr HexPairTable kHexPairs = MakeHexPairTable();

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

// "&#x%04x;" of u at pOut as bytes (eight, no terminator).
TOBRIN_INLINE CHAR* PutCharRef4A(CHAR* pOut, unsigned u) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t hi = kHexPairs.aHalf[u >> 8];
        const std::uint64_t lo = kHexPairs.aHalf[u & 0xFF];
        const std::uint64_t ref = 0x3B00000000782326ULL | (hi << 24) | (lo << 40);
        std::memcpy(pOut, &ref, sizeof ref);
    } else {
        const char* pHi = kHexPairs.aByte[u >> 8];
        const char* pLo = kHexPairs.aByte[u & 0xFF];
        const char aRef[8] = {0x26, 0x23, 0x78, pHi[0], pHi[1], pLo[0], pLo[1], 0x3B};
        std::memcpy(pOut, aRef, sizeof(aRef));
    }
    return pOut + 8;
}

// "&#x%06x;" of the code point c (at most 0x10FFFF) at pOut as bytes (ten).
inline CHAR* PutCharRef6A(CHAR* pOut, unsigned c) {
    const char* pTop = kHexPairs.aByte[c >> 16];
    const char* pHi = kHexPairs.aByte[(c >> 8) & 0xFF];
    const char* pLo = kHexPairs.aByte[c & 0xFF];
    const char aRef[10] = {0x26,   0x23,   0x78,   pTop[0], pTop[1],
                           pHi[0], pHi[1], pLo[0], pLo[1],  0x3B};
    std::memcpy(pOut, aRef, sizeof(aRef));
    return pOut + 10;
}

#if defined(TOBRIN_HAVE_SSE2)
// Of the eight units at p, those that can take a four-digit reference (none
// below 0x80, no surrogate): bit i for unit i.
TOBRIN_INLINE unsigned CharRefUnits8Sse2(const WCHAR* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ascii = _mm_cmpeq_epi16(
        _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    const __m128i surrogate =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                        _mm_set1_epi16(static_cast<short>(0xD800)));
    const __m128i other = _mm_or_si128(ascii, surrogate);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(other, other))) & 0xFF;
}
#endif

// The modes of one scan: no references, every unit from 0x80 up, or what
// the ANSI code page lacks.
inline constexpr int MODE_PLAIN = 0;
inline constexpr int MODE_NON_ASCII = 1;
inline constexpr int MODE_UNREPRESENTABLE = 2;
inline constexpr int MODE_COUNT = 3;

// The state of one fast scan.
template <typename T> struct FastScan {
    const T* p;      // the next unit to look at
    const T* pEnd;   // the terminator
    T* pOut;         // the output's end
    const T* pLimit; // the end of the room the output is guaranteed
    const AsciiRules<T>* pRules;
    UnitCache* pCache; // MODE_UNREPRESENTABLE only
};

// The input a scan needs left to write the references of eight units where
// fewer of them take one: the output still to come then covers the rest
// (eight units for each one taken, one for each one after).
inline constexpr int CHAR_REF_RUN_AHEAD = 64;

// How far past the output's end the stores of a scan may have reached: a
// block, or the references of eight units.
inline constexpr int STORES_AHEAD_MAX =
    WIDEST_BLOCK_UNITS > CHAR_REF_RUN_AHEAD ? WIDEST_BLOCK_UNITS : CHAR_REF_RUN_AHEAD;

// Ends a scan at *pOut (the units before it written): clears what the stores
// wrote ahead and leaves the output there.
template <typename T> TOBRIN_INLINE void StopScanAt(FastScan<T>* s, T* pOut) {
    const std::ptrdiff_t cchRoom = s->pLimit - pOut;
    std::memset(pOut, 0,
                static_cast<std::size_t>(cchRoom < STORES_AHEAD_MAX ? cchRoom : STORES_AHEAD_MAX) *
                    sizeof(T));
    s->pOut = pOut;
}

// Applies the rule of the unit c (below 0x80) at s->p. Its text is stored
// padded (by blocks.StoreText) while that much input is left, else exactly;
// bRoomAhead says the caller knows there is.
template <bool bRoomAhead, typename Blocks, typename T>
TOBRIN_INLINE void ApplyAsciiRule(const Blocks& blocks, FastScan<T>* s, unsigned c) {
    const AsciiRules<T>* pRules = s->pRules;
    const unsigned d = UnitValue(s->p[1]); // the terminator after the last unit
    unsigned iSlot = c;
    int cConsumed = 1;
    static_assert(PAIRS_PER_UNIT_MAX == 2);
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

// Whether a unit is a candidate: one of the units a rule names, or (bHigh)
// any unit from 0x80 up.
template <bool bHigh> inline bool IsCandidate(unsigned c) {
    return c < 0x80 ? kEscapeUnitTable.abCandidate[c] : bHigh;
}

// Handles the units from 0x80 up that start at s->p, while a reference mode
// is on. Where the classifier has kCharRefRuns, in MODE_NON_ASCII: the run
// of those that take four-digit references, up to eight at a time, written
// together (all eight whatever the run, while CHAR_REF_RUN_AHEAD units are
// left). Any other one on its own. Returns FALSE on an unpaired surrogate,
// with the output terminated before it.
template <int nMode, typename Blocks>
TOBRIN_INLINE BOOL ApplyHighRule(const Blocks& blocks, FastScan<WCHAR>* s) {
    // Locals: the stores below could alias the scan's state for all the
    // compiler knows.
    const WCHAR* p = s->p;
    const WCHAR* const pEnd = s->pEnd;
    UnitCache* const pCache = s->pCache;
    WCHAR* pOut = s->pOut;
    do {
        // (Not in MODE_UNREPRESENTABLE: the answers, looked up a unit at a
        // time, cost more than the runs save.)
        if constexpr (Blocks::kCharRefRuns && nMode == MODE_NON_ASCII) {
            // Eight at a time only where two in a row are from 0x80 up: a
            // unit on its own among ASCII is not worth the look.
            if (pEnd - p >= 8 && UnitValue(p[1]) >= 0x80) {
                const int cRun = std::countr_one(blocks.CharRefUnits8(p));
                if (cRun == 8 || (cRun > 0 && pEnd - p >= CHAR_REF_RUN_AHEAD)) {
                    blocks.PutCharRefs8(p, pOut);
                    pOut += 8 * cRun;
                    p += cRun;
                    // A unit below 0x80 that no rule names, between two from
                    // 0x80 up, is copied here rather than ending the run (it
                    // is in no pair).
                    if (pEnd - p >= 2 && !IsCandidate<true>(UnitValue(p[0])) &&
                        UnitValue(p[1]) >= 0x80)
                        *pOut++ = *p++;
                    continue;
                }
            }
        }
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
            StopScanAt(s, pOut);
            return FALSE;
        }
    } while (p < pEnd && UnitValue(*p) >= 0x80);
    s->p = p;
    s->pOut = pOut;
    return TRUE;
}

// Handles the UTF-8 sequences that start at s->p, one after the other (see
// ScanUtf8TextRef): each is checked, then copied or (by the mode) written as
// a reference. Returns FALSE at bytes that are not UTF-8, with s->p at them
// and the output terminated before them.
template <int nMode> TOBRIN_INLINE BOOL ApplyUtf8Rule(FastScan<CHAR>* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s->p);
    const unsigned char* const pEnd = reinterpret_cast<const unsigned char*>(s->pEnd);
    UnitCache* const pCache = s->pCache;
    CHAR* pOut = s->pOut;
    do {
        const unsigned b0 = p[0];
        const std::ptrdiff_t cbLeft = pEnd - p;
        unsigned c = 0;
        int n;
        bool bValid = false;
        // Only the bytes there are are read.
        if (b0 < 0xE0) {
            n = 2;
            if (b0 >= 0xC2 && cbLeft >= 2 && (p[1] & 0xC0) == 0x80) {
                c = ((b0 & 0x1F) << 6) | (p[1] & 0x3Fu);
                bValid = true;
            }
        } else if (b0 < 0xF0) {
            n = 3;
            if (cbLeft >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                bValid = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
            }
        } else {
            n = 4;
            if (b0 <= 0xF4 && cbLeft >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
                (p[3] & 0xC0) == 0x80) {
                c = ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                    (p[3] & 0x3Fu);
                bValid = c >= 0x10000 && c <= 0x10FFFF;
            }
        }
        if (!bValid) {
            s->p = reinterpret_cast<const CHAR*>(p);
            StopScanAt(s, pOut);
            return FALSE;
        }
        bool bRef = nMode == MODE_NON_ASCII;
        if (nMode == MODE_UNREPRESENTABLE) {
            bRef = c < 0x10000 ? IsUnrepresentableCached(pCache, c)
                               : IsUnrepresentableCached(pCache, 0xD7C0 + (c >> 10)) ||
                                     IsUnrepresentableCached(pCache, 0xDC00 + (c & 0x3FF));
        }
        if (bRef) {
            pOut = c < 0x10000 ? PutCharRef4A(pOut, c) : PutCharRef6A(pOut, c);
        } else {
            // Four bytes where there are: the room past them is the output
            // still to come.
            std::memcpy(pOut, p, cbLeft >= 4 ? 4 : static_cast<std::size_t>(n));
            pOut += n;
        }
        p += n;
    } while (p < pEnd && *p >= 0x80);
    s->p = reinterpret_cast<const CHAR*>(p);
    s->pOut = pOut;
    return TRUE;
}

// The units of the last part, fewer than a block, one at a time.
template <typename Blocks, typename T, int nMode, bool bUtf8>
TOBRIN_INLINE BOOL ScanTail(const Blocks& blocks, FastScan<T>* s) {
    while (s->p < s->pEnd) {
        const unsigned c = UnitValue(*s->p);
        if (!IsCandidate < bUtf8 || nMode != MODE_PLAIN > (c)) {
            *s->pOut++ = *s->p++;
        } else if (c < 0x80) {
            ApplyAsciiRule<false>(blocks, s, c);
        } else if constexpr (bUtf8) {
            if (!ApplyUtf8Rule<nMode>(s))
                return FALSE;
        } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
            if (!ApplyHighRule<nMode>(blocks, s))
                return FALSE;
        }
    }
    *s->pOut = 0;
    return TRUE;
}

// The block classifiers. Candidates takes the kUnits units at p, stores them
// at pOut, and returns a mask with bit i set when unit i is a candidate; Copy
// copies kUnits units and StoreText TEXT_STORE_UNITS, with the same stores.
// The portable one looks each unit up; the vector ones test for the
// candidates with constants of their own (a rule for another unit needs them
// changed too), and flag a few harmless extras (the control characters from
// 0x00 to 0x0D), which the rules pass by.
//
// The 8-bit scan takes 64 bytes a block, as 64-bit masks: Candidates64 marks
// the candidates as Candidates does, Equal64 the bytes equal to one value;
// Copy64 copies 64 bytes, StoreText a padded text; CrLf64 marks the CRs an
// LF follows, LineBreaks64 the CRs and LFs.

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

// The units of the 64-byte block at p that start the pair kEscapePairs[i],
// next being the unit after the block; slashSlash all ones when // is a pair.
template <int i, typename Blocks>
TOBRIN_INLINE std::uint64_t PairStarts(const Blocks& blocks, const CHAR* p, unsigned next,
                                       std::uint64_t slashSlash) {
    constexpr EscapePairRule kPair = kEscapePairs[i];
    const std::uint64_t first = blocks.Equal64(p, static_cast<char>(kPair.first));
    const std::uint64_t second = blocks.Equal64(p, static_cast<char>(kPair.second));
    const std::uint64_t secondAfter =
        (second >> 1) | (static_cast<std::uint64_t>(next == kPair.second) << 63);
    return first & secondAfter & (kPair.bDoubleSlashOnly ? slashSlash : ~0ULL);
}

template <typename Blocks, int... i>
TOBRIN_INLINE std::uint64_t AllPairStarts(const Blocks& blocks, const CHAR* p, unsigned next,
                                          std::uint64_t slashSlash,
                                          std::integer_sequence<int, i...>) {
    return (PairStarts<i>(blocks, p, next, slashSlash) | ...);
}

// The pairs the 64-byte block at p starts that the scan takes (see
// TakenPairs), next being the unit after the block; carry as in ScanBytes64,
// slashSlash all ones when // is a pair.
template <typename Blocks>
TOBRIN_INLINE std::uint64_t TakenPairsOf(const Blocks& blocks, const CHAR* p, unsigned next,
                                         std::uint64_t carry, std::uint64_t slashSlash) {
    return TakenPairs(AllPairStarts(blocks, p, next, slashSlash,
                                    std::make_integer_sequence<int, kEscapePairCount>()) &
                      ~carry);
}

// The units of the 64-byte block at p that start a pair other than CR LF.
template <typename Blocks, int... i>
TOBRIN_INLINE std::uint64_t OtherPairFirsts(const Blocks& blocks, const CHAR* p,
                                            std::integer_sequence<int, i...>) {
    return ((kEscapePairs[i].first == 0x0D
                 ? 0
                 : blocks.Equal64(p, static_cast<char>(kEscapePairs[i].first))) |
            ...);
}

// The input the 8-bit scan needs ahead of a block: the block, the unit after
// it and a whole block copied from one unit further on.
inline constexpr int BYTES64_AHEAD = 130;

// How the 8-bit scan takes line breaks, by the newline text: CR LF (a CR LF
// is then no event), LF alone (a lone LF is then no event), or another text.
inline constexpr int NEWLINE_CR_LF = 0;
inline constexpr int NEWLINE_LF = 1;
inline constexpr int NEWLINE_OTHER = 2;

// The 8-bit scan 64 bytes a block while BYTES64_AHEAD bytes are left, a
// block's events taken from its masks with no branch on what they are: the
// pairs the block starts are found from the masks of their units (and the
// unit after the block), resolved as the rules read them from left to right,
// and every other candidate and every pair taken is an event. For each event
// the bytes before it are copied 64 at a time from where the last one
// ended, its text stored padded. A line break that the newline text leaves as
// it is (nNewline) is no event at all: with NEWLINE_CR_LF a block of plain
// prose and CR LF line breaks is one copy, with NEWLINE_LF one of LF line
// breaks. A block whose events are all line breaks (lone CRs, lone LFs, CR
// LFs) takes a shorter loop that writes the newline text for each. A pair at
// the end of a block takes the first unit of the next; carry and skip say
// so. Leaves *ps at the first unit not yet written.
template <int nNewline, typename Blocks>
TOBRIN_INLINE void ScanBytes64(const Blocks& blocks, FastScan<CHAR>* ps) {
    const AsciiRules<CHAR>* const pRules = ps->pRules;
    const std::uint64_t slashSlash = pRules->bDoubleSlash ? ~0ULL : 0;
    const CHAR* const pNewline = pRules->aText[SLOT_CR_LF];
    const std::ptrdiff_t cchNewline = pRules->acch[SLOT_CR_LF];
    const CHAR* p = ps->p;
    const CHAR* const pEnd = ps->pEnd;
    CHAR* pOut = ps->pOut;
    std::uint64_t carry = 0; // the block's first unit ends a pair of the last
    std::uint64_t skip = 0;  // and was written with it
    while (pEnd - p >= BYTES64_AHEAD) {
        const std::uint64_t candidates = blocks.Candidates64(p);
        const unsigned next = UnitValue(p[64]);
        // The CRs of the CR LF pairs the block starts: looked for in every
        // block only where they decide the events.
        std::uint64_t crLf = 0;
        if constexpr (nNewline == NEWLINE_CR_LF)
            crLf = blocks.CrLf64(p);
        const std::uint64_t keptCrLf = nNewline == NEWLINE_CR_LF ? crLf : 0;
        // What the newline text leaves as it is: the CR LFs, or every LF
        // (a lone one is itself, the one of a CR LF goes with its CR).
        const std::uint64_t kept = nNewline == NEWLINE_CR_LF ? crLf | (crLf << 1)
                                   : nNewline == NEWLINE_LF  ? blocks.Equal64(p, 0x0A)
                                                             : 0;
        std::uint64_t events = candidates & ~carry & ~kept;
        if (events == 0) {
            blocks.Copy64(p + skip, pOut);
            pOut += 64 - static_cast<std::ptrdiff_t>(skip);
            p += 64;
            carry = keptCrLf >> 63;
            skip = 0;
            continue;
        }
        if constexpr (nNewline != NEWLINE_CR_LF)
            crLf = blocks.CrLf64(p);
        const std::uint64_t lineBreaks = blocks.LineBreaks64(p);
        std::ptrdiff_t start = static_cast<std::ptrdiff_t>(skip);
        // (Unlikely: laid out off the way of the other events, which would
        // otherwise run measurably slower for the test.)
        if ((events & ~lineBreaks) == 0) [[unlikely]] {
            // Only line breaks: a CR starts no pair but CR LF, and nothing
            // ends in a CR or LF but CR LF, so the pairs are the CR LFs.
            const std::uint64_t taken = crLf & ~keptCrLf;
            events &= ~(taken << 1);
            do {
                const int pos = std::countr_zero(events);
                events &= events - 1;
                blocks.Copy64(p + start, pOut);
                pOut += pos - start;
                blocks.StoreText(pNewline, pOut);
                pOut += cchNewline;
                start = pos + 1 + static_cast<std::ptrdiff_t>((taken >> pos) & 1);
            } while (events != 0);
            skip = taken >> 63;
        } else {
            // A pair is two candidates in a row (the unit after the block
            // counts as one), the first a unit that starts one: without any
            // besides the CR LFs, those are the pairs.
            std::uint64_t taken = crLf;
            const std::uint64_t followed = (candidates >> 1) | (1ULL << 63);
            if ((candidates & followed & ~crLf) != 0 &&
                (OtherPairFirsts(blocks, p, std::make_integer_sequence<int, kEscapePairCount>()) &
                 followed) != 0)
                taken = TakenPairsOf(blocks, p, next, carry, slashSlash);
            // A CR starts every run it is in, and an LF ends it: a CR LF is
            // always taken.
            taken &= ~keptCrLf;
            events &= ~(taken << 1);
            do {
                const int pos = std::countr_zero(events);
                events &= events - 1;
                blocks.Copy64(p + start, pOut);
                pOut += pos - start;
                const unsigned c = UnitValue(p[pos]);
                const std::ptrdiff_t bPair = static_cast<std::ptrdiff_t>((taken >> pos) & 1);
                // Chosen by a mask, not a branch: the kinds of event mix
                // freely.
                const unsigned iPairSlot = pRules->aPairKeySlot[PairKey(c, UnitValue(p[pos + 1]))];
                const unsigned iSlot = c ^ ((c ^ iPairSlot) & (0u - static_cast<unsigned>(bPair)));
                blocks.StoreText(pRules->aText[iSlot], pOut);
                pOut += pRules->acch[iSlot];
                start = pos + 1 + bPair;
            } while (events != 0);
            // A pair taken at the last unit ends one unit into the next
            // block.
            skip = taken >> 63;
        }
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
    const CHAR* pNewline = pRules->aText[SLOT_CR_LF];
    const int cchNewline = pRules->acch[SLOT_CR_LF];
    if (cchNewline == 2 && pNewline[0] == 0x0D && pNewline[1] == 0x0A)
        ScanBytes64<NEWLINE_CR_LF>(blocks, s);
    else if (cchNewline == 1 && pNewline[0] == 0x0A)
        ScanBytes64<NEWLINE_LF>(blocks, s);
    else
        ScanBytes64<NEWLINE_OTHER>(blocks, s);
}

// The whole scan with the classifier Blocks (bUtf8: of UTF-8 text, every
// byte from 0x80 up a candidate, see ApplyUtf8Rule). While two blocks' worth of input
// is left, every candidate of a block is dealt with before the next block is
// looked at: the units between candidates are copied a block's width at a
// time, which stays within the input and within the output still to come.
// The state is kept in a local, which the compiler holds in registers.
template <typename Blocks, typename T, int nMode, bool bUtf8 = false>
TOBRIN_INLINE BOOL ScanBlocks(FastScan<T>* ps) {
    constexpr int kUnits = Blocks::kUnits;
    FastScan<T> st = *ps;
    FastScan<T>* const s = &st;
    const Blocks blocks;
    BOOL bDone = TRUE;
    while (s->pEnd - s->p >= 2 * kUnits) {
        const unsigned m0 = blocks.template Candidates < T,
                       bUtf8 || nMode != MODE_PLAIN > (s->p, s->pOut);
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
            } else if constexpr (bUtf8) {
                // Goes on past the block as far as sequences go.
                if (!ApplyUtf8Rule<nMode>(s)) {
                    *ps = st;
                    return FALSE;
                }
            } else if constexpr (nMode != MODE_PLAIN && std::is_same_v<T, WCHAR>) {
                // Goes on past the block as far as units from 0x80 go.
                if (!ApplyHighRule<nMode>(blocks, s)) {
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
    bDone = ScanTail<Blocks, T, nMode, bUtf8>(blocks, s);
    *ps = st;
    return bDone;
}

// One instruction set's scans of the blocks (see ScanBlocks), by the type of
// text and the mode, of the 64-byte blocks of 8-bit text (see ScanBytes64;
// null where the instruction set has none), and of UTF-8 text by the mode
// (MODE_PLAIN: checked and copied).
struct ScanKernel {
    BOOL (*pfnScanA)(FastScan<CHAR>* s);
    BOOL (*apfnScanW[MODE_COUNT])(FastScan<WCHAR>* s);
    void (*pfnScanBytes64)(FastScan<CHAR>* s);
    BOOL (*apfnScanUtf8[MODE_COUNT])(FastScan<CHAR>* s);
};

// The scans of each instruction set, in their own files.
extern const ScanKernel kPortableKernel;
#if defined(TOBRIN_HAVE_SSE2)
extern const ScanKernel kSse2Kernel;
#endif
#if defined(TOBRIN_HAVE_AVX2)
extern const ScanKernel kAvx2Kernel;
#endif
