// The vectorised escapers against the plain reference: the same output to the
// last byte of the block, the same result, boxes and debug line, at every
// vector width, for candidates at every position around block boundaries.
#include "escape/escape_internal.h"
#include "harness/escape_compare.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using tobrin_test::EscapeDesk;
using tobrin_test::ScopedTempCwd;

namespace {

const EscapeDesk kDesks[] = {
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

// The fast escaper and the reference agree on in (see CompareEscapersA).
::testing::AssertionResult Same(const std::vector<CHAR>& in, const EscapeDesk& desk) {
    std::string what = tobrin_test::CompareEscapersA(in, desk);
    if (what.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what;
}
::testing::AssertionResult Same(const std::vector<WCHAR>& in, const EscapeDesk& desk) {
    std::string what = tobrin_test::CompareEscapersW(in, desk);
    if (what.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what;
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
                    ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
                    std::u16string w(a.begin(), a.end());
                    for (size_t i = 0; i < w.size(); ++i)
                        w[i] = static_cast<unsigned char>(a[i]);
                    for (const EscapeDesk& desk : kDesks)
                        ASSERT_TRUE(Same(UnitsOf(w), desk));
                }
                for (const std::u16string& piece : kPiecesW) {
                    std::u16string w(static_cast<size_t>(n), u'y');
                    w.replace(static_cast<size_t>(pos), piece.size(), piece);
                    w.resize(static_cast<size_t>(n));
                    for (const EscapeDesk& desk : kDesks)
                        ASSERT_TRUE(Same(UnitsOf(w), desk));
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
            ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
            for (const EscapeDesk& desk : kDesks)
                ASSERT_TRUE(Same(UnitsOf(w), desk));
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
        for (const EscapeDesk& desk : kDesks)
            ASSERT_TRUE(Same(UnitsOf(w), desk));
    }
}

// The 8-bit scan takes 64-byte blocks while 130 bytes are left: every piece
// at every offset of texts several blocks long, so that pairs meet the edges
// of those blocks (a pair taken at the last unit of one ends in the next, a
// CR LF kept as it is may straddle two) and runs of overlapping pairs start
// on even and odd units.
TEST_F(FastEscapeTest, EightBitPiecesAtEveryOffsetOfLongBlocks) {
    const char* const kLongPieces[] = {"\r\n\r\n", "\r\r\n\n", "----",   "-----",  "/*/*/",
                                       "*/*/*",    "////",     "<\r\n>", "\t--\t", "&\"'"};
    for (const char* pszSettings : kSettings) {
        Settings(pszSettings);
        for (int n : {130, 131, 259}) {
            for (int pos = 0; pos < n; ++pos) {
                for (const char* const* ppPieces : {kPiecesA, kLongPieces}) {
                    const size_t cPieces =
                        ppPieces == kPiecesA ? std::size(kPiecesA) : std::size(kLongPieces);
                    for (size_t i = 0; i < cPieces; ++i) {
                        std::string a(static_cast<size_t>(n), 'x');
                        a.replace(static_cast<size_t>(pos), std::string(ppPieces[i]).size(),
                                  ppPieces[i]);
                        a.resize(static_cast<size_t>(n));
                        ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
                    }
                }
            }
        }
    }
}

// Long random 8-bit texts of mostly pair units and line breaks, with plain
// stretches that leave blocks without candidates between them.
TEST_F(FastEscapeTest, EightBitDenseLongTexts) {
    const char kAlphabet[] = "-/*\r\n&<\t\x0bq";
    std::mt19937 rng(64);
    for (const char* pszSettings : kSettings) {
        Settings(pszSettings);
        for (int iText = 0; iText < 150; ++iText) {
            const size_t n = 130 + rng() % 600;
            std::string a;
            while (a.size() < n) {
                if (rng() % 8 == 0)
                    a.append(rng() % 150, 'q');
                else
                    a.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
            }
            a.resize(n);
            ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
        }
    }
}

// EscapeTextA finds the text's end 32 KiB at a time while it scans: pieces
// where the scan stops short of such a stretch's end and goes on, and texts
// that end at a stretch's end or just after it.
TEST_F(FastEscapeTest, EightBitPiecesWhereTheEndIsLookedFor) {
    const char* const kPieces[] = {"\r\n", "---", "/*", "&"};
    const size_t kStretch = 32 << 10;
    for (const char* pszSettings : {kSettings[0], kSettings[1]}) {
        Settings(pszSettings);
        for (size_t pos = kStretch - 200; pos < kStretch - 60; ++pos) {
            for (const char* pszPiece : kPieces) {
                std::string a(kStretch + 200, 'x');
                a.replace(pos, std::string(pszPiece).size(), pszPiece);
                ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
            }
        }
        for (size_t n : {kStretch - 1, kStretch, kStretch + 1, 2 * kStretch}) {
            std::string a(n, 'x');
            a.replace(n - 3, 3, "\r\n-");
            ASSERT_TRUE(Same(BytesOf(a), kDesks[0]));
        }
    }
}

// EscapeTextW also finds the text's end 32 KiB (16 Ki units) at a time while
// it scans, and scans each stretch up to 64 units short of its end: every
// piece around both places (pairs and surrogate pairs across them, a run of
// units from 0x80 up that goes on past them, an unpaired surrogate there),
// in every reference mode, and texts that end at a stretch's end or just
// after it.
TEST_F(FastEscapeTest, WidePiecesWhereTheEndIsLookedFor) {
    const std::u16string kPieces[] = {u"\r\n", u"--",   u"/*",
                                      u"*/",   u"&",    u"\t",
                                      u"😀",    u"éééé", std::u16string(1, char16_t(0xD800))};
    const size_t kStretch = 16 << 10;
    // The reference modes: off, held down, toggled on (a code page asked).
    const EscapeDesk* const apDesks[] = {&kDesks[0], &kDesks[1], &kDesks[2]};
    for (size_t stop : {kStretch - 64, kStretch}) {
        for (size_t pos = stop - 3; pos < stop + 2; ++pos) {
            for (const std::u16string& piece : kPieces) {
                std::u16string w(kStretch + 200, u'x');
                w.replace(pos, piece.size(), piece);
                for (const EscapeDesk* pDesk : apDesks)
                    ASSERT_TRUE(Same(UnitsOf(w), *pDesk)) << pos;
            }
        }
    }
    for (size_t n : {kStretch - 1, kStretch, kStretch + 1, 2 * kStretch, 2 * kStretch + 65}) {
        std::u16string w(n, u'x');
        w.replace(n - 3, 3, u"\r\n-");
        for (const EscapeDesk* pDesk : apDesks)
            ASSERT_TRUE(Same(UnitsOf(w), *pDesk)) << n;
    }
}

} // namespace

// tobrin-filter's 8-bit scan, over tables made once and an output whose
// units past the terminator are scratch: every newline text the settings
// give, as it is and with LF for its CR LF (a pair's text of one unit), with
// line breaks at every offset of texts around the 64-byte blocks and the
// 130 bytes the block scan needs (a block ending in CR, a CR LF across two
// blocks, lone LFs beside CR LFs), then long random texts of line breaks.
TEST_F(FastEscapeTest, TablesScanWithEveryNewlineText) {
    const char* const kNewlines[] = {"\r\n", "\n", "<br>\r\n", "<br>\n", "<br />\n"};
    const char* const kBreaks[] = {"\n",   "\r",       "\r\n",   "\n\n",      "\r\r",
                                   "\n\r", "\r\n\n",   "\n\r\n", "\r\r\n\n",  "\r\n\r\n",
                                   "&\n<", "--\r\n--", "/\r\n*", "\n\t\"\n'", "x\ny\rz\r\n"};
    for (const char* pszNewline : kNewlines) {
        for (int n : {1, 2, 17, 63, 64, 65, 129, 130, 131, 194, 259}) {
            for (int pos = 0; pos < n; ++pos) {
                // // is a pair at every other offset.
                const bool bDoubleSlash = pos % 2 != 0;
                for (const char* const* ppPieces : {kPiecesA, kBreaks}) {
                    const size_t cPieces =
                        ppPieces == kPiecesA ? std::size(kPiecesA) : std::size(kBreaks);
                    for (size_t i = 0; i < cPieces; ++i) {
                        std::string a(static_cast<size_t>(n), 'x');
                        a.replace(static_cast<size_t>(pos), std::string(ppPieces[i]).size(),
                                  ppPieces[i]);
                        a.resize(static_cast<size_t>(n));
                        const std::string what =
                            tobrin_test::CompareTablesScanA(BytesOf(a), pszNewline, bDoubleSlash);
                        ASSERT_TRUE(what.empty()) << what;
                    }
                }
            }
        }
    }
    // Lines of every length, with LF, CR LF or a lone CR at their ends and a
    // few other candidates among them.
    const char kAlphabet[] = "\n\n\n\r\r\n-/*&<\tq";
    std::mt19937 rng(130);
    for (const char* pszNewline : kNewlines) {
        for (int iText = 0; iText < 200; ++iText) {
            const size_t n = 1 + rng() % 700;
            std::string a;
            while (a.size() < n) {
                if (rng() % 3 != 0)
                    a.append(rng() % 90, 'q');
                a.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
            }
            a.resize(n);
            const std::string what =
                tobrin_test::CompareTablesScanA(BytesOf(a), pszNewline, iText % 2 != 0);
            ASSERT_TRUE(what.empty()) << what;
        }
    }
}

// The UTF-8 scan against its reference: each piece (a rule, characters of
// every length, and every form that is not UTF-8) at every position of
// texts of CJK or ASCII around one and two blocks, with CR LF or LF as the
// newline text, in every mode.
TEST_F(FastEscapeTest, Utf8PiecesAtEveryPositionAroundBlockBoundaries) {
    const char* const kPieces[] = {
        "&",
        "<",
        "\r\n",
        "\r",
        "\n",
        "--",
        "/*",
        "\t",
        "\xC3\xA9",
        "\xE4\xB8\xAD",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC3\xA9<",
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x80\xAF",
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\xAF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\x80",
        "\xBF",
        "\xFF",
        "\xC3",
        "\xE4\xB8",
        "\xF0\x9F\x98",
        "\xE4<\xAD",
        "\xC3\xA9\x80",
        "\x00",
    };
    const std::string kFill[] = {"\xE4\xB8\xAD", "x", "\xC3\xA9"};
    for (int bLongTexts = 0; bLongTexts < 2; ++bLongTexts) {
        // The defaults, or // broken up, a tab as sixteen spaces and the
        // newline as a lone LF.
        ReplacementSet set;
        FillDefaultReplacementSet(&set);
        if (bLongTexts) {
            set.bDoubleSlash = 1;
            std::snprintf(set.szTab, sizeof set.szTab, "%16s", "");
            std::snprintf(set.szNewline, sizeof set.szNewline, "\n");
        }
        for (const std::string& fill : kFill) {
            for (std::size_t cUnits : {15u, 33u, 70u}) {
                std::string base;
                while (base.size() < cUnits)
                    base += fill;
                for (std::size_t pos = 0; pos <= base.size(); ++pos) {
                    for (const char* pszPiece : kPieces) {
                        std::string in = base;
                        in.insert(pos, pszPiece, std::strlen(pszPiece) ? std::strlen(pszPiece) : 1);
                        for (int nRefs = 0; nRefs <= 2; ++nRefs) {
                            const std::string what = tobrin_test::CompareUtf8Scans(
                                in, nRefs, nRefs == 2 && pos % 2 ? 28591 : 1252, &set);
                            ASSERT_TRUE(what.empty()) << what;
                        }
                    }
                }
            }
        }
    }
}

// Dense random UTF-8 with every kind of unit, valid and not, CR LF and LF.
TEST_F(FastEscapeTest, Utf8DenseRandomTexts) {
    const char* const kTokens[] = {"\xE4\xB8\xAD",
                                   "\xE3\x81\x82",
                                   "\xC3\xA9",
                                   "\xF0\x9F\x98\x80",
                                   "a",
                                   "<",
                                   "&",
                                   "\r\n",
                                   "\n",
                                   "\r",
                                   "-",
                                   "/",
                                   "*",
                                   "\t",
                                   "\"",
                                   "'",
                                   "\xE4",
                                   "\x80",
                                   "\xED\xA0\x80"};
    std::mt19937 rng(21);
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    for (int iText = 0; iText < 600; ++iText) {
        std::string in;
        const std::size_t n = 1 + rng() % 200;
        // Mostly valid: a text that stops at once says little.
        const unsigned cTokens = iText % 4 == 0 ? std::size(kTokens) : std::size(kTokens) - 3;
        while (in.size() < n) {
            const unsigned r = rng() % 8;
            in += kTokens[r < 5 ? rng() % 3 : rng() % cTokens];
        }
        set.bDoubleSlash = iText % 2;
        for (int nRefs = 0; nRefs <= 2; ++nRefs) {
            const std::string what = tobrin_test::CompareUtf8Scans(in, nRefs, 1252, &set);
            ASSERT_TRUE(what.empty()) << what;
        }
    }
}
