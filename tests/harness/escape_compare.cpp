/*
 * Runs a fast converter and its plain reference on the same input and returns a description of the
 * first difference, or an empty string. Compare covers the escapers, CompareUtf8Scans the UTF-8
 * scan and CompareTablesScanA the scan over prepared tables; apart from the version banner, they
 * give the output 16 units per input unit plus a terminator. The vector level set through
 * SetFastScanLevel outlives a call, so the loops put 2 back after the fast runs.
 */
#include "escape_compare.h"

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "escape/scan.h"
#include "testing/fake.h"
#include "settings/settings.h"
#include "text/utf.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace tobrin_test {

namespace {

// Everything a call leaves behind.
template <typename T> struct Outcome {
    BOOL bResult;
    std::vector<T> out;
    std::vector<tobrin::FakeBox> boxes;
    std::vector<std::u16string> debug;
};

// Cuts the text at its first NUL and adds one terminator, so the result is never empty and size()
// - 1 is the length: a, b, 0, c gives a, b, 0, and no input gives a lone 0.
template <typename T> std::vector<T> Terminated(const std::vector<T>& in) {
    std::vector<T> text;
    for (T unit : in) {
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    text.push_back(0);
    return text;
}

template <typename T>
Outcome<T> Run(BOOL (*pEscape)(const T*, T*), const std::vector<T>& text, const EscapeDesk& desk,
               T fill) {
    // A fresh desktop for each call keeps the boxes and debug lines of one run out of the next.
    tobrin::FakeDesktop fake;
    fake.SetScrollLock(desk.bHeld, desk.bToggled);
    fake.SetAnsiCodePage(desk.uCodePage);
    const size_t n = text.size() - 1;
    Outcome<T> o;
    // Three units get a block of 49, an empty text a block of 1. The single unit v gets
    // VERSION_BANNER_CCH instead, as the length of the banner does not follow from the input.
    o.out.assign(n == 1 && text[0] == 'v' ? VERSION_BANNER_CCH : 16 * n + 1, fill);
    bSilent = 0;
    o.bResult = pEscape(text.data(), o.out.data());
    o.boxes = fake.Boxes();
    o.debug = fake.DebugLines();
    return o;
}

// Without a terminator the count stops at the end of the block and equals its size, which is how
// Compare notices an overlong output: for two input units, a block of 33 with no zero counts 33,
// over the limit of 32.
template <typename T> size_t Length(const std::vector<T>& out) {
    size_t n = 0;
    while (n < out.size() && out[n])
        ++n;
    return n;
}

template <typename T> std::basic_string<T> TextOf(const std::vector<T>& out) {
    return std::basic_string<T>(out.data(), Length(out));
}

template <typename T> std::string Hex(const std::vector<T>& text) {
    std::string s;
    char buf[12];
    for (T unit : text) {
        using U = std::make_unsigned_t<T>;
        // Going through the unsigned type of the same width keeps a negative CHAR from being
        // sign-extended: byte E9 prints as e9, not ffffffe9.
        std::snprintf(buf, sizeof buf, "%x ", static_cast<unsigned>(static_cast<U>(unit)));
        s += buf;
    }
    return s;
}

bool SameBoxes(const std::vector<tobrin::FakeBox>& a, const std::vector<tobrin::FakeBox>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].caption != b[i].caption || a[i].type != b[i].type)
            return false;
    }
    return true;
}

template <typename T>
std::string Compare(BOOL (*pFast)(const T*, T*), BOOL (*pRef)(const T*, T*),
                    const std::vector<T>& in, const EscapeDesk& desk) {
    const std::vector<T> text = Terminated(in);
    const size_t n = text.size() - 1;
    std::string what;
    // Zero fill would hide a terminator that was not written; junk fill exposes it. The reference
    // runs once per fill and serves all three levels.
    for (T fill : {T(0), T(0x5A)}) {
        const Outcome<T> ref = Run(pRef, text, desk, fill);
        for (int nLevel = 0; nLevel <= 2 && what.empty(); ++nLevel) {
            SetFastScanLevel(nLevel);
            const Outcome<T> fast = Run(pFast, text, desk, fill);
            SetFastScanLevel(2);
            // After an unpaired surrogate in a junk-filled block only the
            // text counts: the fast scan clears what it wrote ahead.
            const bool bWholeBlock = fill == 0 || ref.bResult;
            // The tests run from the result down to the size of the output, and what names the
            // first that fails; later levels are then not tried.
            if (fast.bResult != ref.bResult)
                what = "the result differs";
            else if (!SameBoxes(fast.boxes, ref.boxes))
                what = "the boxes differ";
            else if (fast.debug != ref.debug)
                what = "the debug lines differ";
            else if (bWholeBlock ? fast.out != ref.out : TextOf(fast.out) != TextOf(ref.out))
                what = "the output differs";
            else if (!(n == 1 && text[0] == 'v') && Length(fast.out) > 16 * n)
                what = "more than 16 output units per input unit";
            if (!what.empty())
                what += " (vector level " + std::to_string(nLevel) + ", " + desk.pszName +
                        ", block filled with " + std::to_string(static_cast<int>(fill)) +
                        "), input " + Hex(std::vector<T>(text.begin(), text.end() - 1));
        }
        if (!what.empty())
            break;
    }
    return what;
}

