// The runtime dispatch of the vectorised scans: the instruction set chosen
// once from the processor, the tables of one scan made from its texts, and
// the fast scanners of escape_internal.h over the kernel of that instruction
// set (or the reference, for texts the kernels cannot take).
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "escape/scan.h"
#include "text/scan.h"

#include <cstring>

namespace {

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

// The scans of the instruction set FastScanLevel says.
const ScanKernel* CurrentKernel() {
    const int nLevel = FastScanLevel();
#if defined(TOBRIN_HAVE_AVX2)
    if (nLevel >= 2)
        return &kAvx2Kernel;
#endif
#if defined(TOBRIN_HAVE_SSE2)
    if (nLevel >= 1)
        return &kSse2Kernel;
#endif
    (void)nLevel;
    return &kPortableKernel;
}

// The 64-byte blocks of the 8-bit scan, where the kernel has such a scan.
void ScanBytes64(const ScanKernel* pKernel, FastScan<CHAR>* s) {
    if (pKernel->pfnScanBytes64)
        pKernel->pfnScanBytes64(s);
}

template <typename T>
void PutSlot(AsciiRules<T>* pRules, int iSlot, const ReplacementText<T>& text) {
    std::memset(pRules->aText[iSlot], 0, sizeof(pRules->aText[iSlot]));
    std::memcpy(pRules->aText[iSlot], text.pText, static_cast<std::size_t>(text.cch) * sizeof(T));
    pRules->acch[iSlot] = text.cch;
}

// Fills *pRules from the scan's texts. Returns FALSE when a text is too long
// for its slot or too short for the stores ahead (empty, or, unless the
// output after the terminator is scratch (bScratchAfterEnd, see scan.h), a
// pair's text shorter than the pair).
template <typename T>
BOOL FillAsciiRules(AsciiRules<T>* pRules, const ScanTexts<T>* pTexts, BOOL bScratchAfterEnd) {
    for (unsigned c = 0; c < 0x80; ++c) {
        std::memset(pRules->aText[c], 0, sizeof(pRules->aText[c]));
        pRules->aText[c][0] = static_cast<T>(c);
        pRules->acch[c] = 1;
        for (int i = 0; i < PAIRS_PER_UNIT_MAX; ++i) {
            pRules->aPartner[c][i] = NO_PARTNER;
            pRules->aPairSlot[c][i] = 0;
        }
    }
    std::memset(pRules->aPairKeySlot, 0, sizeof(pRules->aPairKeySlot));
    pRules->bDoubleSlash = pTexts->bDoubleSlash;
    for (const EscapeUnitRule& rule : kEscapeUnits) {
        const ReplacementText<T>& text = pTexts->aText[rule.text];
        if (text.cch < 1 || text.cch > ESCAPE_TEXT_MAX_CCH)
            return FALSE;
        PutSlot(pRules, rule.unit, text);
    }
    int acPairs[0x80] = {};
    for (int i = 0; i < kEscapePairCount; ++i) {
        const EscapePairRule& pair = kEscapePairs[i];
        const ReplacementText<T>& text = pTexts->aText[pair.text];
        const int iSlot = PAIR_SLOT_FIRST + i;
        if (text.cch < (bScratchAfterEnd ? 1 : 2) || text.cch > ESCAPE_TEXT_MAX_CCH)
            return FALSE;
        PutSlot(pRules, iSlot, text);
        pRules->aPairKeySlot[PairKey(pair.first, pair.second)] = static_cast<unsigned char>(iSlot);
        if (pair.bDoubleSlashOnly && !pTexts->bDoubleSlash)
            continue;
        const int iPartner = acPairs[pair.first]++;
        pRules->aPartner[pair.first][iPartner] = pair.second;
        pRules->aPairSlot[pair.first][iPartner] = static_cast<unsigned char>(iSlot);
    }
    return TRUE;
}

// The answers a scan in MODE_UNREPRESENTABLE goes by: those the mode keeps,
// else *pFresh, emptied.
UnitCache* AnswersFor(const CharRefMode* pMode, UnitCache* pFresh) {
    if (pMode->pAnswers)
        return pMode->pAnswers;
    ResetUnitCache(pFresh, pMode->uCodePage);
    return pFresh;
}

// The stretch of text whose end ScanTerminatedFastA and ScanTerminatedFastW
// look for at a time: it stays in the cache until the scan reads it.
constexpr int LENGTH_STRETCH_CB = 32 << 10;

} // namespace

