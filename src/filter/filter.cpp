// The stream conversion: pieces of input through the escapers' fast scanners.

#include "filter/filter.h"

#include "escape/scan.h"
#include "text/utf.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Units held back at most between two pieces of UTF-16 work, and bytes of
// input (an incomplete UTF-8 sequence has at most three).
constexpr int HELD_UNITS_MAX = 1;
constexpr int HELD_BYTES_MAX = 3;
// The scans' output room per input unit, and what their wide stores may
// reach past it.
constexpr int OUTPUT_PER_UNIT = 16;
constexpr int STORE_SLACK_UNITS = 64;

// How many of the n units at p (p[0] starting a rule, as the scan meets it)
// to keep for the next piece: 1 when the last may join what follows (a unit
// that starts a pair where the scan would reach it, or a high surrogate),
// else 0.
template <typename T> std::size_t UnitsToHold(const T* p, std::size_t n, int bDoubleSlash) {
    if (sizeof(T) > 1 && n > 0 && tobrin::IsHighSurrogate(UnitValue(p[n - 1])))
        return 1;
    return PairStartsAtEnd(p, n, bDoubleSlash);
}

// How many of the n bytes at p to keep for the next piece: the start of a
// UTF-8 sequence that the end cuts short (its lead byte and the continuation
// bytes after it, fewer than the lead byte says), else 0. Bytes that will
// turn out not to be UTF-8 are kept too: the next piece or the end stops at
// the same offset.
std::size_t Utf8BytesToHold(const char* p, std::size_t n) {
    for (std::size_t k = 1; k <= HELD_BYTES_MAX && k <= n; ++k) {
        const unsigned b = static_cast<unsigned char>(p[n - k]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b < 0xC0)
            return 0;
        const std::size_t cbSequence = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return cbSequence > k ? k : 0;
    }
    return 0;
}

// The first CR from p on, or pEnd.
CHAR* FindCr(CHAR* p, CHAR* pEnd) {
    void* pCr = std::memchr(p, 0x0D, static_cast<std::size_t>(pEnd - p));
    return pCr ? static_cast<CHAR*>(pCr) : pEnd;
}

WCHAR* FindCr(WCHAR* p, WCHAR* pEnd) {
    return std::find(p, pEnd, static_cast<WCHAR>(0x0D));
}

// Removes the CR of each CR LF from the n units at p; returns how many are
// left.
template <typename T> std::size_t CrLfToLf(T* p, std::size_t n) {
    T* pEnd = p + n;
    T* pCr = FindCr(p, pEnd);
    if (pCr == pEnd)
        return n;
    T* pOut = pCr;
    for (T* q = pCr; q < pEnd;) {
        T* pNext = FindCr(q + 1, pEnd);
        // Keeps q's CR unless an LF follows it, and the units up to pNext.
        if (q + 1 < pEnd && UnitValue(q[1]) == 0x0A)
            ++q;
        std::memmove(pOut, q, static_cast<std::size_t>(pNext - q) * sizeof(T));
        pOut += pNext - q;
        q = pNext;
    }
    return static_cast<std::size_t>(pOut - p);
}

// The n units of UTF-16LE bytes at p, into pOut.
void UnitsFromLittleEndian(const char* p, std::size_t n, WCHAR* pOut) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(pOut, p, n * sizeof(WCHAR));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            pOut[i] = static_cast<WCHAR>(static_cast<unsigned char>(p[2 * i]) |
                                         (static_cast<unsigned char>(p[2 * i + 1]) << 8));
    }
}

// The n units at p as UTF-16LE bytes, into pOut.
void UnitsToLittleEndian(const WCHAR* p, std::size_t n, unsigned char* pOut) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(pOut, p, n * sizeof(WCHAR));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            pOut[2 * i] = static_cast<unsigned char>(UnitValue(p[i]) & 0xFF);
            pOut[2 * i + 1] = static_cast<unsigned char>(UnitValue(p[i]) >> 8);
        }
    }
}

} // namespace

void FillDefaultFilterOptions(FilterOptions* pOptions) {
    pOptions->refs = FILTER_REFS_NONE;
    pOptions->uCodePage = 1252;
    pOptions->inputEncoding = FILTER_UTF8;
    pOptions->outputEncoding = FILTER_UTF8;
    pOptions->bCrLf = 0;
    FillDefaultReplacementSet(&pOptions->set);
    pOptions->cbPiece = FILTER_PIECE_CB;
}

