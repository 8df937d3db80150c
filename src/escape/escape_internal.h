// What the escapers share inside src/escape/, and what tobrin-filter asks of
// them: the banner's limits, the rules, the texts of one scan, and the
// scanners (the plain reference and the vectorised one the public escapers
// use).
#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

#include <bit>
#include <cstddef>
#include <iterator>
#include <type_traits>

// Room for the version banner in units, terminator included: the title, a
// home page address of up to 300 characters, the build stamp and the two line
// breaks fit with room to spare.
inline constexpr int VERSION_BANNER_CCH = 512;

// The longest replacement text in units (a tab as sixteen spaces).
inline constexpr int ESCAPE_TEXT_MAX_CCH = 16;

// One formatted reference, "&#x" six digits ";" and the terminator.
inline constexpr int CHAR_REF_CCH = 11;

// The bytes WideCharToMultiByte may write for one unit; they are thrown away.
inline constexpr int CONVERSION_SCRATCH_CB = 15;

// The value of a unit of either width, from 0 up.
template <typename T> unsigned UnitValue(T unit) {
    return static_cast<std::make_unsigned_t<T>>(unit);
}

// The texts the scans write, one for each rule.
enum EscapeText : unsigned char {
    TEXT_NONE,          // a unit without a rule of its own: copied as it is
    TEXT_AMP,           // "&amp;"
    TEXT_LESS_THAN,     // "&lt;"
    TEXT_GREATER_THAN,  // "&gt;"
    TEXT_QUOTE,         // the quote text
    TEXT_APOSTROPHE,    // the apostrophe text
    TEXT_NEWLINE,       // the newline text
    TEXT_TAB,           // the tab text
    TEXT_SLASH_SLASH,   // "/&#47;"
    TEXT_SLASH_STAR,    // "&#47;*"
    TEXT_STAR_SLASH,    // "*&#47;"
    TEXT_DOUBLE_HYPHEN, // the double-hyphen text
    TEXT_COUNT
};

// The rules, each written here only: every scan, and the filter that cuts
// the input into pieces, are made from these two tables.
//
// A scan reads the units from left to right. Where a unit and the one after
// it are a pair, both become the pair's text; otherwise a unit below 0x80
// becomes its own text. Every other unit, and every unit below 0x80 without a
// rule, is copied, or (UTF-16 only) written as a numeric character reference.
struct EscapeUnitRule {
    unsigned char unit;
    EscapeText text;
};

inline constexpr EscapeUnitRule kEscapeUnits[] = {
    {0x26, TEXT_AMP},          // &
    {0x3C, TEXT_LESS_THAN},    // <
    {0x3E, TEXT_GREATER_THAN}, // >
    {0x22, TEXT_QUOTE},        // "
    {0x27, TEXT_APOSTROPHE},   // '
    {0x0D, TEXT_NEWLINE},      // a CR without its LF
    {0x0A, TEXT_NEWLINE},      // an LF without its CR
    {0x09, TEXT_TAB},          // tab
};

struct EscapePairRule {
    unsigned char first;
    unsigned char second;
    EscapeText text;
    bool bDoubleSlashOnly; // a pair only while // is switched on
};

inline constexpr EscapePairRule kEscapePairs[] = {
    {0x0D, 0x0A, TEXT_NEWLINE, false},       // CR LF
    {0x2F, 0x2A, TEXT_SLASH_STAR, false},    // /*
    {0x2F, 0x2F, TEXT_SLASH_SLASH, true},    // //
    {0x2A, 0x2F, TEXT_STAR_SLASH, false},    // */
    {0x2D, 0x2D, TEXT_DOUBLE_HYPHEN, false}, // --
};

inline constexpr int kEscapePairCount = static_cast<int>(std::size(kEscapePairs));

// The two tables by unit below 0x80: the text of its own rule, the pairs it
// starts (bit i for kEscapePairs[i]), and whether it is either.
struct EscapeUnitTable {
    EscapeText aText[0x80];
    unsigned char aPairs[0x80];
    bool abCandidate[0x80];
};

constexpr EscapeUnitTable MakeEscapeUnitTable() {
    EscapeUnitTable t{};
    for (const EscapeUnitRule& rule : kEscapeUnits) {
        t.aText[rule.unit] = rule.text;
        t.abCandidate[rule.unit] = true;
    }
    for (int i = 0; i < kEscapePairCount; ++i) {
        t.aPairs[kEscapePairs[i].first] |= static_cast<unsigned char>(1u << i);
        t.abCandidate[kEscapePairs[i].first] = true;
    }
    return t;
}

