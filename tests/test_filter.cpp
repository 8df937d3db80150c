// The stream conversion of tobrin-filter, in this process: pieces cut
// anywhere give what the whole text gives, and the whole text gives what the
// library's reference escapers give on the clipboard.
#include "escape/escape_internal.h"
#include "filter/filter.h"
#include "harness/filter_outcome.h"
#include "testing/fake.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using tobrin_test::ScopedTempCwd;

namespace {

using Converted = tobrin_test::FilterOutcome;

// Converts in with pieces of cbPiece bytes, fed in two parts cut at iCut.
Converted Convert(FilterOptions options, const std::string& in, std::size_t cbPiece,
                  std::size_t iCut = 0) {
    options.cbPiece = cbPiece;
    Converted c;
    FilterConverter converter(options, tobrin_test::AppendOutput, &c.out);
    converter.Feed(in.data(), iCut);
    converter.Feed(in.data() + iCut, in.size() - iCut);
    tobrin_test::EndConversion(&converter, &c);
    return c;
}

FilterOptions Options(FilterRefs refs, UINT uCodePage = 1252) {
    FilterOptions options;
    FillDefaultFilterOptions(&options);
    options.refs = refs;
    options.uCodePage = uCodePage;
    return options;
}

std::string Utf8(const std::u16string& s) {
    return tobrin_test::Utf8(s);
}

TEST(FilterTest, ConvertsTheExampleWithLfOrCrLf) {
    FilterOptions options = Options(FILTER_REFS_NON_ASCII);
    EXPECT_EQ(Convert(options, "a<b -- \xC3\xA9\n", 4096).out, "a&lt;b -&#45; &#x00e9;\n");
    options.bCrLf = 1;
    EXPECT_EQ(Convert(options, "a<b -- \xC3\xA9\n", 4096).out, "a&lt;b -&#45; &#x00e9;\r\n");
}

TEST(FilterTest, WritesNoBannerAndPassesHighBytesWithoutReferences) {
    EXPECT_EQ(Convert(Options(FILTER_REFS_NONE), "v", 4096).out, "v");
    EXPECT_EQ(Convert(Options(FILTER_REFS_NON_ASCII), "v", 4096).out, "v");
    // Not UTF-8, but the 8-bit escaper leaves every byte from 0x80 up alone.
    const Converted c = Convert(Options(FILTER_REFS_NONE), "\xFF<\xC3(\xE9\xED\xA0\x80", 4096);
    EXPECT_EQ(c, (Converted{"\xFF&lt;\xC3(\xE9\xED\xA0\x80", FILTER_GOING, 0, ""}));
}

TEST(FilterTest, StopsWhereTheInputCannotBeConverted) {
    struct Case {
        const char* pszName;
        FilterOptions options;
        std::string in;
        Converted expected;
    };
    FilterOptions utf16In = Options(FILTER_REFS_NONE);
    utf16In.inputEncoding = FILTER_UTF16LE;
    FilterOptions utf16InOut = utf16In;
    utf16InOut.outputEncoding = FILTER_UTF16LE;
    FilterOptions utf16Held = utf16InOut;
    utf16Held.refs = FILTER_REFS_NON_ASCII;
    FilterOptions utf16Toggled = utf16InOut;
    utf16Toggled.refs = FILTER_REFS_UNREPRESENTABLE;
    FilterOptions utf8Out = Options(FILTER_REFS_NONE);
    utf8Out.outputEncoding = FILTER_UTF16LE;
    const std::string lone = std::string("a\0-\0\x00\xD8-\0", 8);
    const Case cases[] = {
        {"invalid byte",
         Options(FILTER_REFS_NON_ASCII),
         "ab-\xFF"
         "cd",
         {"ab-", FILTER_STOPPED, 3, "not UTF-8"}},
        {"encoded surrogate",
         Options(FILTER_REFS_UNREPRESENTABLE),
         "x\xED\xA0\x80",
         {"x", FILTER_STOPPED, 1, "not UTF-8"}},
        {"sequence cut by the end",
         Options(FILTER_REFS_NON_ASCII),
         "\xC3\xA9\xE2\x82",
         {"&#x00e9;", FILTER_STOPPED, 2, "not UTF-8"}},
        {"UTF-8 in for UTF-16 out",
         utf8Out,
         "\xC3\xA9\xC3",
         {std::string("\xE9\0", 2), FILTER_STOPPED, 2, "not UTF-8"}},
        {"odd byte",
         utf16In,
         std::string("a\0b", 3),
         {"a", FILTER_STOPPED, 2, "an incomplete UTF-16 unit"}},
        {"unpaired surrogate to UTF-8",
         utf16In,
         lone,
         {"a-", FILTER_STOPPED, 4, "an unpaired surrogate"}},
        {"unpaired surrogate held",
         utf16Held,
         lone,
         {std::string("a\0-\0", 4), FILTER_STOPPED, 4, "an unpaired surrogate"}},
        {"unpaired surrogate toggled",
         utf16Toggled,
         lone,
         {std::string("a\0-\0", 4), FILTER_STOPPED, 4, "an unpaired surrogate"}},
        {"unpaired surrogate kept", utf16InOut, lone, {lone, FILTER_GOING, 0, ""}},
        // The forms that are not UTF-8, with references written straight
        // from UTF-8 before them.
        {"overlong two bytes",
         Options(FILTER_REFS_NON_ASCII),
         "a\xC0\xAF",
         {"a", FILTER_STOPPED, 1, "not UTF-8"}},
        {"overlong three bytes",
         Options(FILTER_REFS_NON_ASCII),
         "\xC3\xA9\xE0\x80\xAF",
         {"&#x00e9;", FILTER_STOPPED, 2, "not UTF-8"}},
        {"overlong four bytes",
         Options(FILTER_REFS_UNREPRESENTABLE),
         "\xF0\x80\x80\xAF",
         {"", FILTER_STOPPED, 0, "not UTF-8"}},
        {"past U+10FFFF",
         Options(FILTER_REFS_NON_ASCII),
         "<\xF4\x90\x80\x80",
         {"&lt;", FILTER_STOPPED, 1, "not UTF-8"}},
        {"no such lead byte",
         Options(FILTER_REFS_NON_ASCII),
         "x\xF5\x80",
         {"x", FILTER_STOPPED, 1, "not UTF-8"}},
        {"stray continuation byte after a pair starter",
         Options(FILTER_REFS_NON_ASCII),
         "-\x80-",
         {"-", FILTER_STOPPED, 1, "not UTF-8"}},
        {"four bytes, then four cut by the end",
         Options(FILTER_REFS_NON_ASCII),
         "\xF0\x9F\x98\x80\xF0\x9F\x98",
         {"&#x01f600;", FILTER_STOPPED, 4, "not UTF-8"}},
        {"encoded surrogate after what the code page has and lacks",
         Options(FILTER_REFS_UNREPRESENTABLE),
         "\xE4\xB8\xAD\xC3\xA9\xED\xA0\x80",
         {"&#x4e2d;\xC3\xA9", FILTER_STOPPED, 5, "not UTF-8"}},
        {"line ends before the stop",
         Options(FILTER_REFS_NON_ASCII),
         "a\r\n\r\xFF",
         {"a\n\n", FILTER_STOPPED, 4, "not UTF-8"}},
    };
    // No box: the filter says it on standard error.
    tobrin::FakeDesktop fake;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Convert(c.options, c.in, 4096), c.expected);
        EXPECT_EQ(Convert(c.options, c.in, 1), c.expected);
        EXPECT_EQ(Convert(c.options, c.in, 2), c.expected);
        EXPECT_EQ(Convert(c.options, c.in, 3), c.expected);
    }
    EXPECT_TRUE(fake.BoxAttempts().empty());
}

