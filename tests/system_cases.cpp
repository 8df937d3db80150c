// Checks of the system services the program relies on, for both builds.

#include "system_cases.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace tobrin_test {

std::string AnsiCopy(const std::u16string& text, BOOL* pbUsed) {
    auto w = W(text);
    // The length -1 includes the terminator in the count, and the null buffer of size 0 asks only
    // for the size needed.
    int k = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, NULL, 0, NULL, NULL);
    EXPECT_GT(k, 0);
    // The filler makes any byte the conversion leaves unwritten show up in the caller's
    // comparison.
    std::string out(static_cast<size_t>(k > 0 ? k : 0), '\xAA');
    *pbUsed = FALSE;
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, out.data(), k,
                                      NULL, pbUsed);
    EXPECT_EQ(written, k);
    return out;
}

void ExpectCp1252Conversions() {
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
        // The opposite of what is expected, so a case passes only if AnsiCopy has set it.
        BOOL bUsed = !c.bUsed;
        EXPECT_EQ(AnsiCopy(c.text, &bUsed), c.bytes);
        EXPECT_EQ(bUsed != FALSE, c.bUsed);
    }
}

void ExpectTooSmallBuffersFail() {
    auto w = W(u"abc");
    char buf[3];
    // With its terminator "abc" needs four bytes and only three are there. The next call passes
    // length 3, so no terminator is written and the same buffer suffices.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, 3, NULL, NULL), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, w.c_str(), 3, buf, 3, NULL, NULL), 3);
}

void ExpectUtf8Conversions() {
    auto w = W(u"\u00e9\U0001F600");
    char buf[16];
    // Two bytes for U+00E9, four for the surrogate pair and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, NULL, 0, NULL, NULL), 7);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, buf, 16, NULL, NULL), 7);
    EXPECT_EQ(std::string(buf), "\xC3\xA9\xF0\x9F\x98\x80");
}

void ExpectProgramFormats() {
    EXPECT_EQ(Format(WTEXT("Iuput length: %d\r\n%s"), 3, WTEXT("Success!")),
              u"Iuput length: 3\r\nSuccess!");
    EXPECT_EQ(Format(WTEXT("%d|%d"), -42, 0), u"-42|0");
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int
    // literal.
    EXPECT_EQ(Format(WTEXT("%d %d"), 2147483647, -2147483647 - 1), u"2147483647 -2147483648");
    EXPECT_EQ(Format(WTEXT("&#x%04x;"), 0xe9), u"&#x00e9;");
    EXPECT_EQ(Format(WTEXT("&#x%04x;"), 0xfffd), u"&#xfffd;");
    // The width is a minimum with zero padding: 1f600 has five digits and gains one, 10ffff
    // already has six.
    EXPECT_EQ(Format(WTEXT("&#x%06x;"), 0x1f600), u"&#x01f600;");
    EXPECT_EQ(Format(WTEXT("&#x%06x;"), 0x10ffff), u"&#x10ffff;");
    // The h makes %hs take a narrow string in a wide format.
    EXPECT_EQ(Format(WTEXT("on %hs (%hs)"), "Dec  2 2026", "12:00:00"),
              u"on Dec  2 2026 (12:00:00)");
    EXPECT_EQ(Format(WTEXT("100%% %5d|%-3d|"), 7, 1), u"100%     7|1  |");
}

int ExpectFormatsStopAt1023Units() {
    std::u16string longText(2000, u'x');
    auto w = W(longText);
    // The '#' filler shows where writing stopped: 1,023 units of text, the terminator at index
    // 1023, and index 1024 untouched.
    std::vector<WCHAR> buf(2100, static_cast<WCHAR>(u'#'));
    int len = wsprintfW(buf.data(), WTEXT("%s"), w.c_str());
    EXPECT_EQ(U16(buf.data()).size(), 1023u);
    EXPECT_EQ(buf[1024], static_cast<WCHAR>(u'#'));
    return len;
}

} // namespace tobrin_test