void ResetUnitCache(UnitCache* pCache, UINT uCodePage) {
    std::memset(pCache->aAnswer, UNIT_NOT_ASKED, sizeof(pCache->aAnswer));
    pCache->uCodePage = uCodePage;
}

int AskCodePage(UnitCache* pCache, unsigned u) {
    BOOL bAnswered;
    const int bUnrepresentable =
        IsUnrepresentable(static_cast<WCHAR>(u), pCache->uCodePage, &bAnswered);
    // A failed call is not remembered.
    if (bAnswered)
        pCache->aAnswer[u] = bUnrepresentable ? UNIT_UNREPRESENTABLE : UNIT_REPRESENTABLE;
    return bUnrepresentable;
}

int FastScanLevel() {
    if (g_nScanLevel < 0)
        g_nScanLevel = DetectScanLevel();
    return g_nScanLevel;
}

void SetFastScanLevel(int nLevel) {
    const int nBest = DetectScanLevel();
    g_nScanLevel = nLevel < 0 ? 0 : (nLevel > nBest ? nBest : nLevel);
}

BOOL FillAsciiRulesA(AsciiRules<CHAR>* pRules, const ScanTexts<CHAR>* pTexts) {
    return FillAsciiRules(pRules, pTexts, TRUE);
}

void ScanRulesFastA(const CHAR* p, const CHAR* pEnd, const AsciiRules<CHAR>* pRules, CHAR** ppOut) {
    const ScanKernel* pKernel = CurrentKernel();
    FastScan<CHAR> s = {p, pEnd, *ppOut, *ppOut + 16 * (pEnd - p) + 1, pRules, nullptr};
    ScanBytes64(pKernel, &s);
    pKernel->pfnScanA(&s);
    *ppOut = s.pOut;
}

BOOL ScanTerminatedFastA(const CHAR* psz, const ScanTexts<CHAR>* pTexts, CHAR** ppOut) {
    AsciiRules<CHAR> rules;
    if (!FillAsciiRules(&rules, pTexts, FALSE))
        return ScanTextRefA(psz, psz + std::strlen(psz), pTexts, ppOut);
    const ScanKernel* pKernel = CurrentKernel();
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
        ScanBytes64(pKernel, &s);
    }
    s.pLimit = s.pOut + 16 * (s.pEnd - s.p) + 1;
    ScanBytes64(pKernel, &s);
    const BOOL bDone = pKernel->pfnScanA(&s);
    *ppOut = s.pOut;
    return bDone;
}

namespace {

// A UTF-16 scan of a kernel.
using ScanW = BOOL (*)(FastScan<WCHAR>* s);

// The kernel's UTF-16 scan for the reference mode *pMode; in the mode that
// asks the code page, s->pCache is set to the answers the mode keeps, else
// to *pCache, emptied.
ScanW ScanForModeW(const ScanKernel* pKernel, const CharRefMode* pMode, UnitCache* pCache,
                   FastScan<WCHAR>* s) {
    if (pMode->bEscapeUnrepresentable) {
        s->pCache = AnswersFor(pMode, pCache);
        return pKernel->apfnScanW[MODE_UNREPRESENTABLE];
    }
    return pKernel->apfnScanW[pMode->bEscapeNonAscii ? MODE_NON_ASCII : MODE_PLAIN];
}

} // namespace