// What one UTF-8 scan leaves behind.
struct Utf8Outcome {
    BOOL bResult;
    std::string out;
    std::ptrdiff_t cbOut;  // where the output ends
    std::ptrdiff_t ibStop; // the offset of the stop, or -1
    bool operator==(const Utf8Outcome&) const = default;
};

typedef BOOL (*Utf8ScanProc)(const CHAR*, const CHAR*, const ScanTexts<CHAR>*, const CharRefMode*,
                             CHAR**, const CHAR**);

Utf8Outcome RunUtf8(Utf8ScanProc pfnScan, const std::string& text, const ScanTexts<CHAR>* pTexts,
                    CharRefMode mode, UnitCache* pAnswers, char fill) {
    const std::size_t n = text.size() - 1;
    mode.pAnswers = pAnswers;
    Utf8Outcome o;
    o.out.assign(16 * n + 1, fill);
    CHAR* pOut = o.out.data();
    const CHAR* pStop = nullptr;
    o.bResult = pfnScan(text.data(), text.data() + n, pTexts, &mode, &pOut, &pStop);
    o.cbOut = pOut - o.out.data();
    // pStop is read only after a FALSE result; -1 keeps success apart from a stop at offset 0.
    o.ibStop = o.bResult ? -1 : pStop - text.data();
    return o;
}

std::string Escaped(const std::string& s) {
    std::string r;
    char buf[8];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        r += buf;
    }
    return r;
}

} // namespace

std::string CompareUtf8Scans(const std::string& in, int nRefs, UINT uCodePage,
                             const ReplacementSet* pSet) {
    tobrin::FakeDesktop fake;
    ScanTextSet texts;
    FillScanTextSet(&texts, pSet);
    const CharRefMode mode = {nRefs == 1, nRefs == 2, uCodePage, 1, nullptr};
    // The extra byte is the terminator that RunUtf8 subtracts; NULs inside the input stay data, as
    // the length comes from the string.
    const std::string text = in + '\0';
    const std::size_t n = in.size();
    std::unique_ptr<UnitCache> answers(new UnitCache);
    // Reset once for the code page and then shared by both fills and all levels, so later scans
    // can meet answers kept by earlier ones.
    ResetUnitCache(answers.get(), uCodePage);
    std::string what;
    for (char fill : {'\0', 'Z'}) {
        const Utf8Outcome ref = RunUtf8(ScanUtf8TextRef, text, &texts.a, mode, nullptr, fill);
        for (int nLevel = 0; nLevel <= 2 && what.empty(); ++nLevel) {
            SetFastScanLevel(nLevel);
            for (UnitCache* pAnswers : {static_cast<UnitCache*>(nullptr), answers.get()}) {
                Utf8Outcome fast = RunUtf8(ScanUtf8TextFast, text, &texts.a, mode, pAnswers, fill);
                // After a stop in a junk-filled block only the text counts.
                if (fill != 0 && !ref.bResult)
                    fast.out.replace(static_cast<std::size_t>(fast.cbOut) + 1, std::string::npos,
                                     ref.out, static_cast<std::size_t>(ref.cbOut) + 1);
                // The comparison includes cbOut and ibStop. The replaced tail starts one past the
                // output end, so the byte at the end itself is still compared.
                if (!(fast == ref) && what.empty())
                    what = std::string("the UTF-8 scans differ (vector level ") +
                           std::to_string(nLevel) + (pAnswers ? ", answers kept" : "") + "): got " +
                           Escaped(fast.out.substr(0, fast.cbOut)) + "stop " +
                           std::to_string(fast.ibStop) + ", expected " +
                           Escaped(ref.out.substr(0, ref.cbOut)) + "stop " +
                           std::to_string(ref.ibStop);
            }
            SetFastScanLevel(2);
        }
        if (!what.empty())
            return what + ", input " + Escaped(in);
    }
    // The reference against the UTF-16 scan.
    std::vector<WCHAR> units(n + 1);
    std::size_t cbDone, cUnits;
    // Bytes that are not wholly UTF-8 have no UTF-16 form to compare, so the check ends here as
    // agreement. n + 1 units are enough, as decoding never yields more units than there are bytes.
    if (tobrin::DecodeUtf8(in.data(), n, units.data(), &cbDone, &cUnits) != tobrin::UTF8_DONE)
        return "";
    for (std::size_t i = 0; i < cUnits; ++i) {
        if (nRefs == 2 && tobrin::IsHighSurrogate(static_cast<char16_t>(units[i])))
            return "";
    }
    units[cUnits] = 0;
    const Utf8Outcome ref = RunUtf8(ScanUtf8TextRef, text, &texts.a, mode, nullptr, '\0');
    std::vector<WCHAR> outW(16 * cUnits + 1);
    WCHAR* pOutW = outW.data();
    ScanTextRefW(units.data(), units.data() + cUnits, &texts.w, &mode, &pOutW);
    // One UTF-16 unit becomes at most three bytes, and a surrogate pair four for its two units, so
    // three per unit is enough before the resize to the real length.
    std::string expected(3 * outW.size(), '\0');
    expected.resize(tobrin::EncodeUtf8(outW.data(), static_cast<std::size_t>(pOutW - outW.data()),
                                       expected.data()));
    if (ref.out.substr(0, static_cast<std::size_t>(ref.cbOut)) != expected)
        return "the UTF-8 reference differs from the UTF-16 one: got " +
               Escaped(ref.out.substr(0, ref.cbOut)) + ", expected " + Escaped(expected) +
               ", input " + Escaped(in);
    return "";
}

