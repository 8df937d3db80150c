// The markup escapers, the numeric character references and the banner.
#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "fake_util.h"
#include "testing/fake.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using tobrin::FakeDesktop;
using tobrin_test::ExpectBoxes;
using tobrin_test::ScopedTempCwd;
using tobrin_test::U16;
using tobrin_test::W;

namespace {

const std::u16string kUnpairedText = u"ERROR: An unpaired surrogate is encountered.";

struct ResultA {
    BOOL bResult;
    std::string text;
};

struct ResultW {
    BOOL bResult;
    std::u16string text;
};

// Runs the 8-bit escaper with an output block as large as the driver's,
// filled with junk first so that a missing terminator shows.
ResultA RunA(const std::string& in) {
    std::vector<CHAR> out((in.size() + 64) * 16, '#');
    // Never empty; said so for GCC, which cannot tell in an optimised build.
    if (!out.empty())
        out.back() = 0;
    BOOL bResult = EscapeTextA(in.c_str(), out.data());
    return {bResult, std::string(out.data())};
}

// The same for the UTF-16 escaper.
ResultW RunW(const std::u16string& in) {
    std::basic_string<WCHAR> input = W(in);
    std::vector<WCHAR> out((in.size() + 32) * 16, static_cast<WCHAR>(0x2A2A));
    out.back() = 0;
    BOOL bResult = EscapeTextW(input.c_str(), out.data());
    return {bResult, U16(out.data())};
}

// A UTF-16 text as readable ASCII for comparisons and failure messages:
// control characters and units from 0x7F up are written as \xNN or \uNNNN.
std::string Show(const std::u16string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            r.push_back(static_cast<char>(c));
        } else if (c < 0x100) {
            r += "\\x";
            r.push_back(kHex[c >> 4]);
            r.push_back(kHex[c & 15]);
        } else {
            r += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                r.push_back(kHex[(c >> shift) & 15]);
        }
    }
    return r;
}