BOOL ScanTextFastW(const WCHAR* p, const WCHAR* pEnd, const ScanTexts<WCHAR>* pTexts,
                   const CharRefMode* pMode, WCHAR** ppOut) {
    AsciiRules<WCHAR> rules;
    if (!FillAsciiRules(&rules, pTexts, FALSE))
        return ScanTextRefW(p, pEnd, pTexts, pMode, ppOut);
    const ScanKernel* pKernel = CurrentKernel();
    FastScan<WCHAR> s = {p, pEnd, *ppOut, *ppOut + 16 * (pEnd - p) + 1, &rules, nullptr};
    UnitCache cache;
    const BOOL bDone = ScanForModeW(pKernel, pMode, &cache, &s)(&s);
    *ppOut = s.pOut;
    if (!bDone && !pMode->bNoErrorBox)
        ShowUnpairedSurrogateError();
    return bDone;
}

BOOL ScanTerminatedFastW(const WCHAR* psz, const ScanTexts<WCHAR>* pTexts, const CharRefMode* pMode,
                         WCHAR** ppOut) {
    AsciiRules<WCHAR> rules;
    if (!FillAsciiRules(&rules, pTexts, FALSE))
        return ScanTextRefW(psz, psz + tobrin::WideTextLength(psz), pTexts, pMode, ppOut);
    const ScanKernel* pKernel = CurrentKernel();
    FastScan<WCHAR> s = {psz, psz, *ppOut, nullptr, &rules, nullptr};
    UnitCache cache;
    const ScanW pfnScan = ScanForModeW(pKernel, pMode, &cache, &s);
    // The units before pKnown hold no terminator. Each stretch is scanned up
    // to a margin short of it: a rule looks a unit past where it starts, and
    // the output's room, counted from what is known, keeps ahead of the
    // stores.
    constexpr std::size_t kStretch = LENGTH_STRETCH_CB / sizeof(WCHAR);
    constexpr std::ptrdiff_t kMargin = 64;
    const WCHAR* pKnown = psz;
    BOOL bDone = TRUE;
    for (;;) {
        const std::size_t cch = tobrin::WideTextLengthWithin(pKnown, kStretch);
        if (cch < kStretch) {
            s.pEnd = pKnown + cch;
            break;
        }
        pKnown += kStretch;
        s.pEnd = pKnown - kMargin;
        s.pLimit = s.pOut + 16 * (pKnown - s.p) + 1;
        if (s.p < s.pEnd && !(bDone = pfnScan(&s)))
            break;
    }
    if (bDone) {
        s.pLimit = s.pOut + 16 * (s.pEnd - s.p) + 1;
        bDone = pfnScan(&s);
    }
    *ppOut = s.pOut;
    if (!bDone && !pMode->bNoErrorBox)
        ShowUnpairedSurrogateError();
    return bDone;
}

BOOL ScanUtf8TextFast(const CHAR* p, const CHAR* pEnd, const ScanTexts<CHAR>* pTexts,
                      const CharRefMode* pMode, CHAR** ppOut, const CHAR** ppStop) {
    AsciiRules<CHAR> rules;
    if (!FillAsciiRules(&rules, pTexts, FALSE))
        return ScanUtf8TextRef(p, pEnd, pTexts, pMode, ppOut, ppStop);
    const ScanKernel* pKernel = CurrentKernel();
    FastScan<CHAR> s = {p, pEnd, *ppOut, *ppOut + 16 * (pEnd - p) + 1, &rules, nullptr};
    BOOL bDone;
    if (pMode->bEscapeUnrepresentable) {
        UnitCache fresh;
        s.pCache = AnswersFor(pMode, &fresh);
        bDone = pKernel->apfnScanUtf8[MODE_UNREPRESENTABLE](&s);
    } else if (pMode->bEscapeNonAscii) {
        bDone = pKernel->apfnScanUtf8[MODE_NON_ASCII](&s);
    } else {
        bDone = pKernel->apfnScanUtf8[MODE_PLAIN](&s);
    }
    *ppOut = s.pOut;
    if (!bDone)
        *ppStop = s.p;
    return bDone;
}