FilterConverter::FilterConverter(const FilterOptions& options, FilterWriteProc pfnWrite,
                                 void* pContext)
    : m_options(options), m_pfnWrite(pfnWrite), m_pContext(pContext) {
    if (m_options.cbPiece < 1)
        m_options.cbPiece = 1;
    const bool bPlain = m_options.refs == FILTER_REFS_NONE &&
                        m_options.inputEncoding == FILTER_UTF8 &&
                        m_options.outputEncoding == FILTER_UTF8;
    // The scan texts point into the converter's own set, which the 8-bit path
    // changes.
    ReplacementSet& set = m_options.set;
    if (bPlain && !m_options.bCrLf) {
        // The 8-bit scan writes the newline text with LF where it has CR LF,
        // rather than taking the CRs out of its output: the same bytes, as
        // the input's CRs and LFs all become newline texts and no other text
        // holds a CR.
        const std::size_t cch = CrLfToLf(set.szNewline, std::strlen(set.szNewline));
        set.szNewline[cch] = 0;
    }
    FillScanTextSet(&m_texts, &set);
    m_mode.bEscapeNonAscii = m_options.refs == FILTER_REFS_NON_ASCII;
    // A UTF-8 code page represents every character (and refuses the test's
    // best-fit flag and default character).
    m_mode.bEscapeUnrepresentable =
        m_options.refs == FILTER_REFS_UNREPRESENTABLE && m_options.uCodePage != CP_UTF8;
    m_mode.uCodePage = m_options.uCodePage;
    m_mode.bNoErrorBox = 1;
    m_mode.pAnswers = nullptr;
    if (m_mode.bEscapeUnrepresentable) {
        m_answers.reset(new UnitCache);
        ResetUnitCache(m_answers.get(), m_mode.uCodePage);
        m_mode.pAnswers = m_answers.get();
    }
    m_bCheckSurrogates = m_options.inputEncoding == FILTER_UTF16LE &&
                         (m_mode.bEscapeNonAscii || m_mode.bEscapeUnrepresentable ||
                          m_options.outputEncoding == FILTER_UTF8);

    const std::size_t cbPiece = m_options.cbPiece;
    m_input.reset(new char[cbPiece + HELD_BYTES_MAX + 1]);
    const std::size_t cOut =
        OUTPUT_PER_UNIT * (cbPiece + HELD_BYTES_MAX + HELD_UNITS_MAX) + STORE_SLACK_UNITS;
    if (m_options.inputEncoding == FILTER_UTF8 && m_options.outputEncoding == FILTER_UTF8) {
        m_outA.reset(new CHAR[cOut]);
        if (bPlain) {
            m_rulesA.reset(new AsciiRules<CHAR>);
            m_bFastRulesA = FillAsciiRulesA(m_rulesA.get(), &m_texts.a) != FALSE;
        }
    } else {
        // A unit at most for every byte, those held back included.
        m_units.reset(new WCHAR[cbPiece + HELD_BYTES_MAX + HELD_UNITS_MAX + 1]);
        m_outW.reset(new WCHAR[cOut]);
        m_outBytes.reset(new unsigned char[3 * cOut]);
    }
}

FilterConverter::~FilterConverter() = default;

char* FilterConverter::InputSpace(std::size_t* pcb) {
    *pcb = m_options.cbPiece;
    return m_input.get() + m_cbHeld;
}

FilterState FilterConverter::Input(std::size_t cb) {
    if (m_state == FILTER_GOING && cb > 0)
        ConvertBytes(cb, false);
    return m_state;
}

FilterState FilterConverter::Feed(const void* p, std::size_t cb) {
    const char* pBytes = static_cast<const char*>(p);
    while (cb > 0 && m_state == FILTER_GOING) {
        std::size_t cbRoom;
        char* pSpace = InputSpace(&cbRoom);
        const std::size_t cbNow = cb < cbRoom ? cb : cbRoom;
        std::memcpy(pSpace, pBytes, cbNow);
        Input(cbNow);
        pBytes += cbNow;
        cb -= cbNow;
    }
    return m_state;
}

