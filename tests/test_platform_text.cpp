// The platform layer's own text services and its test desktop.

#include "testing/fake.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/utf.h"
#include "emulation/win32_emulation.h"
#include "system_cases.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using tobrin::FakeDesktop;
using tobrin_test::Format;
using tobrin_test::U16;
using tobrin_test::W;

namespace {

// Checks the text conversions, formatting and string routines behind the Win32-style calls, and
// the fake desktop that serves those calls in tests. A test that depends on desktop state builds a
// FakeDesktop first, sets its code page, contents or failures, makes the ordinary free-function
// calls, and then reads back what the fake recorded. The long conversion tests compute their
// expected bytes one unit at a time from the single-unit functions, so the table tests here are
// the ground they stand on. The clipboard tests follow a strict order: open, empty, allocate,
// fill, unlock, place, close.
TEST(Cp1252, ConvertsEveryByteBackToItself) {
    for (int b = 0; b < 256; ++b) {
        WCHAR u = tobrin::Cp1252ToUnit(static_cast<unsigned char>(b));
        // Passing for all 256 bytes also proves that no two bytes share a unit, so the reverse
        // array built in EveryUnitGivesTheByteThatGivesItBack has no slot written twice.
        EXPECT_EQ(tobrin::UnitToCp1252(u), b) << "byte " << b;
    }
}

// An unassigned byte comes out as the control of the same number, so 0x81 gives U+0081, while an
// assigned one such as 0x9F gives its own character, U+0178.
TEST(Cp1252, KnowsTheUnassignedBytesAndTheEuro) {
    const struct {
        unsigned char b;
        char16_t u;
    } cases[] = {{0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8D, u'\u008D'}, {0x8F, u'\u008F'},
                 {0x90, u'\u0090'}, {0x9D, u'\u009D'}, {0x9F, u'\u0178'}, {0xE9, u'\u00E9'}};
    for (const auto& c : cases)
        EXPECT_EQ(tobrin::Cp1252ToUnit(c.b), static_cast<WCHAR>(c.u)) << int(c.b);
    // C1 controls that the code page does not assign a byte to.
    EXPECT_EQ(tobrin::UnitToCp1252(0x0080), -1);
    // Byte 0x9F already stands for U+0178 and byte 0x80 for U+20AC, so the controls with those
    // numbers have no byte left to go to.
    EXPECT_EQ(tobrin::UnitToCp1252(0x009F), -1);
}

// Every unit is answered with the byte that gives it back, or -1.
TEST(Cp1252, EveryUnitGivesTheByteThatGivesItBack) {
    // This is the forward table turned round: a slot that no byte writes keeps -1, the answer for
    // a unit without a byte.
    std::vector<int> expected(0x10000, -1);
    for (int b = 0; b < 256; ++b)
        expected[tobrin::Cp1252ToUnit(static_cast<unsigned char>(b))] = b;
    // The counter is wider than a unit on purpose: a 16-bit one would wrap to 0 after 0xFFFF and
    // the loop would never end.
    for (unsigned u = 0; u < 0x10000; ++u)
        ASSERT_EQ(tobrin::UnitToCp1252(static_cast<WCHAR>(u)), expected[u]) << "unit " << u;
}

TEST(WideCharToMultiByteTest, ConvertsAsWindows1252Does) {
    FakeDesktop fake;
    tobrin_test::ExpectCp1252Conversions();
}

TEST(WideCharToMultiByteTest, ConvertsAsIso8859_1Does) {
    FakeDesktop fake;
    // CP_ACP now means 28591. The loop below measures through CP_ACP and converts by the number
    // 28591, so both ways of naming the page must agree.
    fake.SetAnsiCodePage(28591);
    const struct {
        const char* name;
        std::u16string text;
        const char* pszDefault;
        std::string bytes;
        BOOL bUsed;
    } cases[] = {
        // Every unit up to U+00FF is its own byte, the C1 controls and the
        // euro's 1252 byte included.
        {"Latin-1", u"na\u00efve \u0080\u009f\u00ff", nullptr, "na\xEFve \x80\x9F\xFF", FALSE},
        {"beyond U+00FF", u"na\u00efve \u20ac", nullptr, "na\xEFve ?", TRUE},
        {"a 1252 letter", u"x\u0152", nullptr, "x?", TRUE},
        {"a surrogate pair", u"a\U0001F600", nullptr, "a??", TRUE},
        {"a default given", u"\u03b1b", "*", "*b", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = W(c.text);
        const int cch = static_cast<int>(w.size());
        // The flag starts as the opposite of the expected answer, so a call that never writes it
        // fails the comparison. It is set again before the second call because the first may have
        // written it.
        BOOL bUsed = !c.bUsed;
        const int cb = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), cch, nullptr, 0,
                                           c.pszDefault, &bUsed);
        ASSERT_EQ(cb, static_cast<int>(c.bytes.size()));
        // There is no room for a terminator: with an explicit length that leaves it out, none is
        // converted.
        std::string out(c.bytes.size(), '\0');
        bUsed = !c.bUsed;
        EXPECT_EQ(WideCharToMultiByte(28591, WC_NO_BEST_FIT_CHARS, w.c_str(), cch, out.data(), cb,
                                      c.pszDefault, &bUsed),
                  cb);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(bUsed, c.bUsed);
        // One byte short fails.
        EXPECT_EQ(
            WideCharToMultiByte(28591, 0, w.c_str(), cch, out.data(), cb - 1, nullptr, nullptr), 0);
    }
}