inline constexpr EscapeUnitTable kEscapeUnitTable = MakeEscapeUnitTable();
static_assert(kEscapePairCount <= 8, "EscapeUnitTable::aPairs has a bit for each pair");

// Whether the unit c is one the rules name: it has a text of its own or
// starts a pair.
constexpr bool IsEscapeCandidate(unsigned c) {
    return c < 0x80 && kEscapeUnitTable.abCandidate[c];
}

// Whether the unit c starts any pair.
constexpr bool StartsEscapePair(unsigned c) {
    return c < 0x80 && kEscapeUnitTable.aPairs[c] != 0;
}

// The pair that c d are, as an index into kEscapePairs, or -1.
constexpr int FindEscapePair(unsigned c, unsigned d, int bDoubleSlash) {
    if (c >= 0x80)
        return -1;
    for (unsigned pairs = kEscapeUnitTable.aPairs[c]; pairs != 0; pairs &= pairs - 1) {
        const int i = std::countr_zero(pairs);
        if (kEscapePairs[i].second == d && (bDoubleSlash || !kEscapePairs[i].bDoubleSlashOnly))
            return i;
    }
    return -1;
}

// How many of the n units at p (the scan starting at p[0]) may join a unit
// after them into a pair: 1 when the last unit starts a pair where the scan
// reaches it, else 0. The scan reaches the first unit of the trailing run of
// pair starters exactly (the unit before it starts no pair, so it is taken
// alone or ends a pair), and goes through the run pair by pair from there.
template <typename T> std::size_t PairStartsAtEnd(const T* p, std::size_t n, int bDoubleSlash) {
    if (n == 0 || !StartsEscapePair(UnitValue(p[n - 1])))
        return 0;
    std::size_t i = n - 1;
    while (i > 0 && StartsEscapePair(UnitValue(p[i - 1])))
        --i;
    while (i + 1 < n)
        i += FindEscapePair(UnitValue(p[i]), UnitValue(p[i + 1]), bDoubleSlash) >= 0 ? 2 : 1;
    return i == n - 1 ? 1 : 0;
}

// A replacement text of the unit type T and its length.
template <typename T> struct ReplacementText {
    const T* pText;
    int cch;
};

// Everything one scan appends, in the unit type of the text: the texts by
// EscapeText (none for TEXT_NONE), and whether // is a pair.
template <typename T> struct ScanTexts {
    ReplacementText<T> aText[TEXT_COUNT];
    int bDoubleSlash;
};

// What the code page said of each unit value so far: the system's own
// answers, remembered (a call that failed is not).
inline constexpr int UNIT_NOT_ASKED = 0;
inline constexpr int UNIT_REPRESENTABLE = 1;
inline constexpr int UNIT_UNREPRESENTABLE = 2;
struct UnitCache {
    UINT uCodePage; // the code page asked
    unsigned char aAnswer[0x10000];
};

// Empties *pCache for the code page uCodePage.
void ResetUnitCache(UnitCache* pCache, UINT uCodePage);

// The numeric-reference mode of one UTF-16 conversion; both flags 0 for 8-bit
// text.
struct CharRefMode {
    int bEscapeNonAscii;        // every unit from 0x80 up
    int bEscapeUnrepresentable; // every unit the code page uCodePage lacks
    UINT uCodePage;             // the code page asked; CP_ACP for the ANSI code page
    int bNoErrorBox;            // an unpaired surrogate stops the scan without the box
    // The answers of uCodePage kept across scans (a stream's pieces), or
    // null: the Fast scanners then ask afresh in each call.
    UnitCache* pAnswers;
};

// The texts of one scan in both widths, made from a replacement set.
struct ScanTextSet {
    ScanTexts<CHAR> a;
    ScanTexts<WCHAR> w;
    // The set's texts widened for w: quote, apostrophe, newline, tab, double
    // hyphen.
    WCHAR aszWide[5][REPLACEMENT_CCH];
};

// Fills *pTexts with the texts the escapers scan with under the settings
// *pSet (*pTexts must stay where it is while they are used).
void FillScanTextSet(ScanTextSet* pTexts, const ReplacementSet* pSet);