FilterState FilterConverter::End() {
    if (m_state == FILTER_GOING)
        ConvertBytes(0, true);
    return m_state;
}

void FilterConverter::Stop(unsigned long long ullOffset, const char* pszError) {
    if (m_state != FILTER_GOING)
        return;
    m_state = FILTER_STOPPED;
    m_ullErrorOffset = ullOffset;
    m_pszError = pszError;
}

void FilterConverter::WriteBytes(const void* p, std::size_t cb) {
    if (cb > 0 && m_state == FILTER_GOING && !m_pfnWrite(m_pContext, p, cb))
        m_state = FILTER_WRITE_FAILED;
}

void FilterConverter::ConvertBytes(std::size_t cb, bool bEnd) {
    const std::size_t cbAll = m_cbHeld + cb;
    char* const pIn = m_input.get();
    if (m_outA) {
        if (m_options.refs == FILTER_REFS_NONE)
            ConvertPlainBytes(cbAll, bEnd);
        else
            ConvertUtf8Bytes(cbAll, bEnd);
        return;
    }
    WCHAR* const pUnits = m_units.get();
    std::size_t cbDone = 0;
    if (m_options.inputEncoding == FILTER_UTF8) {
        std::size_t cUnits = 0;
        const tobrin::Utf8Decoded result =
            tobrin::DecodeUtf8(pIn, cbAll, pUnits + m_cHeldUnits, &cbDone, &cUnits);
        const bool bStops =
            result == tobrin::UTF8_INVALID || (result == tobrin::UTF8_INCOMPLETE && bEnd);
        // What comes before bytes that are not UTF-8 ends the text.
        ConvertUnits(m_cHeldUnits + cUnits, bEnd || bStops);
        if (bStops)
            Stop(m_ullInputOffset + cbDone, "not UTF-8");
    } else {
        const std::size_t cUnits = cbAll / 2;
        cbDone = 2 * cUnits;
        UnitsFromLittleEndian(pIn, cUnits, pUnits + m_cHeldUnits);
        m_ullUnitOffset = m_ullInputOffset - 2 * m_cHeldUnits;
        const bool bStops = bEnd && cbDone < cbAll;
        ConvertUnits(m_cHeldUnits + cUnits, bEnd || bStops);
        if (bStops)
            Stop(m_ullInputOffset + cbDone, "an incomplete UTF-16 unit");
    }
    // The bytes not decoded yet go to the front; after a stop none are kept
    // (they never will be, and may be most of a piece, which would leave no
    // room for the next one).
    m_cbHeld = m_state == FILTER_GOING ? cbAll - cbDone : 0;
    std::memmove(pIn, pIn + cbDone, m_cbHeld);
    m_ullInputOffset += cbDone;
}

void FilterConverter::ConvertPlainBytes(std::size_t cbAll, bool bEnd) {
    char* const pIn = m_input.get();
    const std::size_t cbHold = bEnd ? 0 : UnitsToHold(pIn, cbAll, m_options.set.bDoubleSlash);
    const std::size_t cbCut = cbAll - cbHold;
    if (cbCut > 0) {
        const char held = pIn[cbCut];
        pIn[cbCut] = 0;
        CHAR* pOut = m_outA.get();
        if (m_bFastRulesA)
            ScanRulesFastA(pIn, pIn + cbCut, m_rulesA.get(), &pOut);
        else
            ScanTextRefA(pIn, pIn + cbCut, &m_texts.a, &pOut);
        pIn[cbCut] = held;
        WriteBytes(m_outA.get(), static_cast<std::size_t>(pOut - m_outA.get()));
    }
    if (cbHold > 0)
        pIn[0] = pIn[cbCut];
    m_cbHeld = m_state == FILTER_GOING ? cbHold : 0;
    m_ullInputOffset += cbCut;
}