// A caller may go on after a stop (Input then does nothing): the space
// InputSpace offers must still be a whole piece inside the input block, not
// one after the undecoded rest of the piece that stopped.
TEST(FilterTest, InputSpaceAfterAStopIsThePieceItself) {
    FilterOptions options = Options(FILTER_REFS_NON_ASCII);
    options.cbPiece = 64;
    std::string out;
    FilterConverter converter(options, tobrin_test::AppendOutput, &out);
    std::size_t cbRoom;
    char* const pStart = converter.InputSpace(&cbRoom);
    ASSERT_EQ(cbRoom, 64u);
    std::memcpy(pStart, "ab", 2);
    std::memset(pStart + 2, 0xFF, cbRoom - 2); // not UTF-8 from byte 2 on
    EXPECT_EQ(converter.Input(cbRoom), FILTER_STOPPED);
    for (int i = 0; i < 3; ++i) {
        char* const pSpace = converter.InputSpace(&cbRoom);
        ASSERT_EQ(pSpace, pStart);
        ASSERT_EQ(cbRoom, 64u);
        std::memset(pSpace, 'a', cbRoom);
        EXPECT_EQ(converter.Input(cbRoom), FILTER_STOPPED);
    }
    EXPECT_EQ(converter.End(), FILTER_STOPPED);
    EXPECT_EQ(converter.ErrorOffset(), 2u);
    EXPECT_EQ(out, "ab");
}

