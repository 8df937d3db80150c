// The vectorised escapers against the plain reference: the same output to the
// last byte of the block, the same result, boxes and debug line, at every
// vector width, for candidates at every position around block boundaries.
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "platform/testing/fake.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tobrin::FakeDesktop;
using tobrin_test::ScopedTempCwd;

namespace {

// Scroll Lock and code page of one UTF-16 run.
struct Desk {
    const char* pszName;
    bool bHeld;
    bool bToggled;
    UINT uCodePage;
};

const Desk kDesks[] = {
    {"off", false, false, 1252},
    {"held", true, false, 1252},
    {"toggled", false, true, 1252},
    {"toggled utf-8", false, true, CP_UTF8},
};

const char* const kSettings[] = {
    nullptr,
    "dslash=1\ntab=16\nnl2br=3\n",
    "quot=0\napos=1\ntab=0\n",
};

// Everything a call leaves behind.
template <typename T> struct Outcome {
    BOOL bResult;
    std::vector<T> out;
    std::vector<std::u16string> boxes;
    std::vector<std::u16string> debug;
    std::vector<std::string> calls;
};

// Runs pEscape over in with an output block of exactly 16 units per input unit
// and the terminator (room for the banner when the input is short), filled
// with the unit fill.
template <typename T>
Outcome<T> Run(BOOL (*pEscape)(const T*, T*), const std::vector<T>& in, const Desk& desk, T fill) {
    FakeDesktop fake;
    fake.SetScrollLock(desk.bHeld, desk.bToggled);
    fake.SetAnsiCodePage(desk.uCodePage);
    std::vector<T> input(in);
    input.push_back(0);
    Outcome<T> o;
    o.out.assign(in.size() < 32 ? VERSION_BANNER_CCH : 16 * in.size() + 1, fill);
    o.bResult = pEscape(input.data(), o.out.data());
    for (const auto& box : fake.Boxes())
        o.boxes.push_back(box.text);
    o.debug = fake.DebugLines();
    o.calls = fake.Calls();
    return o;
}

std::string Hex(const std::vector<WCHAR>& in) {
    std::string s;
    char buf[8];
    for (WCHAR c : in) {
        std::snprintf(buf, sizeof buf, "%x ", static_cast<unsigned>(c));
        s += buf;
    }
    return s;
}

std::string Hex(const std::vector<CHAR>& in) {
    std::string s;
    char buf[8];
    for (CHAR c : in) {
        std::snprintf(buf, sizeof buf, "%x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        s += buf;
    }
    return s;
}

// Compares fast and reference on one input at every vector width; returns
// false (after reporting) at the first difference. In a block filled with
// zeros, as the driver's is, the whole block must match. In one filled with
// junk, nothing may be written past the terminator either, except after an
// unpaired surrogate, where the fast scanner clears what it wrote ahead.
template <typename T>
bool Same(BOOL (*pFast)(const T*, T*), BOOL (*pRef)(const T*, T*), const std::vector<T>& in,
          const Desk& desk) {
    for (T fill : {T(0), T(0x5A)}) {
        const Outcome<T> ref = Run(pRef, in, desk, fill);
        for (int nLevel = 0; nLevel <= 2; ++nLevel) {
            SetFastScanLevel(nLevel);
            const Outcome<T> fast = Run(pFast, in, desk, fill);
            SetFastScanLevel(2);
            bool bSame =
                fast.bResult == ref.bResult && fast.boxes == ref.boxes && fast.debug == ref.debug;
            if (fill == 0 || ref.bResult) {
                bSame = bSame && fast.out == ref.out;
            } else {
                bSame = bSame && std::basic_string<T>(fast.out.data()) ==
                                     std::basic_string<T>(ref.out.data());
            }
            EXPECT_TRUE(bSame) << "level " << nLevel << ", " << desk.pszName << ", fill "
                               << static_cast<int>(fill) << ", input " << Hex(in);
            if (!bSame)
                return false;
        }
    }
    return true;
}

class FastEscapeTest : public ::testing::Test {
  protected:
    void SetUp() override { bSilent = 0; }
    void TearDown() override {
        bSilent = 0;
        SetFastScanLevel(2);
    }
    void Settings(const char* pszSettings) {
        if (pszSettings)
            m_cwd.WriteFile("tobrin.ini", pszSettings);
    }
    ScopedTempCwd m_cwd;
};

// Short pieces that exercise one rule each, or a unit the rules pass by.
const char* const kPiecesA[] = {
    "&",  "<", ">", "\"",     "'",    "\r\n", "\r",  "\n",  "\t",   "--",   "-",    "/*",   "*/",
    "//", "/", "*", "\r\r\n", "\n\r", "//*",  "*/*", "---", "\x0b", "\x01", "\x80", "\xff", "\xe9",
};

std::vector<CHAR> BytesOf(const std::string& s) {
    return std::vector<CHAR>(s.begin(), s.end());
}

std::vector<WCHAR> UnitsOf(const std::u16string& s) {
    std::vector<WCHAR> r;
    for (char16_t c : s)
        r.push_back(static_cast<WCHAR>(c));
    return r;
}

// Every piece at every position of texts of lengths around one and two blocks.
TEST_F(FastEscapeTest, PiecesAtEveryPositionAroundBlockBoundaries) {
    const std::u16string kPiecesW[] = {u"\u00e9", u"\u03b1", u"\u4e2d\u4e2d", u"\U0001F600",
                                       u"\xD83D", u"\xDE00", u"\xFFFF",       u"\u0080",
                                       u"\u007f", u"\u0100", u"\u8000",       u"\u20ac",
                                       u"\u0126", u"\u3e3c", u"\xD800\xD800", u"\U0001F600\u00e9"};
    // Every length around the blocks with the defaults; the texts of the other
    // settings only need to meet the end of a block and of the text.
    const std::vector<int> aLengths[] = {{1, 2, 15, 16, 17, 31, 32, 33, 48, 49}, {17, 33}, {33}};
    for (int iSettings = 0; iSettings < 3; ++iSettings) {
        Settings(kSettings[iSettings]);
        for (int n : aLengths[iSettings]) {
            for (int pos = 0; pos < n; ++pos) {
                for (const char* pszPiece : kPiecesA) {
                    std::string a(static_cast<size_t>(n), 'x');
                    a.replace(static_cast<size_t>(pos), std::string(pszPiece).size(), pszPiece);
                    a.resize(static_cast<size_t>(n));
                    ASSERT_TRUE(Same(EscapeTextA, EscapeTextRefA, BytesOf(a), kDesks[0]));
                    std::u16string w(a.begin(), a.end());
                    for (size_t i = 0; i < w.size(); ++i)
                        w[i] = static_cast<unsigned char>(a[i]);
                    for (const Desk& desk : kDesks)
                        ASSERT_TRUE(Same(EscapeTextW, EscapeTextRefW, UnitsOf(w), desk));
                }
                for (const std::u16string& piece : kPiecesW) {
                    std::u16string w(static_cast<size_t>(n), u'y');
                    w.replace(static_cast<size_t>(pos), piece.size(), piece);
                    w.resize(static_cast<size_t>(n));
                    for (const Desk& desk : kDesks)
                        ASSERT_TRUE(Same(EscapeTextW, EscapeTextRefW, UnitsOf(w), desk));
                }
            }
        }
    }
}

// Random texts drawn mostly from candidates, so that candidates meet each
// other, block edges and the end in every combination.
TEST_F(FastEscapeTest, DenseRandomTexts) {
    const char16_t kAlphabetW[] = {u'&',   u'<',   u'>',   u'"',   u'\'',  u'-',   u'/',   u'*',
                                   u'\r',  u'\n',  u'\t',  u'a',   u'Z',   u' ',   0x00e9, 0x03b1,
                                   0x4e2d, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF, 0x0080, 0x00ff, 0x0100,
                                   0x8000, 0xffff, 0x000b, 0x0001, 0x2f2f, 0x0d0a};
    const char kAlphabetA[] = "&<>\"'-/*\r\n\taZ \xe9\x80\xff\x0b\x01";
    std::mt19937 rng(20240517);
    for (const char* pszSettings : kSettings) {
        Settings(pszSettings);
        for (int iText = 0; iText < 300; ++iText) {
            const size_t n = 1 + rng() % 160;
            std::string a;
            std::u16string w;
            // Plain stretches of random length between the candidates.
            const unsigned nPlainChance = rng() % 4;
            while (a.size() < n) {
                if (rng() % 4 < nPlainChance) {
                    a.append(rng() % 40, 'q');
                    w.append(rng() % 40, u'q');
                    continue;
                }
                a.push_back(kAlphabetA[rng() % (sizeof kAlphabetA - 1)]);
                w.push_back(kAlphabetW[rng() % (sizeof kAlphabetW / sizeof kAlphabetW[0])]);
            }
            a.resize(n);
            ASSERT_TRUE(Same(EscapeTextA, EscapeTextRefA, BytesOf(a), kDesks[0]));
            for (const Desk& desk : kDesks)
                ASSERT_TRUE(Same(EscapeTextW, EscapeTextRefW, UnitsOf(w), desk));
        }
    }
}

// Long runs of units from 0x80 up, which the reference modes write eight at
// a time, broken by surrogates (paired or not), markup and ASCII letters at
// random places.
TEST_F(FastEscapeTest, RunsOfNonAsciiUnits) {
    const char16_t kBreaks[] = {u'<', u'a', 0xD83D, 0xDE00, 0xD800, 0x0080, 0x00ff, 0xffff};
    std::mt19937 rng(7);
    for (int iText = 0; iText < 400; ++iText) {
        std::u16string w;
        const size_t n = 1 + rng() % 120;
        while (w.size() < n) {
            const unsigned r = rng() % 16;
            if (r < 2)
                w.push_back(kBreaks[rng() % (sizeof kBreaks / sizeof kBreaks[0])]);
            else if (r < 3)
                w += u"😀";
            else
                w.push_back(
                    static_cast<char16_t>(r < 9 ? 0x4E00 + rng() % 0x5000 : 0xA0 + rng() % 0x60));
        }
        for (const Desk& desk : kDesks)
            ASSERT_TRUE(Same(EscapeTextW, EscapeTextRefW, UnitsOf(w), desk));
    }
}

} // namespace