// Runs of ASCII are converted a block of units at a time: one unit of
// another kind anywhere in a text, near a block's edge or in the last units,
// gives what converting unit by unit gives, measured or converted, with the
// length given or up to the terminator, and a buffer one byte short fails.
TEST(WideCharToMultiByteTest, LongTextsConvertAsUnitByUnit) {
    // These sit on either side of the limits that matter: the last ASCII unit, the last unit of
    // Latin-1, letters only 1252 has, each kind of lone surrogate, and a pair that takes two
    // units.
    const std::u16string specials[] = {u"\u007f", u"\u0080", u"\u00e9", u"\u00ff", u"\u0100",
                                       u"\u0152", u"\u20ac", u"\xD800", u"\xDC00", u"\U0001F600"};
    for (UINT uCodePage : {1252u, 28591u, static_cast<UINT>(CP_UTF8)}) {
        FakeDesktop fake;
        fake.SetAnsiCodePage(uCodePage);
        const bool bUtf8 = uCodePage == CP_UTF8;
        // Windows fails a UTF-8 conversion that is given this flag, so UTF-8 runs with 0 and,
        // further down, without a pointer for the used flag.
        const DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
        for (const std::u16string& special : specials) {
            for (size_t len = 0; len <= 40; ++len) {
                // The end position counts too: at pos == len the insertion appends, so a length of
                // 2 is tried with the special unit first, in the middle and last.
                for (size_t pos = 0; pos <= len; ++pos) {
                    std::u16string text(len, u'a');
                    text.insert(pos, special);
                    SCOPED_TRACE(testing::Message() << uCodePage << " unit " << int(special[0])
                                                    << " at " << pos << " of " << text.size());
                    // The rules one unit (or, for UTF-8, one code point) at a time.
                    std::string expected;
                    BOOL bExpectUsed = FALSE;
                    if (bUtf8) {
                        // The temporary made by W lives until the whole statement ends, so the
                        // pointer stays valid during the call.
                        expected = tobrin::Utf16ToUtf8(W(text).data(), text.size());
                    } else {
                        for (char16_t u : text) {
                            int b = uCodePage == 1252 ? tobrin::UnitToCp1252(u)
                                                      : (u <= 0xFF ? int(u) : -1);
                            // The flag only ever goes up: one unit without a byte sets it for the
                            // whole text. U+0152 leaves it FALSE under 1252 but sets it under
                            // 28591.
                            bExpectUsed |= b < 0;
                            expected.push_back(static_cast<char>(b < 0 ? '?' : b));
                        }
                    }
                    // Both lengths tried below take in the terminator: -1 converts through it and
                    // cch counts it. A lone U+00E9 in 28591 thus expects two bytes, 0xE9 and 0.
                    expected.push_back('\0');
                    const auto w = W(text);
                    const int cch = static_cast<int>(w.size()) + 1;
                    const int cb = static_cast<int>(expected.size());
                    for (int cchGiven : {-1, cch}) {
                        BOOL bUsed = !bExpectUsed;
                        EXPECT_EQ(WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), cchGiven, nullptr,
                                                      0, nullptr, bUtf8 ? nullptr : &bUsed),
                                  cb);
                        if (!bUtf8) {
                            EXPECT_EQ(bUsed, bExpectUsed);
                        }
                        // The filler differs from the expected final zero, so a terminator that is
                        // counted but not written shows up in the comparison.
                        std::string out(expected.size(), 'x');
                        bUsed = !bExpectUsed;
                        EXPECT_EQ(WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), cchGiven,
                                                      out.data(), cb, nullptr,
                                                      bUtf8 ? nullptr : &bUsed),
                                  cb);
                        EXPECT_EQ(out, expected);
                        if (!bUtf8) {
                            EXPECT_EQ(bUsed, bExpectUsed);
                        }
                        // The expected bytes hold at least the special unit and the terminator, so
                        // cb - 1 is never 0. A size of 0 would ask for a measurement and return
                        // the full length instead of failing.
                        EXPECT_EQ(WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), cchGiven,
                                                      out.data(), cb - 1, nullptr, nullptr),
                                  0);
                    }
                }
            }
        }
    }
}