// What the filter asks of both scanners: the code page named rather than the
// desktop's, and a stop at an unpaired surrogate without the box.
TEST(FilterTest, ScannersAskTheCodePageNamedAndStopWithoutTheBoxWhenTold) {
    tobrin::FakeDesktop fake; // ANSI code page 1252, which has the euro sign
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    ScanTextSet texts;
    FillScanTextSet(&texts, &set);
    using Scanner =
        BOOL (*)(const WCHAR*, const WCHAR*, const ScanTexts<WCHAR>*, const CharRefMode*, WCHAR**);
    for (Scanner scan : {&ScanTextRefW, &ScanTextFastW}) {
        const std::basic_string<WCHAR> in = tobrin_test::W(u"\u20ac\u00ff");
        std::vector<WCHAR> out(16 * 40 + 1);
        WCHAR* pEnd = out.data();
        const CharRefMode latin1 = {0, 1, 28591, 0, nullptr};
        EXPECT_TRUE(scan(in.data(), in.data() + in.size(), &texts.w, &latin1, &pEnd));
        EXPECT_EQ(tobrin_test::U16(out.data()), u"&#x20ac;\u00ff");

        const std::basic_string<WCHAR> lone = tobrin_test::W(std::u16string{u'a', 0xD800, u'b'});
        for (int bNoErrorBox = 0; bNoErrorBox < 2; ++bNoErrorBox) {
            const std::size_t cBoxes = fake.BoxAttempts().size();
            const CharRefMode held = {1, 0, CP_ACP, bNoErrorBox, nullptr};
            pEnd = out.data();
            EXPECT_FALSE(scan(lone.data(), lone.data() + lone.size(), &texts.w, &held, &pEnd));
            EXPECT_EQ(tobrin_test::U16(out.data()), u"a");
            EXPECT_EQ(fake.BoxAttempts().size(), cBoxes + (bNoErrorBox ? 0 : 1));
        }
    }
}

// Random text of units that start and end pairs, line breaks, characters of
// one to four UTF-8 bytes, and (with bBroken) now and then what stops a
// conversion: as UTF-8, or as UTF-16LE with bUtf16.
std::string RandomInput(std::mt19937* pRandom, bool bUtf16, bool bBroken, int cTokens) {
    static const char16_t* const kTokens[] = {u"-", u"/", u"*",  u"\r",        u"\n",
                                              u"a", u"<", u"\"", u"\t",        u"\u00e9",
                                              u"€", u"Œ", u"ÿ",  u"\U0001F600"};
    std::string in;
    for (int i = 0; i < cTokens; ++i) {
        const unsigned r = (*pRandom)() % 100;
        if (bBroken && r < 3) {
            if (bUtf16)
                in += std::string(r == 0 ? "\x00\xD8" : r == 1 ? "\x00\xDC" : "\x3D\xD8", 2);
            else
                in += r == 0 ? "\xFF" : r == 1 ? "\xE2\x82" : "\xED\xB0\x80";
            continue;
        }
        const std::u16string token = kTokens[r % std::size(kTokens)];
        in += bUtf16 ? tobrin_test::Utf16Le(token) : Utf8(token);
    }
    return in;
}

