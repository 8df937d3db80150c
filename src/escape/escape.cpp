// The markup escapers: one scan over 8-bit or UTF-16 units, with the numeric
// character references of the UTF-16 variant.
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

// The bytes WideCharToMultiByte may write for one unit; they are thrown away.
#define CONVERSION_SCRATCH_CB 15
// One formatted reference, "&#x" six digits ";" and the terminator.
#define CHAR_REF_CCH 11

namespace {

// A fixed replacement text in both widths.
struct FixedText {
    LPCSTR pszA;
    LPCWSTR pszW;
    int cch;
};

#define FIXED_TEXT(s)                                                                              \
    { s, WTEXT(s), static_cast<int>(sizeof(s) - 1) }

const FixedText kAmp = FIXED_TEXT("&amp;");
const FixedText kLessThan = FIXED_TEXT("&lt;");
const FixedText kGreaterThan = FIXED_TEXT("&gt;");
const FixedText kSlashSlash = FIXED_TEXT("/&#47;");
const FixedText kSlashStar = FIXED_TEXT("&#47;*");
const FixedText kStarSlash = FIXED_TEXT("*&#47;");

template <typename T> ReplacementText<T> FromFixed(const FixedText& fixed) {
    if constexpr (std::is_same_v<T, CHAR>)
        return {fixed.pszA, fixed.cch};
    else
        return {fixed.pszW, fixed.cch};
}

template <typename T> ReplacementText<T> FromSet(const T* pszText) {
    int cch = 0;
    while (pszText[cch])
        ++cch;
    return {pszText, cch};
}

template <typename T>
void FillScanTexts(ScanTexts<T>* pTexts, const T* pszQuote, const T* pszApostrophe,
                   const T* pszNewline, const T* pszTab, const T* pszDoubleHyphen,
                   int bDoubleSlash) {
    pTexts->amp = FromFixed<T>(kAmp);
    pTexts->lessThan = FromFixed<T>(kLessThan);
    pTexts->greaterThan = FromFixed<T>(kGreaterThan);
    pTexts->quote = FromSet(pszQuote);
    pTexts->apostrophe = FromSet(pszApostrophe);
    pTexts->newline = FromSet(pszNewline);
    pTexts->slashSlash = FromFixed<T>(kSlashSlash);
    pTexts->slashStar = FromFixed<T>(kSlashStar);
    pTexts->starSlash = FromFixed<T>(kStarSlash);
    pTexts->tab = FromSet(pszTab);
    pTexts->doubleHyphen = FromSet(pszDoubleHyphen);
    pTexts->bDoubleSlash = bDoubleSlash;
}

template <typename T> T* AppendUnits(T* pEnd, const T* pUnits, std::ptrdiff_t cUnits) {
    if (cUnits > 0)
        std::memcpy(pEnd, pUnits, static_cast<std::size_t>(cUnits) * sizeof(T));
    return pEnd + cUnits;
}

// Whether the code page needs its default character for the unit alone.
int IsUnrepresentable(WCHAR u, UINT uCodePage) {
    CHAR aScratch[CONVERSION_SCRATCH_CB];
    BOOL bUsedDefault = FALSE;
    WideCharToMultiByte(uCodePage, WC_NO_BEST_FIT_CHARS, &u, 1, aScratch, CONVERSION_SCRATCH_CB,
                        NULL, &bUsedDefault);
    return bUsedDefault != FALSE;
}

// Whether a unit that reached the last rule is written as a reference.
int WantsCharRef(WCHAR u, const CharRefMode* pMode) {
    if (pMode->bEscapeUnrepresentable)
        return IsUnrepresentable(u, pMode->uCodePage);
    return pMode->bEscapeNonAscii && UnitValue(u) >= 0x80;
}

// The reference scan (see ScanTextRefA): units that no rule changes are
// gathered into runs and copied whole.
template <typename T>
BOOL ScanText(const T* p, const T* pEnd, const ScanTexts<T>* pTexts, const CharRefMode* pMode,
              T** ppOut) {
    T* pOut = *ppOut;
    const T* pRun = p; // the first unit not yet copied
    while (p < pEnd) {
        const unsigned c = UnitValue(p[0]);
        const unsigned d = UnitValue(p[1]); // the terminator after the last unit
        const ReplacementText<T>* pText = nullptr;
        int cConsumed = 1;
        switch (c < 0x80 ? kEscapeRows.aRow[c] : ROW_PLAIN) {
        case ROW_AMP:
            pText = &pTexts->amp;
            break;
        case ROW_LT:
            pText = &pTexts->lessThan;
            break;
        case ROW_GT:
            pText = &pTexts->greaterThan;
            break;
        case ROW_QUOTE:
            pText = &pTexts->quote;
            break;
        case ROW_APOS:
            pText = &pTexts->apostrophe;
            break;
        case ROW_CR:
            pText = &pTexts->newline;
            if (d == 0x0A)
                cConsumed = 2;
            break;
        case ROW_LF:
            pText = &pTexts->newline;
            break;
        case ROW_SLASH:
            if (pTexts->bDoubleSlash && d == 0x2F) {
                pText = &pTexts->slashSlash;
                cConsumed = 2;
            } else if (d == 0x2A) {
                pText = &pTexts->slashStar;
                cConsumed = 2;
            }
            break;
        case ROW_STAR:
            if (d == 0x2F) {
                pText = &pTexts->starSlash;
                cConsumed = 2;
            }
            break;
        case ROW_TAB:
            pText = &pTexts->tab;
            break;
        case ROW_HYPHEN:
            if (d == 0x2D) {
                pText = &pTexts->doubleHyphen;
                cConsumed = 2;
            }
            break;
        default:
            break;
        }
        if (pText) {
            pOut = AppendUnits(pOut, pRun, p - pRun);
            pOut = AppendUnits(pOut, pText->pText, pText->cch);
            p += cConsumed;
            pRun = p;
            continue;
        }
        if constexpr (std::is_same_v<T, WCHAR>) {
            if (WantsCharRef(p[0], pMode)) {
                pOut = AppendUnits(pOut, pRun, p - pRun);
                cConsumed = FormatCharRef(p[0], p[1], &pOut);
                if (cConsumed == 0) {
                    *pOut = 0;
                    *ppOut = pOut;
                    if (!pMode->bNoErrorBox)
                        ShowUnpairedSurrogateError();
                    return FALSE;
                }
                p += cConsumed;
                pRun = p;
                continue;
            }
        } else {
            (void)pMode;
        }
        ++p; // copied as it is, with the rest of the run
    }
    pOut = AppendUnits(pOut, pRun, p - pRun);
    *pOut = 0;
    *ppOut = pOut;
    return TRUE;
}

void WidenText(WCHAR* pszWide, const char* pszText) {
    while ((*pszWide++ = static_cast<WCHAR>(static_cast<unsigned char>(*pszText++))) != 0) {
    }
}

} // namespace