// Texts mostly outside ASCII are converted a block at a time too, the units
// the code page lacks and the ones left to its table anywhere in a block
// (one of each in the same lane of its two halves, say), with the default
// character given or not: the bytes and the flag are what converting unit by
// unit gives.
TEST(WideCharToMultiByteTest, NonAsciiTextsConvertAsUnitByUnit) {
    // The edges of the ranges the block test tells apart, and units in them.
    const char16_t kProbes[] = {0x007F, 0x0080, 0x0081, 0x009F, 0x00A0, 0x00E9, 0x00FF, 0x0100,
                                0x0151, 0x0152, 0x0159, 0x017E, 0x0192, 0x0193, 0x02C5, 0x02C6,
                                0x02DC, 0x02DD, 0x2012, 0x2013, 0x20AC, 0x2122, 0x2123, 0x4E2D,
                                0x7FFF, 0x8000, 0xD800, 0xDC00, 0xFFFF};
    // U+4E2D has no byte in either page, U+00E9 has the same byte in both, and U+0161 has one in
    // 1252 only. The three-unit pattern shifts its kinds against any block whose size is not a
    // multiple of three.
    const std::u16string kBackgrounds[] = {u"\u4e2d", u"\u00e9", u"\u4e2d\u00e9a", u"\u0161"};
    // The seed is fixed, so each run makes the same mixtures and a failure named by its number can
    // be repeated.
    std::mt19937 rng(1252);
    for (UINT uCodePage : {1252u, 28591u}) {
        FakeDesktop fake;
        fake.SetAnsiCodePage(uCodePage);
        // The code page is captured only for computing the expected bytes; the conversions
        // themselves use CP_ACP and so depend on the fake set up just above.
        const auto check = [uCodePage](const std::u16string& text, const char* pszDefault) {
            std::string expected;
            BOOL bExpectUsed = FALSE;
            for (char16_t u : text) {
                const int b = uCodePage == 1252 ? tobrin::UnitToCp1252(u) : (u <= 0xFF ? u : -1);
                bExpectUsed |= b < 0;
                expected.push_back(b < 0 ? (pszDefault ? *pszDefault : '?') : static_cast<char>(b));
            }
            const auto w = W(text);
            const int cch = static_cast<int>(w.size());
            std::string out(expected.size(), 'x');
            BOOL bUsed = !bExpectUsed;
            // One unit gives exactly one byte in both pages, replaced or not, so the measured size
            // must equal cch, and the second call gets a buffer with nothing to spare.
            EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), cch, nullptr, 0,
                                          pszDefault, &bUsed),
                      cch);
            EXPECT_EQ(bUsed, bExpectUsed);
            bUsed = !bExpectUsed;
            EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), cch, out.data(),
                                          cch, pszDefault, &bUsed),
                      cch);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(bUsed, bExpectUsed);
        };
        for (const std::u16string& background : kBackgrounds) {
            for (char16_t probe : kProbes) {
                // The lengths leave different tails after whole blocks: with blocks of 16 units,
                // for instance, 0, 1, 1 and 8 units are left over.
                for (size_t len : {16, 17, 33, 40}) {
                    for (size_t pos = 0; pos < len; ++pos) {
                        std::u16string text;
                        while (text.size() < len)
                            text += background;
                        // Whole copies of the background may overshoot, as six copies of the
                        // three-unit one make 18 units for a length of 16, so the text is cut
                        // before the probe replaces one unit.
                        text.resize(len);
                        text[pos] = probe;
                        SCOPED_TRACE(testing::Message() << uCodePage << " unit " << int(probe)
                                                        << " at " << pos << " of " << len);
                        // Odd positions pass "#" and even ones pass null, which must give '?'.
                        check(text, pos % 2 ? "#" : nullptr);
                        // The checks inside the lambda do not stop the test, so this does, before
                        // one fault is reported thousands of times.
                        if (::testing::Test::HasFailure())
                            return;
                    }
                }
            }
        }
        // Random mixtures: several kinds in one block.
        for (int iText = 0; iText < 400; ++iText) {
            // The length runs from 1 to 64 and is never 0, which Windows treats as an error.
            std::u16string text(1 + rng() % 64, u'a');
            for (char16_t& u : text)
                u = kProbes[rng() % std::size(kProbes)];
            SCOPED_TRACE(testing::Message() << uCodePage << " mixture " << iText);
            check(text, iText % 2 ? "#" : nullptr);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// The same two bytes are placed under 1252 and 28591: 0x80 must read as U+20AC in the first and
// U+0080 in the second, so the text can't come from a fixed table.
TEST(PlacedTextTest, CfTextReadsInTheDesktopsAnsiCodePage) {
    const struct {
        UINT uCodePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {1252, "\x80\xE9", u"\u20ac\u00e9"},
        {28591, "\x80\xE9", u"\u0080\u00e9"},
        {CP_UTF8, "\xE2\x82\xAC\xC3\xA9", u"\u20ac\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uCodePage);
        FakeDesktop fake;
        fake.SetAnsiCodePage(c.uCodePage);
        tobrin::Win32Emulation win(fake);
        ASSERT_TRUE(win.OpenClipboard(NULL));
        ASSERT_TRUE(win.EmptyClipboard());
        // GMEM_MOVEABLE alone does not promise zeroed memory, so the extra byte is for a
        // terminator that has to be written by hand below.
        HGLOBAL hMem = win.GlobalAlloc(GMEM_MOVEABLE, c.bytes.size() + 1);
        ASSERT_TRUE(hMem != NULL);
        char* p = static_cast<char*>(win.GlobalLock(hMem));
        std::copy(c.bytes.begin(), c.bytes.end(), p);
        p[c.bytes.size()] = 0;
        // The result is not checked because GlobalUnlock returns FALSE when the last lock goes,
        // which is the normal case here.
        win.GlobalUnlock(hMem);
        // Once this succeeds the clipboard owns the block, so the test must not free it.
        ASSERT_TRUE(win.SetClipboardData(CF_TEXT, hMem) != NULL);
        std::u16string text;
        ASSERT_TRUE(win.PlacedText(&text));
        EXPECT_EQ(text, c.text);
        std::string bytes;
        // The bytes come back as they were placed, without the terminator and without a trip
        // through UTF-16.
        ASSERT_TRUE(win.PlacedAnsiText(&bytes));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_TRUE(win.CloseClipboard());
    }
}

TEST(WideCharToMultiByteTest, FailsWhenTheBufferIsTooSmall) {
    FakeDesktop fake;
    tobrin_test::ExpectTooSmallBuffersFail();
}

TEST(WideCharToMultiByteTest, Utf8ConvertsWithoutFlagsOrDefaultCharacter) {
    FakeDesktop fake;
    tobrin_test::ExpectUtf8Conversions();
}

TEST(WideCharToMultiByteTest, Utf8RefusesTheDefaultCharacterAsWindowsDoes) {
    FakeDesktop fake;
    auto w = W(u"\u00e9\U0001F600");
    BOOL bUsed = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr,
                                  &bUsed),
              0);
    // With the flags at 0, the pointer for the used flag is alone enough to make the call fail.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, &bUsed), 0);
}