TEST(FilterTest, PiecesCutAnywhereGiveWhatTheWholeGives) {
    struct Mode {
        FilterRefs refs;
        UINT uCodePage;
    };
    const Mode kModes[] = {{FILTER_REFS_NONE, 1252},
                           {FILTER_REFS_NON_ASCII, 1252},
                           {FILTER_REFS_UNREPRESENTABLE, 1252},
                           {FILTER_REFS_UNREPRESENTABLE, 28591},
                           {FILTER_REFS_UNREPRESENTABLE, CP_UTF8}};
    std::mt19937 random(14);
    for (const Mode& mode : kModes) {
        for (int iEncodings = 0; iEncodings < 4; ++iEncodings) {
            for (int bDoubleSlash = 0; bDoubleSlash < 2; ++bDoubleSlash) {
                FilterOptions options = Options(mode.refs, mode.uCodePage);
                options.inputEncoding = iEncodings & 1 ? FILTER_UTF16LE : FILTER_UTF8;
                options.outputEncoding = iEncodings & 2 ? FILTER_UTF16LE : FILTER_UTF8;
                options.set.bDoubleSlash = bDoubleSlash;
                options.bCrLf = bDoubleSlash; // both line ends, too
                for (int iText = 0; iText < 12; ++iText) {
                    const std::string in = RandomInput(
                        &random, options.inputEncoding == FILTER_UTF16LE, iText % 3 == 2, 24);
                    const Converted whole = Convert(options, in, in.size() + 1);
                    SCOPED_TRACE(::testing::Message()
                                 << "refs " << mode.refs << " code page " << mode.uCodePage
                                 << " encodings " << iEncodings << " dslash " << bDoubleSlash
                                 << " text " << iText);
                    for (std::size_t cbPiece : {1, 2, 3, 4, 7})
                        ASSERT_EQ(Convert(options, in, cbPiece), whole) << "piece " << cbPiece;
                    // One boundary, at every position.
                    for (std::size_t iCut = 1; iCut < in.size(); ++iCut)
                        ASSERT_EQ(Convert(options, in, in.size(), iCut), whole) << "cut " << iCut;
                }
            }
        }
    }
}

TEST(FilterTest, LongRunsOfPairStartersAreHeldBackOneUnitAtATime) {
    // A run longer than a piece: the hyphens pair up from the run's start
    // whatever the pieces.
    FilterOptions options = Options(FILTER_REFS_NONE);
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "-&#45;";
    const std::string in(1001, '-');
    EXPECT_EQ(Convert(options, in, 64).out, expected + "-");
    EXPECT_EQ(Convert(options, "x" + in, 64).out, "x" + expected + "-");
    options.set.bDoubleSlash = 1;
    EXPECT_EQ(Convert(options, "///*/", 2).out, "/&#47;&#47;*/");
}

// Every pair the escaper's rules name, alone, in runs and beside the pairs
// it overlaps, cut at every position: the filter holds back what the
// scanners would join, whatever the pairs are, and the whole gives what the
// reference scan gives.
TEST(FilterTest, EveryPairOfTheRulesSurvivesEveryCut) {
    std::string units; // the units that start or end a pair
    for (const EscapePairRule& pair : kEscapePairs)
        units += {static_cast<char>(pair.first), static_cast<char>(pair.second)};
    for (int bDoubleSlash = 0; bDoubleSlash < 2; ++bDoubleSlash) {
        FilterOptions options = Options(FILTER_REFS_NONE);
        options.set.bDoubleSlash = bDoubleSlash;
        options.bCrLf = 1; // the output as the scan writes it
        ScanTextSet texts;
        FillScanTextSet(&texts, &options.set);
        for (const EscapePairRule& pair : kEscapePairs) {
            const std::string first(1, static_cast<char>(pair.first));
            const std::string second(1, static_cast<char>(pair.second));
            std::vector<std::string> ins = {"a" + first + second,
                                            "a" + first + first + second + second + first,
                                            "a" + first + second + first + second + first};
            for (char c : units)
                ins.push_back("a" + first + c + second + first + c);
            for (const std::string& in : ins) {
                SCOPED_TRACE(::testing::Message() << "dslash " << bDoubleSlash << " in " << in);
                std::vector<CHAR> ref(16 * in.size() + 1);
                CHAR* pEnd = ref.data();
                ScanTextRefA(in.data(), in.data() + in.size(), &texts.a, &pEnd);
                for (int bUtf16 = 0; bUtf16 < 2; ++bUtf16) {
                    options.inputEncoding = bUtf16 ? FILTER_UTF16LE : FILTER_UTF8;
                    options.outputEncoding = options.inputEncoding;
                    const std::string bytes =
                        bUtf16 ? tobrin_test::Utf16Le(std::u16string(in.begin(), in.end())) : in;
                    const Converted whole = Convert(options, bytes, bytes.size() + 1);
                    EXPECT_EQ(whole.out,
                              bUtf16 ? tobrin_test::Utf16Le(std::u16string(ref.data(), pEnd))
                                     : std::string(ref.data(), pEnd));
                    for (std::size_t iCut = 1; iCut < bytes.size(); ++iCut)
                        ASSERT_EQ(Convert(options, bytes, bytes.size(), iCut), whole)
                            << "cut " << iCut;
                    ASSERT_EQ(Convert(options, bytes, bUtf16 ? 2 : 1), whole);
                }
            }
        }
    }
}

