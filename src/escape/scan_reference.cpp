// The reference scan: the rules applied one unit at a time, the statement the
// vectorised scans are measured and tested against.
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "text/utf.h"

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

// Applies the rule of the unit or pair at *pp, if it has one: appends the run
// before it (from *ppRun) and its text at *ppOut, and moves *pp and *ppRun
// past it. Returns whether it had one.
template <typename T>
bool ApplyAsciiRule(const T** pp, const T** ppRun, T** ppOut, const ScanTexts<T>* pTexts) {
    const T* p = *pp;
    const unsigned c = UnitValue(p[0]);
    if (!IsEscapeCandidate(c))
        return false;
    // The terminator after the last unit pairs with nothing.
    const int iPair = FindEscapePair(c, UnitValue(p[1]), pTexts->bDoubleSlash);
    const EscapeText text = iPair >= 0 ? kEscapePairs[iPair].text : kEscapeUnitTable.aText[c];
    if (text == TEXT_NONE)
        return false;
    *ppOut = AppendUnits(*ppOut, *ppRun, p - *ppRun);
    *ppOut = AppendUnits(*ppOut, pTexts->aText[text].pText, pTexts->aText[text].cch);
    *pp = p + (iPair >= 0 ? 2 : 1);
    *ppRun = *pp;
    return true;
}

// The reference scan (see ScanTextRefA): units that no rule changes are
// gathered into runs and copied whole.
template <typename T>
BOOL ScanText(const T* p, const T* pEnd, const ScanTexts<T>* pTexts, const CharRefMode* pMode,
              T** ppOut) {
    T* pOut = *ppOut;
    const T* pRun = p; // the first unit not yet copied
    while (p < pEnd) {
        if (ApplyAsciiRule(&p, &pRun, &pOut, pTexts))
            continue;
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
    const CharRefMode noRefs = {0, 0, CP_ACP, 0, nullptr};
    return ScanText(p, pEnd, pTexts, &noRefs, ppOut);
}

BOOL ScanTextRefW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                  const CharRefMode* pMode, WCHAR** ppOut) {
    return ScanText(p, pEnd, pTexts, pMode, ppOut);
}

BOOL ScanUtf8TextRef(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts,
                     const CharRefMode* pMode, CHAR** ppOut, const CHAR** ppStop) {
    CHAR* pOut = *ppOut;
    const CHAR* pRun = p; // the first byte not yet copied
    while (p < pEnd) {
        if (ApplyAsciiRule(&p, &pRun, &pOut, pTexts))
            continue;
        const unsigned c = UnitValue(p[0]);
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The one sequence the lead byte starts, decoded on its own.
        const std::size_t cbSequence = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        const std::size_t cbLeft = static_cast<std::size_t>(pEnd - p);
        WCHAR aUnits[4];
        std::size_t cbDone, cUnits;
        if (tobrin::DecodeUtf8(p, cbSequence < cbLeft ? cbSequence : cbLeft, aUnits, &cbDone,
                               &cUnits) != tobrin::UTF8_DONE ||
            cbDone != cbSequence) {
            pOut = AppendUnits(pOut, pRun, p - pRun);
            *pOut = 0;
            *ppOut = pOut;
            *ppStop = p;
            return FALSE;
        }
        if (WantsCharRef(aUnits[0], pMode) || (cUnits == 2 && WantsCharRef(aUnits[1], pMode))) {
            pOut = AppendUnits(pOut, pRun, p - pRun);
            WCHAR aRef[CHAR_REF_CCH];
            WCHAR* pRefEnd = aRef;
            FormatCharRef(aUnits[0], cUnits == 2 ? aUnits[1] : WCHAR(0), &pRefEnd);
            for (const WCHAR* q = aRef; q < pRefEnd; ++q)
                *pOut++ = static_cast<CHAR>(UnitValue(*q));
            pRun = p + cbSequence;
        }
        p += cbSequence;
    }
    pOut = AppendUnits(pOut, pRun, p - pRun);
    *pOut = 0;
    *ppOut = pOut;
    return TRUE;
}
