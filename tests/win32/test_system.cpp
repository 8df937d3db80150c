// The system services the program relies on, as the system itself provides
// them, and the escaper's use of them. The Linux platform layer copies this
// behaviour; these tests hold it to the real thing (Wine in CI, Windows when
// run there). Nothing here shows a box.

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "platform/platform.h"
#include "system_cases.h"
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

class AnsiCodePage1252 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expectations are Windows-1252's; CI's Wine runs with it.
        if (GetACP() != 1252)
            GTEST_SKIP() << "ANSI code page is " << GetACP();
    }
};

TEST_F(AnsiCodePage1252, ConvertsWhatItHasAndTellsWhatItLacks) {
    tobrin_test::ExpectCp1252Conversions();
}

TEST(WideCharToMultiByteTest, FailsWhenTheBufferIsTooSmall) {
    tobrin_test::ExpectTooSmallBuffersFail();
}

TEST(WideCharToMultiByteTest, Utf8ConvertsWithoutFlagsOrDefaultCharacter) {
    tobrin_test::ExpectUtf8Conversions();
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
    tobrin_test::ExpectProgramFormats();
}

TEST(Wsprintf, WritesAtMost1024UnitsWithTheTerminator) {
    int len = tobrin_test::ExpectFormatsStopAt1023Units();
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
    EXPECT_EQ(widened.rfind(u"" TOBRIN_PROGRAM_TITLE "\r\n", 0), 0u);
}

TEST(SystemEscaper, ConvertsWithTheSystemsKeyboardState) {
    if (GetKeyState(VK_SCROLL) & (KEY_STATE_DOWN | KEY_STATE_TOGGLED))
        GTEST_SKIP() << "Scroll Lock is held down or on";
    tobrin_test::ScopedTempCwd cwd; // no settings file
    auto in = W(u"<a href=\"x\">caf\u00e9 -- \U0001F600</a>\t");
    std::vector<WCHAR> out((in.size() + 32) * 16, 0);
    ASSERT_TRUE(EscapeTextW(in.c_str(), out.data()));
    EXPECT_EQ(U16(out.data()),
              u"&lt;a href=&quot;x&quot;&gt;caf\u00e9 -&#45; \U0001F600&lt;/a&gt;    ");
}

} // namespace