// The differential test: the filter against the reference escaper on the
// test desktop (Scroll Lock and the ANSI code page set as the mode asks),
// with random settings files.
class FilterAgainstReferenceTest : public ::testing::Test {
  protected:
    void SetUp() override { bSilent = 0; }
    void TearDown() override { bSilent = 0; }

    // A settings file of random lines, some of them not settings at all.
    std::string RandomSettings() {
        static const char* const kLines[] = {
            "quot=0\n",  "quot=1\n",   "apos=0\n",  "apos=1\n",     "apos=2\n",
            "nl2br=0\n", "nl2br=1\n",  "nl2br=2\n", "nl2br=3\n",    "tab=0\n",
            "tab=1\n",   "tab=16\n",   "tab=17\n",  "dslash=1\n",   "DSlash=0\n",
            "# tab=2\n", "silent=1\n", "junk\r\n",  " tab = 3\r\n",
        };
        std::string text;
        for (unsigned i = m_random() % 6; i > 0; --i)
            text += kLines[m_random() % std::size(kLines)];
        return text;
    }

    // Random UTF-16 text without NUL, not "v"; unpaired surrogates only with
    // bLone.
    std::u16string RandomText(bool bLone) {
        static const char16_t kUnits[] = {
            u'a',  u'-', u'/', u'*',    u'\r',   u'\n',   u'&',     u'<', u'>', u'"',  u'\'',
            u'\t', u' ', u'Z', u'\xe9', u'\x80', u'\x9f', u'\x152', u'€', u'ÿ', u'中', u'\xfeff'};
        std::u16string text = u"x";
        for (unsigned i = m_random() % 40; i > 0; --i) {
            const unsigned r = m_random() % 100;
            if (r < 5)
                text += u"\U0001F600";
            else if (bLone && r < 7)
                text += static_cast<char16_t>(r == 5 ? 0xD800 : 0xDFFF);
            else
                text += kUnits[r % std::size(kUnits)];
        }
        return text;
    }

    std::mt19937 m_random{1414};
    ScopedTempCwd m_cwd;
};

TEST_F(FilterAgainstReferenceTest, UnicodeTextInEveryModeAndEncoding) {
    struct Desk {
        FilterRefs refs;
        bool bHeld, bToggled;
        UINT uCodePage;
    };
    const Desk kDesks[] = {{FILTER_REFS_NONE, false, false, 1252},
                           {FILTER_REFS_NON_ASCII, true, false, 1252},
                           {FILTER_REFS_UNREPRESENTABLE, false, true, 1252},
                           {FILTER_REFS_UNREPRESENTABLE, false, true, 28591},
                           {FILTER_REFS_UNREPRESENTABLE, false, true, CP_UTF8}};
    for (const Desk& desk : kDesks) {
        tobrin::FakeDesktop fake;
        fake.SetScrollLock(desk.bHeld, desk.bToggled);
        fake.SetAnsiCodePage(desk.uCodePage);
        for (int iEncodings = 0; iEncodings < 4; ++iEncodings) {
            for (int iText = 0; iText < 25; ++iText) {
                const bool bUtf16In = iEncodings & 1;
                const bool bUtf16Out = iEncodings & 2;
                const std::u16string text = RandomText(bUtf16In && bUtf16Out);
                const std::string settings = RandomSettings();
                m_cwd.WriteFile("tobrin.ini", settings);
                SCOPED_TRACE(::testing::Message()
                             << "refs " << desk.refs << " code page " << desk.uCodePage
                             << " encodings " << iEncodings << " text " << tobrin_test::Utf8(text)
                             << " settings " << settings);

                std::vector<WCHAR> out(16 * text.size() + 1);
                const std::basic_string<WCHAR> in = tobrin_test::W(text);
                const BOOL bDone = EscapeTextRefW(in.c_str(), out.data());
                const std::u16string expected = tobrin_test::U16(out.data());

                FilterCommand command;
                command.options = Options(desk.refs, desk.uCodePage);
                command.options.inputEncoding = bUtf16In ? FILTER_UTF16LE : FILTER_UTF8;
                command.options.outputEncoding = bUtf16Out ? FILTER_UTF16LE : FILTER_UTF8;
                command.options.bCrLf = 1;
                command.settingsPath = m_cwd.Path() + "/tobrin.ini";
                std::string error;
                ASSERT_TRUE(ApplyFilterSettings(&command, &error)) << error;
                const Converted c =
                    Convert(command.options,
                            bUtf16In ? tobrin_test::Utf16Le(text) : tobrin_test::Utf8(text), 5);
                EXPECT_EQ(c.out,
                          bUtf16Out ? tobrin_test::Utf16Le(expected) : tobrin_test::Utf8(expected));
                EXPECT_EQ(c.state, bDone ? FILTER_GOING : FILTER_STOPPED);
            }
        }
    }
}