std::u16string Widen(const std::string& s) {
    std::u16string r;
    for (char c : s)
        r.push_back(static_cast<unsigned char>(c));
    return r;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

class EscapeTest : public ::testing::Test {
  protected:
    void SetUp() override { bSilent = 0; }
    void TearDown() override { bSilent = 0; }
    // Replaces the settings file; an empty one leaves the defaults.
    void Settings(const std::string& text) { m_cwd.WriteFile("tobrin.ini", text); }

    ScopedTempCwd m_cwd;
    FakeDesktop m_fake;
};

// Cases that both escapers must treat alike: ASCII in, ASCII out.
struct SharedCase {
    const char* pszSettings; // the settings file's text ("" for the defaults)
    std::string in;
    std::string out;
};

const SharedCase kSharedCases[] = {
    // Markup characters.
    {"", "a<b>&c", "a&lt;b&gt;&amp;c"},
    {"", "\"it's\"", "&quot;it&#39;s&quot;"},
    {"", "&amp;", "&amp;amp;"},
    // Hyphens: pairs from the left, never overlapping.
    {"", "a-b-", "a-b-"},
    {"", "--", "-&#45;"},
    {"", "---", "-&#45;-"},
    {"", "----", "-&#45;-&#45;"},
    {"", "<!-- x -->", "&lt;!-&#45; x -&#45;&gt;"},
    // Slash and asterisk pairs.
    {"", "/*/", "&#47;*/"},
    {"", "*/*", "*&#47;*"},
    {"", "/**/", "&#47;**&#47;"},
    {"", "a/b*c/", "a/b*c/"},
    {"", "//", "//"},
    {"", "//*", "/&#47;*"},
    {"dslash=1\n", "//", "/&#47;"},
    {"dslash=1\n", "///", "/&#47;/"},
    {"dslash=1\n", "////", "/&#47;/&#47;"},
    {"dslash=1\n", "//*", "/&#47;*"},
    {"dslash=1\n", "/*//", "&#47;*/&#47;"},
    {"dslash=1\n", "http://x/", "http:/&#47;x/"},
    // Line breaks and tabs.
    {"", "a\r\nb", "a\r\nb"},
    {"", "a\nb\rc", "a\r\nb\r\nc"},
    {"", "\r\r\n", "\r\n\r\n"},
    {"", "\n\r", "\r\n\r\n"},
    {"", "\r\n\n", "\r\n\r\n"},
    {"", "x\r", "x\r\n"},
    {"", "a\tb", "a    b"},
    {"nl2br=1\ntab=16\n", "a\r\nb\rc\nd\te",
     "a<br>\r\nb<br>\r\nc<br>\r\nd" + std::string(16, ' ') + "e"},
    {"tab=0\n", "\t\t", "\t\t"},
    // Settings for the quote and the apostrophe; the fixed references stay.
    {"quot=0\napos=0\n", "\"'&<>", "\"'&amp;&lt;&gt;"},
    {"quot=0\n", "\"'", "\"&#39;"},
    {"apos=1\n", "\"'", "&quot;&apos;"},
    // Near misses of the banner are escaped like any text.
    {"", "V", "V"},
    {"", "v\r\n", "v\r\n"},
    {"", "vv", "vv"},
    {"", "v<", "v&lt;"},
    // Long runs between escapes are copied whole.
    {"", Repeat("abcdefghij<", 300), Repeat("abcdefghij&lt;", 300)},
    {"", "", ""},
};

TEST_F(EscapeTest, BothEscapersApplyTheSharedRules) {
    for (const SharedCase& c : kSharedCases) {
        SCOPED_TRACE("settings \"" + std::string(c.pszSettings) + "\", input \"" + c.in + "\"");
        Settings(c.pszSettings);
        ResultA a = RunA(c.in);
        EXPECT_EQ(a.bResult, TRUE);
        EXPECT_EQ(a.text, c.out);
        ResultW w = RunW(Widen(c.in));
        EXPECT_EQ(w.bResult, TRUE);
        EXPECT_EQ(Show(w.text), Show(Widen(c.out)));
    }
}

TEST_F(EscapeTest, EightBitEscaperCopiesHighBytes) {
    ResultA a = RunA("caf\xe9 <\xff>\x80\x81-\xad");
    EXPECT_EQ(a.bResult, TRUE);
    EXPECT_EQ(a.text, "caf\xe9 &lt;\xff&gt;\x80\x81-\xad");
}

// Sixteen units for every input unit is the most either escaper writes, and
// it fits a block of exactly that size and the terminator.
TEST_F(EscapeTest, WorstCaseFitsSixteenUnitsPerInputUnit) {
    Settings("tab=16\n");
    const int n = 64;
    std::vector<CHAR> outA(16 * n + 1);
    EXPECT_EQ(EscapeTextA(std::string(n, '\t').c_str(), outA.data()), TRUE);
    EXPECT_EQ(std::string(outA.data()), std::string(16 * n, ' '));

    std::basic_string<WCHAR> in = W(std::u16string(n, u'\t'));
    std::vector<WCHAR> outW(16 * n + 1);
    EXPECT_EQ(EscapeTextW(in.c_str(), outW.data()), TRUE);
    EXPECT_EQ(Show(U16(outW.data())), std::string(16 * n, ' '));
}

TEST_F(EscapeTest, NullArgumentsChangeNothing) {
    Settings("silent=1\n");
    CHAR szOutA[] = "keep";
    EXPECT_EQ(EscapeTextA(nullptr, szOutA), FALSE);
    EXPECT_STREQ(szOutA, "keep");
    EXPECT_EQ(EscapeTextA("x", nullptr), FALSE);

    std::basic_string<WCHAR> keep = W(u"keep");
    std::basic_string<WCHAR> in = W(u"x");
    EXPECT_EQ(EscapeTextW(nullptr, keep.data()), FALSE);
    EXPECT_EQ(Show(U16(keep.c_str())), "keep");
    EXPECT_EQ(EscapeTextW(in.c_str(), nullptr), FALSE);

    EXPECT_TRUE(m_fake.Boxes().empty());
    EXPECT_TRUE(m_fake.DebugLines().empty());
    EXPECT_EQ(bSilent, 0);
}

// A conversion reads the settings file and hands it the process-wide flag.
TEST_F(EscapeTest, ConversionReadsTheSilentSwitch) {
    Settings("silent=1\n");
    EXPECT_EQ(RunA("x").text, "x");
    EXPECT_EQ(bSilent, 1);
    bSilent = 0;
    EXPECT_EQ(Show(RunW(u"x").text), "x");
    EXPECT_EQ(bSilent, 1);
}

TEST_F(EscapeTest, DebugLineTellsTheDoubleSlashSwitch) {
    struct {
        const char* pszSettings;
        std::u16string in;
        std::u16string line;
    } const cases[] = {
        {nullptr, u"a", u"bDoubleSlash=0\r\n"}, // no settings file
        {nullptr, u"", u"bDoubleSlash=0\r\n"},
        {"dslash=1\n", u"a", u"bDoubleSlash=1\r\n"},
        {"DSlash=7\n", u"a", u"bDoubleSlash=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszSettings ? c.pszSettings : "no settings file");
        FakeDesktop fake;
        if (c.pszSettings)
            Settings(c.pszSettings);
        RunW(c.in);
        ASSERT_EQ(fake.DebugLines().size(), 1u);
        EXPECT_EQ(Show(fake.DebugLines()[0]), Show(c.line));
        EXPECT_TRUE(fake.Boxes().empty());
    }
    // The 8-bit escaper writes none.
    FakeDesktop fake;
    RunA("a");
    EXPECT_TRUE(fake.DebugLines().empty());
}

// The shape of the banner: title, one line for the home page, build stamp.
const std::regex kBannerShape("tobrin v[0-9]+\\.[0-9]+\\.[0-9]+ \\(Unicode build\\)\r\n"
                              "[!-~]+\r\n"
                              "Compiled on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                              "( [1-9]|[12][0-9]|3[01]) [0-9]{4} "
                              "\\(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] UTC\\)");

TEST_F(EscapeTest, BannerHasThreeLinesAndNoTrailingBreak) {
    CHAR szA[VERSION_BANNER_CCH];
    WCHAR szW[VERSION_BANNER_CCH];
    int cchA = FormatVersionBannerA(szA);
    int cchW = FormatVersionBannerW(szW);
    EXPECT_TRUE(std::regex_match(std::string(szA), kBannerShape)) << szA;
    // This build's version and home page.
    EXPECT_EQ(std::string(szA).rfind(TOBRIN_PROGRAM_TITLE "\r\n" TOBRIN_HOME_PAGE "\r\n", 0), 0u);
    EXPECT_STREQ(TOBRIN_PROGRAM_TITLE, "tobrin v" TOBRIN_VERSION " (Unicode build)");
    EXPECT_EQ(cchA, static_cast<int>(std::string(szA).size()));
    EXPECT_EQ(Show(U16(szW)), Show(Widen(szA)));
    EXPECT_EQ(cchW, cchA);
}

TEST_F(EscapeTest, LetterVGivesTheBannerWithoutReadingSettings) {
    Settings("silent=1\ndslash=1\n");
    CHAR szBanner[VERSION_BANNER_CCH];
    FormatVersionBannerA(szBanner);

    ResultA a = RunA("v");
    EXPECT_EQ(a.bResult, TRUE);
    EXPECT_EQ(a.text, szBanner);
    EXPECT_TRUE(m_fake.Boxes().empty());

    m_fake.SetScrollLock(true, true);
    ResultW w = RunW(u"v");
    EXPECT_EQ(w.bResult, TRUE);
    EXPECT_EQ(Show(w.text), Show(Widen(szBanner)));
    ExpectBoxes(m_fake, {{w.text}});

    EXPECT_TRUE(m_fake.DebugLines().empty());
    EXPECT_EQ(bSilent, 0);
}

// The units that reach the last rule, under each state of Scroll Lock.
struct RefCase {
    bool bHeld;
    bool bToggled;
    std::u16string in;
    std::u16string out;
};

const RefCase kRefCases[] = {
    // Held down: everything from 0x80 up.
    {true, false, u"Az09~ \x7f", u"Az09~ \x7f"},
    {true, false, u"\u00e9\u0080\u20ac", u"&#x00e9;&#x0080;&#x20ac;"},
    {true, false, u"\u4e2d", u"&#x4e2d;"},
    {true, false, u"\ud7ff\ue000\uffff", u"&#xd7ff;&#xe000;&#xffff;"},
    {true, false, u"\U0001F600", u"&#x01f600;"},
    {true, false, u"\U00010000\U0010FFFF", u"&#x010000;&#x10ffff;"},
    {true, false, u"-\U0001F600-a\u00e9b", u"-&#x01f600;-a&#x00e9;b"},
    // Toggled on: only what Windows-1252 lacks.
    {false, true, u"caf\u00e9 \u20ac", u"caf\u00e9 \u20ac"},
    {false, true, u"\u0081\u008d\u008f\u0090\u009d", u"\u0081\u008d\u008f\u0090\u009d"},
    {false, true, u"\u03b1", u"&#x03b1;"},
    {false, true, u"\u00e9\u03b1\u00e9", u"\u00e9&#x03b1;\u00e9"},
    {false, true, u"\u4e2d\U0001F600", u"&#x4e2d;&#x01f600;"},
    // Off: nothing.
    {false, false, u"\u00e9\u03b1\u4e2d\U0001F600", u"\u00e9\u03b1\u4e2d\U0001F600"},
    // Held and toggled: held wins.
    {true, true, u"\u00e9\u03b1", u"&#x00e9;&#x03b1;"},
};

TEST_F(EscapeTest, ScrollLockChoosesTheReferences) {
    for (const RefCase& c : kRefCases) {
        SCOPED_TRACE("held " + std::to_string(c.bHeld) + ", toggled " + std::to_string(c.bToggled) +
                     ", input " + Show(c.in));
        m_fake.SetScrollLock(c.bHeld, c.bToggled);
        ResultW w = RunW(c.in);
        EXPECT_EQ(w.bResult, TRUE);
        EXPECT_EQ(Show(w.text), Show(c.out));
    }
    EXPECT_TRUE(m_fake.Boxes().empty());
}

// A mode set for the process beats the key, whichever state it is in, and
// the key is not read at all; set back to the key, the key decides again.
TEST_F(EscapeTest, AModeSetForTheRunBeatsScrollLockWithoutReadingIt) {
    struct Case {
        CharRefs refs;
        std::u16string out;
    };
    // e acute is in Windows-1252, alpha is not.
    const std::u16string in = u"\u00e9\u03b1<";
    const Case cases[] = {
        {CHAR_REFS_NONE, u"\u00e9\u03b1&lt;"},
        {CHAR_REFS_NON_ASCII, u"&#x00e9;&#x03b1;&lt;"},
        {CHAR_REFS_UNREPRESENTABLE, u"\u00e9&#x03b1;&lt;"},
    };
    const bool states[][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        for (const auto& state : states) {
            SCOPED_TRACE("mode " + std::to_string(c.refs) + ", held " + std::to_string(state[0]) +
                         ", toggled " + std::to_string(state[1]));
            FakeDesktop fake;
            fake.SetScrollLock(state[0], state[1]);
            SetCharRefs(c.refs);
            ResultW w = RunW(in);
            SetCharRefs(CHAR_REFS_FROM_KEY);
            EXPECT_EQ(w.bResult, TRUE);
            EXPECT_EQ(Show(w.text), Show(c.out));
            EXPECT_EQ(std::count(fake.Calls().begin(), fake.Calls().end(), "GetKeyState"), 0);
        }
    }
    m_fake.SetScrollLock(true, false);
    EXPECT_EQ(Show(RunW(in).text), Show(u"&#x00e9;&#x03b1;&lt;"));
    EXPECT_EQ(std::count(m_fake.Calls().begin(), m_fake.Calls().end(), "GetKeyState"), 1);
}

TEST_F(EscapeTest, TheModeNamesOfTheCommandLine) {
    struct Case {
        const char* pszName;
        BOOL bNamed;
        CharRefs refs;
    };
    const Case cases[] = {
        {"none", TRUE, CHAR_REFS_NONE},
        {"non-ascii", TRUE, CHAR_REFS_NON_ASCII},
        {"unrepresentable", TRUE, CHAR_REFS_UNREPRESENTABLE},
        {"None", FALSE, CHAR_REFS_FROM_KEY},
        {"non-ascii ", FALSE, CHAR_REFS_FROM_KEY},
        {"", FALSE, CHAR_REFS_FROM_KEY},
        {"key", FALSE, CHAR_REFS_FROM_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CharRefs refs = CHAR_REFS_FROM_KEY;
        EXPECT_EQ(ParseCharRefsA(c.pszName, &refs), c.bNamed);
        EXPECT_EQ(refs, c.refs);
    }
    CHAR szNames[CHAR_REF_NAMES_CCH];
    EXPECT_EQ(FormatCharRefNamesA(szNames), 34);
    EXPECT_STREQ(szNames, "none, non-ascii or unrepresentable");
}

TEST_F(EscapeTest, MarkupAndPairsNeverBecomeReferences) {
    Settings("dslash=1\n");
    const std::u16string in = u"&<>\"'\r\n\r\n\t--/**///x/*-";
    const std::u16string out =
        u"&amp;&lt;&gt;&quot;&#39;\r\n\r\n    -&#45;&#47;**&#47;/&#47;x&#47;*-";
    const bool states[][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& s : states) {
        SCOPED_TRACE("held " + std::to_string(s[0]) + ", toggled " + std::to_string(s[1]));
        m_fake.SetScrollLock(s[0], s[1]);
        EXPECT_EQ(Show(RunW(in).text), Show(out));
    }
}

TEST_F(EscapeTest, UnpairedSurrogateStopsReferenceModes) {
    const struct {
        std::u16string in;
        std::u16string prefix;
    } cases[] = {
        {u"ab\xdc00"
         u"cd",
         u"ab"},              // a low surrogate alone
        {u"ab\xdfff", u"ab"}, // the highest low surrogate
        {u"ab\xd800", u"ab"}, // a high surrogate as the last unit
        {u"ab\xdbff"
         u"x<",
         u"ab"},                              // a high surrogate before anything else
        {u"\xd800\xd800\xdc00", u""},         // a high surrogate before another
        {u"x<\xdc00<y", u"x&lt;"},            // nothing after it is converted
        {u"\U0001F600\xdc00", u"&#x01f600;"}, // a low surrogate after a pair
    };
    const bool states[][2] = {{true, false}, {false, true}};
    for (const auto& s : states) {
        for (const auto& c : cases) {
            SCOPED_TRACE("held " + std::to_string(s[0]) + ", input " + Show(c.in));
            FakeDesktop fake;
            fake.SetScrollLock(s[0], s[1]);
            ResultW w = RunW(c.in);
            EXPECT_EQ(w.bResult, FALSE);
            EXPECT_EQ(Show(w.text), Show(c.prefix));
            ExpectBoxes(fake, {{kUnpairedText}});
        }
    }
}

TEST_F(EscapeTest, LoneSurrogatesAreCopiedWhenScrollLockIsOff) {
    const std::u16string in = u"a\xdc00"
                              u"b\xd800\xd800<\xdbff";
    ResultW w = RunW(in);
    EXPECT_EQ(w.bResult, TRUE);
    EXPECT_EQ(Show(w.text), Show(u"a\xdc00"
                                 u"b\xd800\xd800&lt;\xdbff"));
    EXPECT_TRUE(m_fake.Boxes().empty());
}

TEST(FormatCharRef, AppendsTheReferenceAndTellsTheUnitsConsumed) {
    const struct {
        char16_t u;
        char16_t v;
        int cConsumed;
        std::u16string ref;
    } cases[] = {
        {0x0041, 0, 1, u"&#x0041;"},
        {0x00e9, 0xdc00, 1, u"&#x00e9;"},
        {0xd7ff, 0, 1, u"&#xd7ff;"},
        {0xe000, 0, 1, u"&#xe000;"},
        {0xffff, 0, 1, u"&#xffff;"},
        {0xd800, 0xdc00, 2, u"&#x010000;"},
        {0xd83d, 0xde00, 2, u"&#x01f600;"},
        {0xdbff, 0xdfff, 2, u"&#x10ffff;"},
        {0xdc00, 0xdc00, 0, u""},
        {0xdfff, 0, 0, u""},
        {0xd800, 0, 0, u""},
        {0xd800, u'a', 0, u""},
        {0xdbff, 0xd800, 0, u""},
        {0xd800, 0xe000, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + " " + std::to_string(c.v));
        std::vector<WCHAR> buf(16, static_cast<WCHAR>(u'#'));
        buf[0] = u'p';
        buf[1] = 0;
        LPWSTR pEnd = buf.data() + 1;
        EXPECT_EQ(FormatCharRef(static_cast<WCHAR>(c.u), static_cast<WCHAR>(c.v), &pEnd),
                  c.cConsumed);
        EXPECT_EQ(Show(U16(buf.data())), Show(u"p" + c.ref));
        EXPECT_EQ(pEnd, buf.data() + 1 + c.ref.size());
        EXPECT_EQ(*pEnd, 0);
    }
}

} // namespace