// Escapes the units from p up to pEnd (which points at the terminator) and
// appends the result at *ppOut, terminated; *ppOut is left at the terminator.
// The output must have room for 16 units per input unit and the terminator.
// Returns FALSE when an unpaired surrogate stopped the scan, after the error
// box unless the mode says bNoErrorBox; the output then ends before the
// offending unit.
//
// The Ref scanners look at one unit at a time and copy runs whole: they are
// the plain statement of the rules. The Fast scanners give the same output,
// byte for byte, and the same boxes: they find the next unit any rule could
// touch with vector compares, copy everything before it with wide stores,
// write references without a formatter, and ask the ANSI code page about each
// unit value at most once per call.
BOOL ScanTextRefA(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts, CHAR** ppOut);
BOOL ScanTextRefW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                  const CharRefMode* pMode, WCHAR** ppOut);
BOOL ScanTextFastW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                   const CharRefMode* pMode, WCHAR** ppOut);
// The tables of one 8-bit fast scan (escape/scan.h), made once from its
// texts for any number of scans: FillAsciiRulesA fills them from *pTexts
// (which must stay where it is while they are used) for an output whose units
// after the terminator are scratch, which the scan may write over (within
// the room of 16 units per input unit); a pair's text may then be one unit,
// such as a newline text of LF alone. FALSE when the fast scan cannot take
// the texts (ScanTextRefA then can). ScanRulesFastA escapes the units from
// p up to pEnd as the Fast scanners do, with those tables.
template <typename T> struct AsciiRules;
BOOL FillAsciiRulesA(AsciiRules<CHAR>* pRules, const ScanTexts<CHAR>* pTexts);
void ScanRulesFastA(const CHAR* p, const CHAR* pEnd, const AsciiRules<CHAR>* pRules, CHAR** ppOut);
// The scan of UTF-8 text into UTF-8 under a reference mode: what ScanTextRefW
// gives for the text's UTF-16 form, in UTF-8, references in ASCII, with one
// difference: a character above U+FFFF becomes a reference unless the code
// page represents both of its units. Both flags of the mode 0: the text is
// only checked and copied. Returns FALSE at the first bytes that are not
// UTF-8 (an overlong form, an encoded surrogate, a value past U+10FFFF, a
// stray or cut-off sequence, as DecodeUtf8 reads them), the output then
// terminated before them and *ppStop at them. Same output room as above.
BOOL ScanUtf8TextRef(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts,
                     const CharRefMode* pMode, CHAR** ppOut, const CHAR** ppStop);
BOOL ScanUtf8TextFast(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts,
                      const CharRefMode* pMode, CHAR** ppOut, const CHAR** ppStop);
// The 8-bit Fast scan of psz up to its terminator, which it finds a stretch
// at a time just ahead of the scan, so that the text is read from memory
// once.
BOOL ScanTerminatedFastA(const CHAR* psz, const ScanTexts<CHAR>* pTexts, CHAR** ppOut);
// ScanTextFastW up to the terminator of psz, found the same way.
BOOL ScanTerminatedFastW(const WCHAR* psz, const ScanTexts<WCHAR>* pTexts, const CharRefMode* pMode,
                         WCHAR** ppOut);

// The reference escapers: EscapeTextA and EscapeTextW with every step the
// same (settings, banner, boxes, debug line) but the scan done by the Ref
// scanners and the length measured with lstrlenA/lstrlenW.
BOOL EscapeTextRefA(LPCSTR pszIn, LPSTR pszOut);
BOOL EscapeTextRefW(LPCWSTR pszIn, LPWSTR pszOut);

// Whether the code page uCodePage needs its default character for the unit u
// alone. *pbAnswered (when not null) says whether the system answered; when
// it did not, the unit counts as representable. (Inline: the fast scans ask
// it once for each unit value, and the call itself is most of the cost.)
inline int IsUnrepresentable(WCHAR u, UINT uCodePage, BOOL* pbAnswered) {
    CHAR aScratch[CONVERSION_SCRATCH_CB];
    BOOL bUsedDefault = FALSE;
    const int cb = WideCharToMultiByte(uCodePage, WC_NO_BEST_FIT_CHARS, &u, 1, aScratch,
                                       CONVERSION_SCRATCH_CB, NULL, &bUsedDefault);
    if (pbAnswered)
        *pbAnswered = cb > 0;
    return bUsedDefault != FALSE;
}

// Which vector width the Fast scanners use: 0 portable, 1 SSE2, 2 AVX2.
// Chosen once from the processor; tests and benchmarks may force a narrower
// one (a wider one than the processor has is ignored).
int FastScanLevel();
void SetFastScanLevel(int nLevel);

// Shows the box that ends a conversion on an unpaired surrogate.
void ShowUnpairedSurrogateError();