// With line ends as LF (the newline texts written with LF for their CR LF)
// and as CR LF, in pieces of three bytes and in one piece long enough for the
// scan's 64-byte blocks.
TEST_F(FilterAgainstReferenceTest, BytesWithoutReferences) {
    tobrin::FakeDesktop fake;
    for (int iText = 0; iText < 100; ++iText) {
        std::string in = "x";
        for (unsigned i = m_random() % (iText % 4 == 0 ? 400 : 40); i > 0; --i) {
            const unsigned r = m_random() % 4;
            in += r == 0 ? static_cast<char>(0x80 + m_random() % 0x80)
                         : "-/*\r\n&<>\"'\tab"[m_random() % 13];
        }
        const std::string settings = RandomSettings();
        m_cwd.WriteFile("tobrin.ini", settings);
        SCOPED_TRACE(::testing::Message() << "text " << in << " settings " << settings);
        std::vector<CHAR> out(16 * in.size() + 1);
        ASSERT_TRUE(EscapeTextRefA(in.c_str(), out.data()));

        // The reference's CRs all end newline texts.
        std::string lf;
        for (const char* p = out.data(); *p; ++p) {
            if (!(p[0] == '\r' && p[1] == '\n'))
                lf += *p;
        }
        for (int bCrLf = 0; bCrLf < 2; ++bCrLf) {
            FilterCommand command;
            command.options = Options(FILTER_REFS_NONE);
            command.options.bCrLf = bCrLf;
            command.settingsPath = m_cwd.Path() + "/tobrin.ini";
            std::string error;
            ASSERT_TRUE(ApplyFilterSettings(&command, &error)) << error;
            const std::string expected = bCrLf ? std::string(out.data()) : lf;
            EXPECT_EQ(Convert(command.options, in, 3).out, expected) << "--crlf " << bCrLf;
            EXPECT_EQ(Convert(command.options, in, in.size()).out, expected) << "--crlf " << bCrLf;
        }
    }
}

} // namespace

// The code page is asked about each unit value once for the whole
// conversion, not once a piece, in either encoding; a call that fails is not
// remembered: that unit counts as representable that once and is asked
// about again.
TEST(FilterTest, AsksTheCodePageOnceAUnitValueAcrossPieces) {
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"\u4e2d\u00e9a";
    for (FilterEncoding encoding : {FILTER_UTF8, FILTER_UTF16LE}) {
        SCOPED_TRACE(encoding == FILTER_UTF8 ? "UTF-8" : "UTF-16LE");
        FilterOptions options = Options(FILTER_REFS_UNREPRESENTABLE);
        options.inputEncoding = encoding;
        options.outputEncoding = encoding;
        const std::string in = encoding == FILTER_UTF8 ? Utf8(text) : tobrin_test::Utf16Le(text);
        std::u16string expected;
        for (int i = 0; i < 40; ++i)
            expected += u"&#x4e2d;\u00e9a";
        const auto encoded = [&](const std::u16string& s) {
            return encoding == FILTER_UTF8 ? Utf8(s) : tobrin_test::Utf16Le(s);
        };
        {
            tobrin::FakeDesktop fake;
            EXPECT_EQ(Convert(options, in, 4).out, encoded(expected));
            // 中 and é, once each (the fast scans ask nothing of ASCII).
            EXPECT_EQ(fake.FailableCalls().size(), 2u);
        }
        {
            tobrin::FakeDesktop fake;
            fake.FailCall(1);
            EXPECT_EQ(Convert(options, in, 4).out,
                      encoded(u"\u4e2d\u00e9a" +
                              expected.substr(std::u16string(u"&#x4e2d;\u00e9a").size())));
            EXPECT_EQ(fake.FailableCalls().size(), 3u);
        }
    }
}
