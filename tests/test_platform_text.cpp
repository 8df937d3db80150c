// The platform layer's own text services and its test desktop.

#include "platform/testing/fake.h"
#include "platform/platform.h"
#include "platform/posix/text.h"
#include "platform/posix/utf.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

using tobrin::FakeDesktop;
using tobrin_test::Format;
using tobrin_test::U16;
using tobrin_test::W;

namespace {

std::string Ansi(const std::u16string& text, BOOL* pbUsed) {
    auto w = W(text);
    int k = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(k), '\xAA');
    *pbUsed = FALSE;
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out.data(), k,
                                      nullptr, pbUsed);
    EXPECT_EQ(written, k);
    return out;
}

TEST(Cp1252, ConvertsEveryByteBackToItself) {
    for (int b = 0; b < 256; ++b) {
        WCHAR u = tobrin::Cp1252ToUnit(static_cast<unsigned char>(b));
        EXPECT_EQ(tobrin::UnitToCp1252(u), b) << "byte " << b;
    }
}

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
    EXPECT_EQ(tobrin::UnitToCp1252(0x009F), -1);
}

TEST(WideCharToMultiByteTest, MeasuresAndConvertsWithTheTerminator) {
    FakeDesktop fake;
    BOOL bUsed = TRUE;
    std::string out = Ansi(u"a\u00e9\u20ac", &bUsed);
    EXPECT_EQ(out, std::string("a\xE9\x80", 4));
    EXPECT_FALSE(bUsed);
}

TEST(WideCharToMultiByteTest, ReplacesEachUnrepresentableUnitWithOneQuestionMark) {
    FakeDesktop fake;
    BOOL bUsed = FALSE;
    // alpha, a surrogate pair (U+1F600) and a C1 control
    std::string out = Ansi(u"x\u03b1\U0001F600\u0085", &bUsed);
    EXPECT_EQ(out, std::string("x????", 6));
    EXPECT_TRUE(bUsed);
}

TEST(WideCharToMultiByteTest, FailsWhenTheBufferIsTooSmall) {
    FakeDesktop fake;
    auto w = W(u"abc");
    char buf[3];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, 3, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), 3, buf, 3, nullptr, nullptr), 3);
}

TEST(WideCharToMultiByteTest, Utf8RefusesTheDefaultCharacterAsWindowsDoes) {
    FakeDesktop fake;
    auto w = W(u"\u00e9\U0001F600");
    BOOL bUsed = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr,
                                  &bUsed),
              0);
    char buf[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, buf, 16, nullptr, nullptr), 7);
    EXPECT_EQ(std::string(buf), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf16ToUtf8Test, ReplacesUnpairedSurrogates) {
    auto w = W(u"a\xD800"
               u"b\xDC00");
    EXPECT_EQ(tobrin::Utf16ToUtf8(w.data(), w.size()), "a\xEF\xBF\xBD"
                                                       "b\xEF\xBF\xBD");
}

TEST(Wsprintf, FormatsWhatTheProgramAsksFor) {
    EXPECT_EQ(Format(WTEXT("Iuput length: %d\r\n%s"), 3, WTEXT("Success!")),
              u"Iuput length: 3\r\nSuccess!");
    EXPECT_EQ(Format(WTEXT("%d|%d"), -42, 0), u"-42|0");
    EXPECT_EQ(Format(WTEXT("%d %d"), 2147483647, -2147483647 - 1), u"2147483647 -2147483648");
    EXPECT_EQ(Format(WTEXT("&#x%04x;"), 0xe9), u"&#x00e9;");
    EXPECT_EQ(Format(WTEXT("&#x%04x;"), 0xfffd), u"&#xfffd;");
    EXPECT_EQ(Format(WTEXT("&#x%06x;"), 0x1f600), u"&#x01f600;");
    EXPECT_EQ(Format(WTEXT("&#x%06x;"), 0x10ffff), u"&#x10ffff;");
    EXPECT_EQ(Format(WTEXT("on %hs (%hs)"), "Dec  2 2026", "\xE9\x80"),
              u"on Dec  2 2026 (\u00e9\u20ac)");
    EXPECT_EQ(Format(WTEXT("100%% %5d|%-3d|"), 7, 1), u"100%     7|1  |");
}

