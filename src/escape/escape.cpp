// The markup escapers: one scan over 8-bit or UTF-16 units, with the numeric
// character references of the UTF-16 variant.
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

// A fixed replacement text in both widths.
struct FixedText {
    LPCSTR pszA;
    LPCWSTR pszW;
    // Length in units without the terminator. One count serves both widths because the texts are
    // plain ASCII, one unit per character.
    int cch;
};

// Takes a string literal only: sizeof counts the terminator, so "&amp;" gives 6 - 1 = 5. A pointer
// would give the pointer's size instead.
#define FIXED_TEXT(s)                                                                              \
    { s, WTEXT(s), static_cast<int>(sizeof(s) - 1) }

const FixedText kAmp = FIXED_TEXT("&amp;");
const FixedText kLessThan = FIXED_TEXT("&lt;");
const FixedText kGreaterThan = FIXED_TEXT("&gt;");
// The first slash stays and only the second becomes a reference, which is enough to break up the
// pair.
const FixedText kSlashSlash = FIXED_TEXT("/&#47;");
const FixedText kSlashStar = FIXED_TEXT("&#47;*");
const FixedText kStarSlash = FIXED_TEXT("*&#47;");

template <typename T> ReplacementText<T> FromFixed(const FixedText& fixed) {
    // The branch must be resolved at compile time, since the pointer of the other width would not
    // convert to ReplacementText<T>.
    if constexpr (std::is_same_v<T, CHAR>)
        return {fixed.pszA, fixed.cch};
    else
        return {fixed.pszW, fixed.cch};
}

// Measures the text up to its terminator and keeps the pointer, not a copy, so pszText must
// outlive the result. An empty text gives cch 0, which the fast scanners refuse, leaving the work
// to the reference scan.
template <typename T> ReplacementText<T> FromSet(const T* pszText) {
    int cch = 0;
    while (pszText[cch])
        ++cch;
    return {pszText, cch};
}

// The texts of a replacement set, in the order of ScanTextSet::aszWide.
enum SetText { SET_QUOTE, SET_APOSTROPHE, SET_NEWLINE, SET_TAB, SET_DOUBLE_HYPHEN, SET_COUNT };

template <typename T>
void FillScanTexts(ScanTexts<T>* pTexts, const T* const apszSet[SET_COUNT], int bDoubleSlash) {
    pTexts->aText[TEXT_NONE] = {nullptr, 0};
    pTexts->aText[TEXT_AMP] = FromFixed<T>(kAmp);
    pTexts->aText[TEXT_LESS_THAN] = FromFixed<T>(kLessThan);
    pTexts->aText[TEXT_GREATER_THAN] = FromFixed<T>(kGreaterThan);
    pTexts->aText[TEXT_QUOTE] = FromSet(apszSet[SET_QUOTE]);
    pTexts->aText[TEXT_APOSTROPHE] = FromSet(apszSet[SET_APOSTROPHE]);
    pTexts->aText[TEXT_NEWLINE] = FromSet(apszSet[SET_NEWLINE]);
    pTexts->aText[TEXT_TAB] = FromSet(apszSet[SET_TAB]);
    pTexts->aText[TEXT_SLASH_SLASH] = FromFixed<T>(kSlashSlash);
    pTexts->aText[TEXT_SLASH_STAR] = FromFixed<T>(kSlashStar);
    pTexts->aText[TEXT_STAR_SLASH] = FromFixed<T>(kStarSlash);
    pTexts->aText[TEXT_DOUBLE_HYPHEN] = FromSet(apszSet[SET_DOUBLE_HYPHEN]);
    pTexts->bDoubleSlash = bDoubleSlash;
}

// Widens byte by byte, terminator included, without asking a code page. The cast through unsigned
// char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The caller provides room for
// the whole text.
void WidenText(WCHAR* pszWide, const char* pszText) {
    while ((*pszWide++ = static_cast<WCHAR>(static_cast<unsigned char>(*pszText++))) != 0) {
    }
}

} // namespace

void ShowUnpairedSurrogateError() {
    MessageBoxW(NULL, WTEXT("ERROR: An unpaired surrogate is encountered."), PROGRAM_TITLE_W,
                MB_ICONINFORMATION);
}

