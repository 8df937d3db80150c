/*
 * Turns the expected and the shown boxes into lists of one-line strings and compares the lists as
 * a whole, so a failure reports both and a missing or extra box shows up as a difference in
 * length.
 */
#include "fake_util.h"

#include "escape/escape.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tobrin_test {

namespace {

// One line a box, for comparing and for failure messages.
std::string Describe(const std::u16string& caption, const std::u16string& text, UINT type,
                     std::optional<bool> bClipboardOpen) {
    char szType[16];
    std::snprintf(szType, sizeof szType, "0x%02x", type);
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) at
    // "[" + string in an optimised build.
    std::string line = "[";
    line += Utf8(caption);
    line += "] ";
    line += szType;
    if (bClipboardOpen)
        line += *bClipboardOpen ? " (clipboard open)" : " (clipboard closed)";
    std::string body = Utf8(text);
    // The search resumes at the inserted backslash, which is no line break, so the loop moves on:
    // CR LF becomes the four characters \r\n.
    for (size_t i = 0; (i = body.find_first_of("\r\n", i)) != std::string::npos;)
        body.replace(i, 1, body[i] == '\r' ? "\\r" : "\\n");
    return line + " " + body;
}

} // namespace

void ExpectBoxes(const tobrin::FakeDesktop& fake, const std::vector<ExpectedBox>& expected) {
    const std::u16string title = U16(PROGRAM_TITLE_W);
    std::vector<std::string> want;
    std::vector<std::string> got;
    const std::vector<tobrin::FakeBox>& shown = fake.Boxes();
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedBox& e = expected[i];
        want.push_back(Describe(title, e.text, e.type, e.bClipboardOpen));
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const tobrin::FakeBox& b = shown[i];
        // Left empty when the expectation does not give the state, so that both lines leave it
        // out; a surplus box is described without it too.
        std::optional<bool> bOpen;
        if (i < expected.size() && expected[i].bClipboardOpen)
            bOpen = b.bClipboardOpen;
        got.push_back(Describe(b.caption, b.text, b.type, bOpen));
    }
    EXPECT_EQ(got, want);
}

} // namespace tobrin_test