void ShowUnpairedSurrogateError() {
    MessageBoxW(NULL, WTEXT("ERROR: An unpaired surrogate is encountered."), PROGRAM_TITLE_W,
                MB_ICONINFORMATION);
}

BOOL ScanTextRefA(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts, CHAR** ppOut) {
    const CharRefMode noRefs = {0, 0, CP_ACP, 0};
    return ScanText(p, pEnd, pTexts, &noRefs, ppOut);
}

BOOL ScanTextRefW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                  const CharRefMode* pMode, WCHAR** ppOut) {
    return ScanText(p, pEnd, pTexts, pMode, ppOut);
}

void FillScanTextSet(ScanTextSet* pTexts, const ReplacementSet* pSet) {
    const char* apszSet[5] = {pSet->szQuote, pSet->szApostrophe, pSet->szNewline, pSet->szTab,
                              pSet->szDoubleHyphen};
    for (int i = 0; i < 5; ++i)
        WidenText(pTexts->aszWide[i], apszSet[i]);
    FillScanTexts<CHAR>(&pTexts->a, pSet->szQuote, pSet->szApostrophe, pSet->szNewline, pSet->szTab,
                        pSet->szDoubleHyphen, pSet->bDoubleSlash);
    FillScanTexts<WCHAR>(&pTexts->w, pTexts->aszWide[0], pTexts->aszWide[1], pTexts->aszWide[2],
                         pTexts->aszWide[3], pTexts->aszWide[4], pSet->bDoubleSlash);
}

int FormatCharRef(WCHAR u, WCHAR v, LPWSTR* ppEnd) {
    const unsigned cu = UnitValue(u);
    const unsigned cv = UnitValue(v);
    WCHAR szRef[CHAR_REF_CCH];
    int cch;
    int cConsumed;
    if (cu >= 0xDC00 && cu <= 0xDFFF)
        return 0;
    if (cu >= 0xD800 && cu <= 0xDBFF) {
        if (cv < 0xDC00 || cv > 0xDFFF)
            return 0;
        cch = wsprintfW(szRef, WTEXT("&#x%06x;"), ((cu - 0xD7F7) * 1024) + cv);
        cConsumed = 2;
    } else {
        cch = wsprintfW(szRef, WTEXT("&#x%04x;"), cu);
        cConsumed = 1;
    }
    LPWSTR pEnd = AppendUnits(*ppEnd, szRef, cch);
    *pEnd = 0;
    *ppEnd = pEnd;
    return cConsumed;
}