TEST(Wsprintf, StopsAt1023UnitsAsWindowsDoes) {
    std::u16string longText(2000, u'x');
    auto w = W(longText);
    WCHAR buf[2100];
    EXPECT_EQ(wsprintfW(buf, WTEXT("%s"), w.c_str()), 1023);
    EXPECT_EQ(U16(buf).size(), 1023u);
}

TEST(StringRoutines, CompareUnitByUnit) {
    EXPECT_EQ(lstrcmpW(WTEXT("v"), WTEXT("v")), 0);
    EXPECT_LT(lstrcmpW(WTEXT("V"), WTEXT("v")), 0);
    EXPECT_GT(lstrcmpW(WTEXT("v\r\n"), WTEXT("v")), 0);
    EXPECT_GT(lstrcmpW(W(u"\u00e9").c_str(), WTEXT("z")), 0);
    EXPECT_GT(lstrcmpA("\xE9", "z"), 0); // bytes compare as unsigned
    EXPECT_EQ(lstrlenW(nullptr), 0);
    char buf[16];
    lstrcpyA(buf, "ab");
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
        fake.SetScrollLock(c.bHeld, c.bToggled);
        SHORT s = GetKeyState(VK_SCROLL);
        EXPECT_EQ((s & 0x8000) != 0, c.high != 0);
        EXPECT_EQ((s & 0x0001) != 0, c.low != 0);
        EXPECT_EQ(GetKeyState(0x41), 0);
    }
    EXPECT_EQ(MessageBoxW(nullptr, WTEXT("one"), WTEXT("cap"), MB_ICONINFORMATION), IDOK);
    MessageBoxW(nullptr, WTEXT("two"), WTEXT("cap"), MB_ICONWARNING);
    OutputDebugStringW(WTEXT("line\r\n"));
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
    fake.FailCall(2);
    HGLOBAL h1 = GlobalAlloc(GHND, 4);
    EXPECT_TRUE(h1 != nullptr);
    EXPECT_TRUE(GlobalAlloc(GHND, 4) == nullptr);
    HGLOBAL h3 = GlobalAlloc(GHND, 4);
    EXPECT_TRUE(h3 != nullptr);
    GlobalFree(h1);
    GlobalFree(h3);
    EXPECT_EQ(fake.LiveGlobalBlocks(), 0);
    fake.FailCall(static_cast<long>(fake.FailableCalls().size()) + 1, true);
    EXPECT_TRUE(GlobalAlloc(GHND, 4) == nullptr);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(MessageBoxW(nullptr, WTEXT("x"), WTEXT("y"), 0), 0);
    EXPECT_TRUE(fake.Boxes().empty());
}

TEST(FakeDesktop, TheClipboardOwnsWhatIsPlacedOnIt) {
    FakeDesktop fake;
    fake.PutFormat(CF_TEXT, "old", 4);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(fake.HasFormat(CF_TEXT));
    HGLOBAL h = GlobalAlloc(GHND, 3);
    ASSERT_TRUE(h != nullptr);
    char* p = static_cast<char*>(GlobalLock(h));
    p[0] = 'h';
    p[1] = 'i';
    EXPECT_FALSE(GlobalUnlock(h)); // FALSE once the lock count is back to zero
    EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(fake.FormatBytes(CF_TEXT), std::string("hi\0", 3));
    EXPECT_EQ(fake.LiveGlobalBlocks(), 1); // the clipboard's block
    UINT list[2] = {CF_UNICODETEXT, CF_TEXT};
    EXPECT_EQ(GetPriorityClipboardFormat(list, 2), CF_TEXT);
}

} // namespace