void FilterConverter::ConvertUtf8Bytes(std::size_t cbAll, bool bEnd) {
    char* const pIn = m_input.get();
    std::size_t cbHold = 0;
    if (!bEnd) {
        cbHold = Utf8BytesToHold(pIn, cbAll);
        if (cbHold == 0)
            cbHold = UnitsToHold(pIn, cbAll, m_options.set.bDoubleSlash);
    }
    const std::size_t cbCut = cbAll - cbHold;
    if (cbCut > 0) {
        const char held = pIn[cbCut];
        pIn[cbCut] = 0;
        CHAR* pOut = m_outA.get();
        const CHAR* pStop = pIn;
        const BOOL bDone = ScanUtf8TextFast(pIn, pIn + cbCut, &m_texts.a, &m_mode, &pOut, &pStop);
        pIn[cbCut] = held;
        std::size_t cbOut = static_cast<std::size_t>(pOut - m_outA.get());
        if (!m_options.bCrLf)
            cbOut = CrLfToLf(m_outA.get(), cbOut);
        WriteBytes(m_outA.get(), cbOut);
        if (!bDone)
            Stop(m_ullInputOffset + static_cast<std::size_t>(pStop - pIn), "not UTF-8");
    }
    m_cbHeld = m_state == FILTER_GOING ? cbHold : 0;
    std::memmove(pIn, pIn + cbCut, m_cbHeld);
    m_ullInputOffset += cbCut;
}

bool FilterConverter::ScanUnits(std::size_t i, std::size_t e) {
    if (i >= e)
        return true;
    WCHAR* const pUnits = m_units.get();
    const WCHAR kept = pUnits[e];
    pUnits[e] = 0;
    WCHAR* pOut = m_outW.get();
    const BOOL bDone = ScanTextFastW(pUnits + i, pUnits + e, &m_texts.w, &m_mode, &pOut);
    pUnits[e] = kept;
    std::size_t cOut = static_cast<std::size_t>(pOut - m_outW.get());
    if (m_options.outputEncoding == FILTER_UTF8) {
        CHAR* const pBytes = reinterpret_cast<CHAR*>(m_outBytes.get());
        std::size_t cbOut = tobrin::EncodeUtf8(m_outW.get(), cOut, pBytes);
        if (!m_options.bCrLf)
            cbOut = CrLfToLf(pBytes, cbOut);
        WriteBytes(pBytes, cbOut);
    } else {
        if (!m_options.bCrLf)
            cOut = CrLfToLf(m_outW.get(), cOut);
        UnitsToLittleEndian(m_outW.get(), cOut, m_outBytes.get());
        WriteBytes(m_outBytes.get(), cOut * sizeof(WCHAR));
    }
    return bDone != FALSE;
}

void FilterConverter::ConvertUnits(std::size_t n, bool bEnd) {
    WCHAR* const pUnits = m_units.get();
    const std::size_t cHold = bEnd ? 0 : UnitsToHold(pUnits, n, m_options.set.bDoubleSlash);
    const std::size_t cCut = n - cHold;
    std::size_t i = 0;
    if (m_bCheckSurrogates) {
        // Each unpaired surrogate ends a scan of its own, so that the offset
        // of one that stops the conversion is known.
        for (std::size_t k = 0; k < cCut && m_state == FILTER_GOING; ++k) {
            const unsigned u = UnitValue(pUnits[k]);
            if (u < 0xD800 || u > 0xDFFF)
                continue;
            if (tobrin::IsHighSurrogate(u) && k + 1 < n &&
                tobrin::IsLowSurrogate(UnitValue(pUnits[k + 1]))) {
                ++k;
                continue;
            }
            const unsigned long long ullOffset = m_ullUnitOffset + 2 * k;
            if (!ScanUnits(i, k))
                return;
            // In UTF-8 it has no form; a reference mode stops at it unless
            // the code page represents it.
            if (m_options.outputEncoding == FILTER_UTF8 || !ScanUnits(k, k + 1)) {
                Stop(ullOffset, "an unpaired surrogate");
                return;
            }
            i = k + 1;
        }
    }
    // Without the check above no scan can stop: the units then hold no
    // unpaired surrogate, or no reference is written.
    if (m_state == FILTER_GOING && !ScanUnits(i, cCut))
        Stop(m_ullUnitOffset + 2 * i, "an unpaired surrogate");
    if (cHold > 0)
        pUnits[0] = pUnits[cCut];
    m_cHeldUnits = cHold;
    m_ullUnitOffset += 2 * cCut;
}