namespace {

BOOL EscapeTextWithA(LPCSTR pszIn, LPSTR pszOut, BOOL bReference) {
    if (!pszIn || !pszOut)
        return FALSE;
    pszOut[0] = 0;
    if (lstrcmpA(pszIn, "v") == 0) {
        CHAR szBanner[VERSION_BANNER_CCH];
        FormatVersionBannerA(szBanner);
        lstrcpyA(pszOut, szBanner);
        return TRUE;
    }

    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    ReadSettingsFile(set.szQuote, set.szApostrophe, set.szNewline, set.szTab, &set.bDoubleSlash,
                     &bSilent);

    if (pszIn[0] == 0)
        return TRUE;
    ScanTexts<CHAR> texts;
    FillScanTexts<CHAR>(&texts, set.szQuote, set.szApostrophe, set.szNewline, set.szTab,
                        set.szDoubleHyphen, set.bDoubleSlash);
    LPSTR pEnd = pszOut;
    if (bReference)
        return ScanTextRefA(pszIn, pszIn + lstrlenA(pszIn), &texts, &pEnd);
    return ScanTerminatedFastA(pszIn, &texts, &pEnd);
}

BOOL EscapeTextWithW(LPCWSTR pszIn, LPWSTR pszOut, BOOL bReference) {
    if (!pszIn || !pszOut)
        return FALSE;
    CharRefMode mode = {0, 0, CP_ACP, 0};
    if (GetKeyState(VK_SCROLL) & KEY_STATE_DOWN)
        mode.bEscapeNonAscii = 1;
    else
        mode.bEscapeUnrepresentable = (GetKeyState(VK_SCROLL) & KEY_STATE_TOGGLED) ? 1 : 0;
    // A UTF-8 ANSI code page represents every character (and refuses the
    // test's best-fit flag and default character).
    if (mode.bEscapeUnrepresentable && GetACP() == CP_UTF8)
        mode.bEscapeUnrepresentable = 0;

    pszOut[0] = 0;
    if (lstrcmpW(pszIn, WTEXT("v")) == 0) {
        WCHAR szBanner[VERSION_BANNER_CCH];
        FormatVersionBannerW(szBanner);
        MessageBoxW(NULL, szBanner, PROGRAM_TITLE_W, MB_ICONINFORMATION);
        lstrcpyW(pszOut, szBanner);
        return TRUE;
    }

    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    ReadSettingsFile(set.szQuote, set.szApostrophe, set.szNewline, set.szTab, &set.bDoubleSlash,
                     &bSilent);

    WCHAR szDebug[32];
    wsprintfW(szDebug, WTEXT("bDoubleSlash=%d\r\n"), set.bDoubleSlash);
    OutputDebugStringW(szDebug);
    WCHAR szQuote[REPLACEMENT_CCH];
    WCHAR szApostrophe[REPLACEMENT_CCH];
    WCHAR szNewline[REPLACEMENT_CCH];
    WCHAR szTab[REPLACEMENT_CCH];
    WCHAR szDoubleHyphen[REPLACEMENT_CCH];
    WidenText(szQuote, set.szQuote);
    WidenText(szApostrophe, set.szApostrophe);
    WidenText(szNewline, set.szNewline);
    WidenText(szTab, set.szTab);
    WidenText(szDoubleHyphen, set.szDoubleHyphen);

    const int n = bReference ? lstrlenW(pszIn) : TextLengthFastW(pszIn);
    if (n == 0)
        return TRUE;
    ScanTexts<WCHAR> texts;
    FillScanTexts<WCHAR>(&texts, szQuote, szApostrophe, szNewline, szTab, szDoubleHyphen,
                         set.bDoubleSlash);
    LPWSTR pEnd = pszOut;
    if (bReference)
        return ScanTextRefW(pszIn, pszIn + n, &texts, &mode, &pEnd);
    return ScanTextFastW(pszIn, pszIn + n, &texts, &mode, &pEnd);
}

} // namespace

BOOL EscapeTextA(LPCSTR pszIn, LPSTR pszOut) {
    return EscapeTextWithA(pszIn, pszOut, FALSE);
}

BOOL EscapeTextW(LPCWSTR pszIn, LPWSTR pszOut) {
    return EscapeTextWithW(pszIn, pszOut, FALSE);
}

BOOL EscapeTextRefA(LPCSTR pszIn, LPSTR pszOut) {
    return EscapeTextWithA(pszIn, pszOut, TRUE);
}

BOOL EscapeTextRefW(LPCWSTR pszIn, LPWSTR pszOut) {
    return EscapeTextWithW(pszIn, pszOut, TRUE);
}
