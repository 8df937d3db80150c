// What the escapers share inside src/escape/: the banner's limits, the rule
// table, the texts of one scan, and the two scanners (the plain reference and
// the vectorised one the public escapers use).
#pragma once

#include "platform/platform.h"
#include "settings/settings.h"

#include <type_traits>

// Room for the version banner in units, terminator included: the title, a
// home page address of up to 300 characters, the build stamp and the two line
// breaks fit with room to spare.
#define VERSION_BANNER_CCH 512

// The longest replacement text in units (a tab as sixteen spaces).
#define ESCAPE_TEXT_MAX_CCH 16

// What the scan does with a unit below 0x80. Every other unit, and every
// pair character whose partner does not follow, goes to the last rule: it is
// copied, or (UTF-16 only) written as a numeric character reference.
enum EscapeRow : unsigned char {
    ROW_PLAIN,  // no rule of its own
    ROW_AMP,    // & -> "&amp;"
    ROW_LT,     // < -> "&lt;"
    ROW_GT,     // > -> "&gt;"
    ROW_QUOTE,  // " -> quote text
    ROW_APOS,   // ' -> apostrophe text
    ROW_CR,     // CR LF or a lone CR -> newline text
    ROW_LF,     // a lone LF -> newline text
    ROW_SLASH,  // // (when switched on) -> "/&#47;", /* -> "&#47;*"
    ROW_STAR,   // */ -> "*&#47;"
    ROW_TAB,    // tab -> tab text
    ROW_HYPHEN, // -- -> double-hyphen text
};

struct EscapeRowTable {
    EscapeRow aRow[0x80];
};

constexpr EscapeRowTable MakeEscapeRowTable() {
    EscapeRowTable t{};
    t.aRow[0x26] = ROW_AMP;
    t.aRow[0x3C] = ROW_LT;
    t.aRow[0x3E] = ROW_GT;
    t.aRow[0x22] = ROW_QUOTE;
    t.aRow[0x27] = ROW_APOS;
    t.aRow[0x0D] = ROW_CR;
    t.aRow[0x0A] = ROW_LF;
    t.aRow[0x2F] = ROW_SLASH;
    t.aRow[0x2A] = ROW_STAR;
    t.aRow[0x09] = ROW_TAB;
    t.aRow[0x2D] = ROW_HYPHEN;
    return t;
}

inline constexpr EscapeRowTable kEscapeRows = MakeEscapeRowTable();

// The value of a unit of either width, from 0 up.
template <typename T> unsigned UnitValue(T unit) {
    return static_cast<std::make_unsigned_t<T>>(unit);
}

// A replacement text of the unit type T and its length.
template <typename T> struct ReplacementText {
    const T* pText;
    int cch;
};

// Everything one scan appends, in the unit type of the text.
template <typename T> struct ScanTexts {
    ReplacementText<T> amp, lessThan, greaterThan, quote, apostrophe, newline, slashSlash,
        slashStar, starSlash, tab, doubleHyphen;
    int bDoubleSlash;
};

// The numeric-reference mode of one UTF-16 conversion; both flags 0 for 8-bit
// text.
struct CharRefMode {
    int bEscapeNonAscii;        // every unit from 0x80 up
    int bEscapeUnrepresentable; // every unit the code page uCodePage lacks
    UINT uCodePage;             // the code page asked; CP_ACP for the ANSI code page
    int bNoErrorBox;            // an unpaired surrogate stops the scan without the box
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
BOOL ScanTextFastA(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts, CHAR** ppOut);
BOOL ScanTextFastW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                   const CharRefMode* pMode, WCHAR** ppOut);
// ScanTextFastA up to the terminator of psz, which it finds a stretch at a
// time just ahead of the scan, so that the text is read from memory once.
BOOL ScanTerminatedFastA(const CHAR* psz, const ScanTexts<CHAR>* pTexts, CHAR** ppOut);

// The length of a NUL-terminated UTF-16 text in units: WideTextLength
// (text/scan.h).
int TextLengthFastW(LPCWSTR psz);

// The reference escapers: EscapeTextA and EscapeTextW with every step the
// same (settings, banner, boxes, debug line) but the scan done by the Ref
// scanners and the length measured with lstrlenA/lstrlenW.
BOOL EscapeTextRefA(LPCSTR pszIn, LPSTR pszOut);
BOOL EscapeTextRefW(LPCWSTR pszIn, LPWSTR pszOut);

// Which vector width the Fast scanners use: 0 portable, 1 SSE2, 2 AVX2.
// Chosen once from the processor; tests and benchmarks may force a narrower
// one (a wider one than the processor has is ignored).
int FastScanLevel();
void SetFastScanLevel(int nLevel);

// Shows the box that ends a conversion on an unpaired surrogate.
void ShowUnpairedSurrogateError();