TEST(Utf16ToUtf8Test, ReplacesUnpairedSurrogates) {
    // The literal is split because 'b' is a hexadecimal digit and would otherwise be read as part
    // of the escape before it. The expected bytes are split for the same reason.
    auto w = W(u"a\xD800"
               u"b\xDC00");
    EXPECT_EQ(tobrin::Utf16ToUtf8(w.data(), w.size()), "a\xEF\xBF\xBD"
                                                       "b\xEF\xBF\xBD");
}

TEST(Wsprintf, FormatsWhatTheProgramAsksFor) {
    tobrin_test::ExpectProgramFormats();
    // A narrow text is widened byte by byte as Windows-1252.
    EXPECT_EQ(Format(WTEXT("on %hs (%hs)"), "Dec  2 2026", "\xE9\x80"),
              u"on Dec  2 2026 (\u00e9\u20ac)");
}

TEST(Wsprintf, StopsAt1023UnitsAsWindowsDoes) {
    // The Windows limit is 1024 units with the terminator, which leaves 1023 for the text.
    EXPECT_EQ(tobrin_test::ExpectFormatsStopAt1023Units(), 1023);
}

// lstrlenW looks at aligned vectors once it can: every length, starting at
// every offset within a vector's reach, and the units after the terminator
// never count.
TEST(StringRoutines, LengthsAtEveryAlignment) {
    // The filler has no zero byte, so the only terminator is the one each round writes. The
    // furthest is at 39 + 297 = 336, which leaves filler behind it within the 400.
    std::vector<WCHAR> buf(400, 0x4141);
    std::vector<char> bytes(400, 'b');
    for (size_t offset = 0; offset < 40; ++offset) {
        for (size_t len = 0; len < 300; len += (len < 80 ? 1 : 7)) {
            buf[offset + len] = 0;
            bytes[offset + len] = 0;
            EXPECT_EQ(lstrlenW(buf.data() + offset), static_cast<int>(len)) << offset;
            EXPECT_EQ(lstrlenA(bytes.data() + offset), static_cast<int>(len)) << offset;
            // The filler is put back before the next round; otherwise a longer text would end at
            // the old terminator.
            buf[offset + len] = 0x4141;
            bytes[offset + len] = 'b';
        }
    }
    // A text whose units have a zero byte but no zero unit.
    const std::u16string text = u"\u0100\u0001\u4e00abc\u0100\u0100\u0100\u0100\u0100\u0100"
                                u"\u0100\u0100\u0100\u0100\u0100\u0100\u0100\u0100\u0100\u0100";
    // U+0001 followed by U+4E00 puts two zero bytes side by side in little-endian memory, across
    // two units. A search for any zero pair would stop there instead of counting all 22 units.
    EXPECT_EQ(lstrlenW(W(text).c_str()), static_cast<int>(text.size()));
}

