// The reference scan: the rules applied one unit at a time, the statement the
// vectorised scans are measured and tested against.
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

template <typename T> T* AppendUnits(T* pEnd, const T* pUnits, std::ptrdiff_t cUnits) {
    if (cUnits > 0)
        std::memcpy(pEnd, pUnits, static_cast<std::size_t>(cUnits) * sizeof(T));
    return pEnd + cUnits;
}

// Whether a unit that reached the last rule is written as a reference.
int WantsCharRef(WCHAR u, const CharRefMode* pMode) {
    if (pMode->bEscapeUnrepresentable)
        return IsUnrepresentable(u, pMode->uCodePage, nullptr);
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
        if (IsEscapeCandidate(c)) {
            // The terminator after the last unit pairs with nothing.
            const int iPair = FindEscapePair(c, UnitValue(p[1]), pTexts->bDoubleSlash);
            const EscapeText text =
                iPair >= 0 ? kEscapePairs[iPair].text : kEscapeUnitTable.aText[c];
            if (text != TEXT_NONE) {
                pOut = AppendUnits(pOut, pRun, p - pRun);
                pOut = AppendUnits(pOut, pTexts->aText[text].pText, pTexts->aText[text].cch);
                p += iPair >= 0 ? 2 : 1;
                pRun = p;
                continue;
            }
        }
        if constexpr (std::is_same_v<T, WCHAR>) {
            if (WantsCharRef(p[0], pMode)) {
                pOut = AppendUnits(pOut, pRun, p - pRun);
                const int cConsumed = FormatCharRef(p[0], p[1], &pOut);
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

} // namespace

BOOL ScanTextRefA(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts, CHAR** ppOut) {
    const CharRefMode noRefs = {0, 0, CP_ACP, 0};
    return ScanText(p, pEnd, pTexts, &noRefs, ppOut);
}

BOOL ScanTextRefW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                  const CharRefMode* pMode, WCHAR** ppOut) {
    return ScanText(p, pEnd, pTexts, pMode, ppOut);
}