// The 8-bit texts point into *pSet and the wide ones into pTexts->aszWide. Both objects must
// therefore stay alive and in place during the scan, and a plain copy of *pTexts would still point
// into the original.
void FillScanTextSet(ScanTextSet* pTexts, const ReplacementSet* pSet) {
    static_assert(std::extent_v<decltype(ScanTextSet::aszWide)> == SET_COUNT);
    const char* const apszSet[SET_COUNT] = {pSet->szQuote, pSet->szApostrophe, pSet->szNewline,
                                            pSet->szTab, pSet->szDoubleHyphen};
    const WCHAR* apszWide[SET_COUNT];
    for (int i = 0; i < SET_COUNT; ++i) {
        WidenText(pTexts->aszWide[i], apszSet[i]);
        apszWide[i] = pTexts->aszWide[i];
    }
    FillScanTexts<CHAR>(&pTexts->a, apszSet, pSet->bDoubleSlash);
    FillScanTexts<WCHAR>(&pTexts->w, apszWide, pSet->bDoubleSlash);
}

int FormatCharRef(WCHAR u, WCHAR v, LPWSTR* ppEnd) {
    const unsigned cu = UnitValue(u);
    const unsigned cv = UnitValue(v);
    WCHAR szRef[CHAR_REF_CCH];
    int cch;
    int cConsumed;
    // A low surrogate in first position has no high one before it, so it is unpaired.
    if (cu >= 0xDC00 && cu <= 0xDFFF)
        return 0;
    if (cu >= 0xD800 && cu <= 0xDBFF) {
        if (cv < 0xDC00 || cv > 0xDFFF)
            return 0;
        // The constant folds both surrogate bases and the 0x10000 offset into one subtraction. For
        // D83D DE00: 0xD83D - 0xD7F7 = 0x46, times 1024 is 0x11800, plus 0xDE00 is 0x1F600,
        // written as "&#x01f600;".
        cch = wsprintfW(szRef, WTEXT("&#x%06x;"), ((cu - 0xD7F7) * 1024) + cv);
        cConsumed = 2;
    } else {
        cch = wsprintfW(szRef, WTEXT("&#x%04x;"), cu);
        cConsumed = 1;
    }
    std::memcpy(*ppEnd, szRef, static_cast<std::size_t>(cch) * sizeof(WCHAR));
    *ppEnd += cch;
    **ppEnd = 0;
    return cConsumed;
}

