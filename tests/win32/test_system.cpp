// The system services the program relies on, as the system itself provides
// them, and the escaper's use of them. The Linux platform layer copies this
// behaviour; these tests hold it to the real thing (Wine in CI, Windows when
// run there). Nothing here shows a box.

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "platform/platform.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tobrin_test::Format;
using tobrin_test::U16;
using tobrin_test::Utf8;
using tobrin_test::W;

namespace {

static_assert(sizeof(WCHAR) == 2, "the Windows build's UTF-16 unit is wchar_t, 16 bits");

// Wine's ntdll exports its version; Windows' does not. Where Wine departs
// from Windows, the Windows behaviour is checked on Windows only.
bool RunningOnWine() {
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version") != NULL;
}

// The program's ANSI copy of a text: measured, then converted with the
// program's flags. Returns the bytes with the terminator.
std::string AnsiCopy(const std::u16string& text, BOOL* pbUsed) {
    auto w = W(text);
    int k = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, NULL, 0, NULL, NULL);
    EXPECT_GT(k, 0);
    std::string out(static_cast<size_t>(k > 0 ? k : 0), '\xAA');
    *pbUsed = FALSE;
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out.data(), k,
                                      NULL, pbUsed);
    EXPECT_EQ(written, k);
    return out;
}

class AnsiCodePage1252 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expectations are Windows-1252's; CI's Wine runs with it.
        if (GetACP() != 1252)
            GTEST_SKIP() << "ANSI code page is " << GetACP();
    }
};

TEST_F(AnsiCodePage1252, ConvertsWhatItHasAndTellsWhatItLacks) {
    const struct {
        std::u16string text;
        std::string bytes; // with the terminator
        bool bUsed;
    } cases[] = {
        {u"a\u00e9\u20ac", std::string("a\xE9\x80", 4), false},
        // No best fit: alpha, a macron letter and the C1 control U+0085 have
        // no byte of their own and become '?'; a surrogate pair gives two.
        {u"x\u03b1\u0101\U0001F600\u0085", std::string("x?????", 7), true},
        // The five bytes the code page leaves unassigned map to themselves.
        {u"\u0081\u008d\u008f\u0090\u009d", std::string("\x81\x8D\x8F\x90\x9D", 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        BOOL bUsed = !c.bUsed;
        EXPECT_EQ(AnsiCopy(c.text, &bUsed), c.bytes);
        EXPECT_EQ(bUsed != FALSE, c.bUsed);
    }
}

TEST(WideCharToMultiByteTest, FailsWhenTheBufferIsTooSmall) {
    auto w = W(u"abc");
    char buf[3];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, 3, NULL, NULL), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), 3, buf, 3, NULL, NULL), 3);
}

TEST(WideCharToMultiByteTest, Utf8ConvertsWithoutFlagsOrDefaultCharacter) {
    auto w = W(u"\u00e9\U0001F600");
    char buf[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, NULL, 0, NULL, NULL), 7);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, buf, 16, NULL, NULL), 7);
    EXPECT_EQ(std::string(buf), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(WideCharToMultiByteTest, Utf8RefusesNoBestFitAndTheUsedDefaultFlag) {
    // Wine 8 accepts both and converts; Windows fails the call, which is why
    // the program drops them under a UTF-8 code page.
    if (RunningOnWine())
        GTEST_SKIP() << "Wine accepts what Windows refuses here";
    auto w = W(u"\u00e9\U0001F600");
    BOOL bUsed = FALSE;
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, NULL, 0, NULL, NULL), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, NULL, 0, NULL, &bUsed), 0);
}

TEST(Wsprintf, FormatsWhatTheProgramAsksFor) {
    EXPECT_EQ(Format(WTEXT("Iuput length: %d\r\n%s"), 3, WTEXT("Success!")),
              u"Iuput length: 3\r\nSuccess!");
    EXPECT_EQ(Format(WTEXT("%d %d"), 2147483647, -2147483647 - 1), u"2147483647 -2147483648");
    EXPECT_EQ(Format(WTEXT("&#x%04x;"), 0xe9), u"&#x00e9;");
    EXPECT_EQ(Format(WTEXT("&#x%06x;"), 0x10ffff), u"&#x10ffff;");
    EXPECT_EQ(Format(WTEXT("on %hs (%hs)"), "Dec  2 2026", "12:00:00"),
              u"on Dec  2 2026 (12:00:00)");
    EXPECT_EQ(Format(WTEXT("100%% %5d|%-3d|"), 7, 1), u"100%     7|1  |");
}

TEST(Wsprintf, WritesAtMost1024UnitsWithTheTerminator) {
    std::u16string longText(2000, u'x');
    auto w = W(longText);
    std::vector<WCHAR> buf(2100, static_cast<WCHAR>(u'#'));
    int len = wsprintfW(buf.data(), WTEXT("%s"), w.c_str());
    EXPECT_EQ(U16(buf.data()).size(), 1023u);
    EXPECT_EQ(buf[1024], static_cast<WCHAR>(u'#'));
    // Windows counts the 1,023 units written; Wine 8 says 1,024.
    if (!RunningOnWine()) {
        EXPECT_EQ(len, 1023);
    }
}

TEST(SystemEscaper, FormatsReferencesAndTheBannerWithTheSystemsWsprintf) {
    WCHAR szRef[16] = {0};
    LPWSTR pEnd = szRef;
    EXPECT_EQ(FormatCharRef(0xd83d, 0xde00, &pEnd), 2);
    EXPECT_EQ(U16(szRef), u"&#x01f600;");
    pEnd = szRef;
    EXPECT_EQ(FormatCharRef(0x00e9, 0, &pEnd), 1);
    EXPECT_EQ(U16(szRef), u"&#x00e9;");

    CHAR szA[VERSION_BANNER_CCH];
    WCHAR szW[VERSION_BANNER_CCH];
    int cchA = FormatVersionBannerA(szA);
    EXPECT_EQ(FormatVersionBannerW(szW), cchA);
    std::u16string widened(szA, szA + cchA);
    EXPECT_EQ(U16(szW), widened);
    EXPECT_EQ(widened.rfind(u"tobrin v0.3.1 (Unicode build)\r\n", 0), 0u);
}

TEST(SystemEscaper, ConvertsWithTheSystemsKeyboardState) {
    if (GetKeyState(VK_SCROLL) & 0x8001)
        GTEST_SKIP() << "Scroll Lock is held down or on";
    tobrin_test::ScopedTempCwd cwd; // no settings file
    auto in = W(u"<a href=\"x\">caf\u00e9 -- \U0001F600</a>\t");
    std::vector<WCHAR> out((in.size() + 32) * 16, 0);
    ASSERT_TRUE(EscapeTextW(in.c_str(), out.data()));
    EXPECT_EQ(U16(out.data()),
              u"&lt;a href=&quot;x&quot;&gt;caf\u00e9 -&#45; \U0001F600&lt;/a&gt;    ");
}

} // namespace