TEST(StringRoutines, CompareUnitByUnit) {
    EXPECT_EQ(lstrcmpW(WTEXT("v"), WTEXT("v")), 0);
    EXPECT_LT(lstrcmpW(WTEXT("V"), WTEXT("v")), 0);
    EXPECT_GT(lstrcmpW(WTEXT("v\r\n"), WTEXT("v")), 0);
    // By value U+00E9 is above 'z' (0x7A); a dictionary order would put it before.
    EXPECT_GT(lstrcmpW(W(u"\u00e9").c_str(), WTEXT("z")), 0);
    EXPECT_GT(lstrcmpA("\xE9", "z"), 0); // bytes compare as unsigned
    EXPECT_EQ(lstrlenW(nullptr), 0);
    char buf[16];
    lstrcpyA(buf, "ab");
    // Appending starts at the terminator that lstrcpyA wrote, so the copy must come first. Neither
    // call knows the size of buf; "abcd" and its terminator take 5 of the 16.
    lstrcatA(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(lstrlenA(buf), 4);
}

TEST(FakeDesktop, ReportsScrollLockAndRecordsBoxesAndDebugLines) {
    FakeDesktop fake;
    const struct {
        bool bHeld, bToggled;
        int high, low;
    } cases[] = {
        {false, false, 0, 0}, {true, false, 1, 0}, {false, true, 0, 1}, {true, true, 1, 1}};
    for (const auto& c : cases) {
        // Held goes to the down bit and toggled to the toggle bit, each independent of the other,
        // while another key (0x41) stays at 0 throughout.
        fake.SetScrollLock(c.bHeld, c.bToggled);
        SHORT s = GetKeyState(VK_SCROLL);
        EXPECT_EQ((s & KEY_STATE_DOWN) != 0, c.high != 0);
        EXPECT_EQ((s & KEY_STATE_TOGGLED) != 0, c.low != 0);
        EXPECT_EQ(GetKeyState(0x41), 0);
    }
    EXPECT_EQ(MessageBoxW(nullptr, WTEXT("one"), WTEXT("cap"), MB_ICONINFORMATION), IDOK);
    MessageBoxW(nullptr, WTEXT("two"), WTEXT("cap"), MB_ICONWARNING);
    OutputDebugStringW(WTEXT("line\r\n"));
    // This stops the test if a box is missing, since the lines below index into the list.
    ASSERT_EQ(fake.Boxes().size(), 2u);
    EXPECT_EQ(fake.Boxes()[0].text, u"one");
    EXPECT_EQ(fake.Boxes()[0].caption, u"cap");
    EXPECT_EQ(fake.Boxes()[0].type, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(fake.Boxes()[1].type, static_cast<UINT>(MB_ICONWARNING));
    ASSERT_EQ(fake.DebugLines().size(), 1u);
    EXPECT_EQ(fake.DebugLines()[0], u"line\r\n");
}

TEST(FakeDesktop, FailsTheChosenCallOnceOrFromThenOn) {
    FakeDesktop fake;
    // The second allocation fails and the third succeeds, because without a second argument the
    // failure happens once.
    fake.FailCall(2);
    HGLOBAL h1 = GlobalAlloc(GHND, 4);
    EXPECT_TRUE(h1 != nullptr);
    EXPECT_TRUE(GlobalAlloc(GHND, 4) == nullptr);
    HGLOBAL h3 = GlobalAlloc(GHND, 4);
    EXPECT_TRUE(h3 != nullptr);
    GlobalFree(h1);
    GlobalFree(h3);
    // Only the two blocks that were handed out are freed, so a count of 0 shows that the failed
    // call left nothing behind.
    EXPECT_EQ(fake.LiveGlobalBlocks(), 0);
    // Call numbers run on from the earlier calls, so the next one is the number recorded so far
    // plus one. With true, every failable call from there on fails, whatever its kind.
    fake.FailCall(static_cast<long>(fake.FailableCalls().size()) + 1, true);
    EXPECT_TRUE(GlobalAlloc(GHND, 4) == nullptr);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(MessageBoxW(nullptr, WTEXT("x"), WTEXT("y"), 0), 0);
    // A box that fails returns 0 and is not recorded.
    EXPECT_TRUE(fake.Boxes().empty());
}

TEST(FakeDesktop, TheClipboardOwnsWhatIsPlacedOnIt) {
    FakeDesktop fake;
    // The size of 4 counts the terminator. The comparison below also gives the length, since a
    // string built from the literal alone would stop at the zero.
    fake.PutFormat(CF_TEXT, "old", 4);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // Until it is closed, the desktop keeps what it held.
    EXPECT_EQ(fake.FormatBytes(CF_TEXT), std::string("old\0", 4));
    // GHND zeroes the block, so writing two of the three bytes leaves the terminator already in
    // place.
    HGLOBAL h = GlobalAlloc(GHND, 3);
    ASSERT_TRUE(h != nullptr);
    char* p = static_cast<char*>(GlobalLock(h));
    p[0] = 'h';
    p[1] = 'i';
    EXPECT_FALSE(GlobalUnlock(h)); // FALSE once the lock count is back to zero
    EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
    EXPECT_TRUE(CloseClipboard());
    // The placed bytes reach the desktop at the close, replacing "old".
    EXPECT_EQ(fake.FormatBytes(CF_TEXT), std::string("hi\0", 3));
    EXPECT_EQ(fake.LiveGlobalBlocks(), 0); // the block went to the desktop
    UINT list[2] = {CF_UNICODETEXT, CF_TEXT};
    // The list is in order of preference: CF_UNICODETEXT is asked for first but is not there, so
    // CF_TEXT is the answer.
    EXPECT_EQ(GetPriorityClipboardFormat(list, 2), CF_TEXT);
}

// The desktop that serves the calls until another starts (tobrin-filter runs
// on it) has no clipboard: it holds nothing and cannot be opened.
TEST(BuiltInDesktop, HasNoClipboard) {
    UINT list[2] = {CF_UNICODETEXT, CF_TEXT};
    // Windows answers 0 for an empty clipboard and -1 for one that holds only formats outside the
    // list, so 0 says there is nothing at all.
    EXPECT_EQ(GetPriorityClipboardFormat(list, 2), 0);
    EXPECT_FALSE(OpenClipboard(nullptr));
    // Closing fails because the open before it did not succeed.
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(tobrin::CurrentWin32().LiveGlobalBlocks(), 0);
}

} // namespace