std::string CompareEscapersA(const std::vector<CHAR>& in, const EscapeDesk& desk) {
    return Compare(EscapeTextA, EscapeTextRefA, in, desk);
}

std::string CompareEscapersW(const std::vector<WCHAR>& in, const EscapeDesk& desk) {
    return Compare(EscapeTextW, EscapeTextRefW, in, desk);
}

std::string CompareTablesScanA(const std::vector<CHAR>& in, const char* pszNewline,
                               bool bDoubleSlash) {
    // Room past the output block that no store may touch.
    constexpr size_t kGuard = 256;
    constexpr CHAR kJunk = 0x5A;
    const std::vector<CHAR> text = Terminated(in);
    const size_t n = text.size() - 1;
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    std::snprintf(set.szNewline, sizeof set.szNewline, "%s", pszNewline);
    set.bDoubleSlash = bDoubleSlash ? 1 : 0;
    ScanTextSet texts;
    FillScanTextSet(&texts, &set);
    const std::string where =
        std::string(" (newline text ") +
        Hex(std::vector<CHAR>(pszNewline, pszNewline + std::strlen(pszNewline))) +
        (bDoubleSlash ? ", //" : "") + "), input " +
        Hex(std::vector<CHAR>(text.begin(), text.end() - 1));
    // One set of rules serves all levels. A refusal is reported as a failure, so callers must pass
    // texts that the fast scan can take.
    AsciiRules<CHAR> rules;
    if (!FillAsciiRulesA(&rules, &texts.a))
        return "the fast scan refuses the texts" + where;
    std::vector<CHAR> ref(16 * n + 1, 0);
    CHAR* pRefEnd = ref.data();
    ScanTextRefA(text.data(), text.data() + n, &texts.a, &pRefEnd);
    const std::basic_string<CHAR> expected(ref.data(), pRefEnd);
    for (int nLevel = 0; nLevel <= 2; ++nLevel) {
        SetFastScanLevel(nLevel);
        // For two input units the room is 33 and the whole block 289 units; those from index 33 on
        // must still hold the junk after the scan.
        std::vector<CHAR> out(16 * n + 1 + kGuard, kJunk);
        CHAR* pEnd = out.data();
        ScanRulesFastA(text.data(), text.data() + n, &rules, &pEnd);
        SetFastScanLevel(2);
        std::string what;
        // The block started as junk, so a zero at pEnd must have come from the scan. Units between
        // there and the end of the room are not compared.
        if (std::basic_string<CHAR>(out.data(), pEnd) != expected || *pEnd != 0)
            what = "the output differs";
        for (size_t i = 16 * n + 1; i < out.size() && what.empty(); ++i) {
            if (out[i] != kJunk)
                what = "a store reaches past the room of 16 units per input unit";
        }
        if (!what.empty())
            return what + " (vector level " + std::to_string(nLevel) + ")" + where;
    }
    return "";
}

} // namespace tobrin_test
