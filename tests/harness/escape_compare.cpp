#include "escape_compare.h"

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "escape/scan.h"
#include "testing/fake.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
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
    tobrin::FakeDesktop fake;
    fake.SetScrollLock(desk.bHeld, desk.bToggled);
    fake.SetAnsiCodePage(desk.uCodePage);
    const size_t n = text.size() - 1;
    Outcome<T> o;
    o.out.assign(n == 1 && text[0] == 'v' ? VERSION_BANNER_CCH : 16 * n + 1, fill);
    bSilent = 0;
    o.bResult = pEscape(text.data(), o.out.data());
    o.boxes = fake.Boxes();
    o.debug = fake.DebugLines();
    return o;
}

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
    for (T fill : {T(0), T(0x5A)}) {
        const Outcome<T> ref = Run(pRef, text, desk, fill);
        for (int nLevel = 0; nLevel <= 2 && what.empty(); ++nLevel) {
            SetFastScanLevel(nLevel);
            const Outcome<T> fast = Run(pFast, text, desk, fill);
            SetFastScanLevel(2);
            // After an unpaired surrogate in a junk-filled block only the
            // text counts: the fast scan clears what it wrote ahead.
            const bool bWholeBlock = fill == 0 || ref.bResult;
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

} // namespace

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
    AsciiRules<CHAR> rules;
    if (!FillAsciiRulesA(&rules, &texts.a))
        return "the fast scan refuses the texts" + where;
    std::vector<CHAR> ref(16 * n + 1, 0);
    CHAR* pRefEnd = ref.data();
    ScanTextRefA(text.data(), text.data() + n, &texts.a, &pRefEnd);
    const std::basic_string<CHAR> expected(ref.data(), pRefEnd);
    for (int nLevel = 0; nLevel <= 2; ++nLevel) {
        SetFastScanLevel(nLevel);
        std::vector<CHAR> out(16 * n + 1 + kGuard, kJunk);
        CHAR* pEnd = out.data();
        ScanRulesFastA(text.data(), text.data() + n, &rules, &pEnd);
        SetFastScanLevel(2);
        std::string what;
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