namespace {

// The mode SetCharRefs chose for the process.
CharRefs g_charRefs = CHAR_REFS_FROM_KEY;

// The names of the modes a command line gives, in the order of CharRefs.
const LPCSTR kCharRefNames[] = {"none", "non-ascii", "unrepresentable"};
static_assert(std::size(kCharRefNames) == CHAR_REFS_FROM_KEY, "a name for each mode but the key");

// The replacement set of one conversion: the defaults, changed by the
// settings file (which sets bSilent too).
void ReadReplacementSet(ReplacementSet* pSet) {
    FillDefaultReplacementSet(pSet);
    // The double-hyphen text is not passed, so it keeps its default whatever the settings file
    // says.
    ReadSettingsFile(pSet->szQuote, pSet->szApostrophe, pSet->szNewline, pSet->szTab,
                     &pSet->bDoubleSlash, &bSilent);
}

BOOL EscapeTextWithA(LPCSTR pszIn, LPSTR pszOut, BOOL bReference) {
    if (!pszIn || !pszOut)
        return FALSE;
    // Clearing the output first makes empty input yield an empty string. It also means pszIn and
    // pszOut must not be the same buffer, or the input would be lost here.
    pszOut[0] = 0;
    if (lstrcmpA(pszIn, "v") == 0) {
        CHAR szBanner[VERSION_BANNER_CCH];
        FormatVersionBannerA(szBanner);
        lstrcpyA(pszOut, szBanner);
        return TRUE;
    }

    ReplacementSet set;
    // Read before the test for empty input, so bSilent is updated even when there is nothing to
    // convert.
    ReadReplacementSet(&set);

    if (pszIn[0] == 0)
        return TRUE;
    ScanTextSet texts;
    FillScanTextSet(&texts, &set);
    LPSTR pEnd = pszOut;
    // The reference scan needs the end of the text up front, while the fast one finds the
    // terminator as it goes.
    if (bReference)
        return ScanTextRefA(pszIn, pszIn + lstrlenA(pszIn), &texts.a, &pEnd);
    return ScanTerminatedFastA(pszIn, &texts.a, &pEnd);
}

BOOL EscapeTextWithW(LPCWSTR pszIn, LPWSTR pszOut, BOOL bReference) {
    if (!pszIn || !pszOut)
        return FALSE;
    CharRefMode mode = {0, 0, CP_ACP, 0, nullptr};
    // A mode set by SetCharRefs bypasses the key entirely. Otherwise holding the key down wins
    // over its toggled state, so at most one of the two flags is ever set.
    if (g_charRefs != CHAR_REFS_FROM_KEY) {
        mode.bEscapeNonAscii = g_charRefs == CHAR_REFS_NON_ASCII;
        mode.bEscapeUnrepresentable = g_charRefs == CHAR_REFS_UNREPRESENTABLE;
    } else if (GetKeyState(VK_SCROLL) & KEY_STATE_DOWN) {
        mode.bEscapeNonAscii = 1;
    } else {
        mode.bEscapeUnrepresentable = (GetKeyState(VK_SCROLL) & KEY_STATE_TOGGLED) ? 1 : 0;
    }
    // A UTF-8 ANSI code page represents every character (and refuses the
    // test's best-fit flag and default character).
    if (mode.bEscapeUnrepresentable && GetACP() == CP_UTF8)
        mode.bEscapeUnrepresentable = 0;

    pszOut[0] = 0;
    if (lstrcmpW(pszIn, WTEXT("v")) == 0) {
        WCHAR szBanner[VERSION_BANNER_CCH];
        FormatVersionBannerW(szBanner);
        // Unlike the 8-bit variant, this one also shows the banner in a box, before copying it
        // out.
        MessageBoxW(NULL, szBanner, PROGRAM_TITLE_W, MB_ICONINFORMATION);
        lstrcpyW(pszOut, szBanner);
        return TRUE;
    }

    ReplacementSet set;
    ReadReplacementSet(&set);

    // 32 units suffice: 13 for the label, at most 11 for the number, 2 for the line end and the
    // terminator make 27.
    WCHAR szDebug[32];
    wsprintfW(szDebug, WTEXT("bDoubleSlash=%d\r\n"), set.bDoubleSlash);
    OutputDebugStringW(szDebug);
    if (pszIn[0] == 0)
        return TRUE;
    ScanTextSet texts;
    FillScanTextSet(&texts, &set);
    LPWSTR pEnd = pszOut;
    if (bReference)
        return ScanTextRefW(pszIn, pszIn + lstrlenW(pszIn), &texts.w, &mode, &pEnd);
    return ScanTerminatedFastW(pszIn, &texts.w, &mode, &pEnd);
}

} // namespace

void SetCharRefs(CharRefs refs) {
    g_charRefs = refs;
}

BOOL ParseCharRefsA(LPCSTR pszName, CharRefs* pRefs) {
    // The index doubles as the enum value, so kCharRefNames must keep the order of CharRefs:
    // "unrepresentable" matches at 2, which is CHAR_REFS_UNREPRESENTABLE.
    for (int i = 0; i < CHAR_REFS_FROM_KEY; ++i) {
        if (lstrcmpA(pszName, kCharRefNames[i]) == 0) {
            *pRefs = static_cast<CharRefs>(i);
            return TRUE;
        }
    }
    return FALSE;
}

int FormatCharRefNamesA(LPSTR pszOut) {
    pszOut[0] = 0;
    for (int i = 0; i < CHAR_REFS_FROM_KEY; ++i) {
        // The last name is preceded by " or ", the middle one by ", ". The three names and
        // separators come to 34 characters, within CHAR_REF_NAMES_CCH.
        if (i > 0)
            lstrcatA(pszOut, i + 1 == CHAR_REFS_FROM_KEY ? " or " : ", ");
        lstrcatA(pszOut, kCharRefNames[i]);
    }
    return lstrlenA(pszOut);
}

BOOL EscapeTextA(LPCSTR pszIn, LPSTR pszOut) {
    return EscapeTextWithA(pszIn, pszOut, FALSE);
}

BOOL EscapeTextW(LPCWSTR pszIn, LPWSTR pszOut) {
    return EscapeTextWithW(pszIn, pszOut, FALSE);
}

// Shares the banner, settings and null handling with EscapeTextA; only the scan at the end
// differs.
BOOL EscapeTextRefA(LPCSTR pszIn, LPSTR pszOut) {
    return EscapeTextWithA(pszIn, pszOut, TRUE);
}

BOOL EscapeTextRefW(LPCWSTR pszIn, LPWSTR pszOut) {
    return EscapeTextWithW(pszIn, pszOut, TRUE);
}
