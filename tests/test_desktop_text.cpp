// Text handling of the Linux desktops: UTF-8 from other programs, and the
// texts and arguments of zenity boxes.

#include "escape/escape.h"
#include "desktops/boxes.h"
#include "text/utf.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using tobrin_test::Utf8;
using tobrin_test::W;

namespace {

TEST(Utf8ToUtf16, DecodesValidTextAndReplacesEachBadSequenceOnce) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // Bytes that begin a valid character but break off count as one bad sequence: E2 82 before "z"
    // gives a single U+FFFD. Where the second byte already rules out a valid character, as in E0
    // 80 80, every byte gives its own. The literal "a\x80" is split from "b" because the hex
    // escape would swallow the b.
    const Case cases[] = {
        {"every length", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u00e9\u4e2d\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lone continuation byte",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short in the middle", "\xE2\x82z", u"\uFFFDz"},
        {"cut short at the end", "x\xF0\x9F\x98", u"x\uFFFD"},
        {"bytes that never occur", "\xFE\xFF", u"\uFFFD\uFFFD"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        // The length is passed, so a NUL is text like any other and does not end the input.
        std::u16string got = tobrin::Utf8ToUtf16(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(got, c.expected) << c.name << ": " << Utf8(got);
    }
}

TEST(BoxText, TurnsEveryLineBreakIntoOneAndDropsThoseAtTheEnd) {
    // A CR LF pair is one break, while a lone CR or LF is one too. Breaks at the start, in the
    // next check, are kept.
    EXPECT_EQ(tobrin::BoxText(W(u"a\r\nb\rc\nd\r\n\r\n").c_str()), "a\nb\nc\nd");
    EXPECT_EQ(tobrin::BoxText(W(u"\n\nx").c_str()), "\n\nx");
    EXPECT_EQ(tobrin::BoxText(W(u"").c_str()), "");
}

// The limits are 40 lines and 200 characters a line, and the ellipsis takes up room within both.
TEST(BoxText, CutsLongTextsWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::u16string forty, fortyOne, expectedCut;
    // Builds 40 and 41 lines together. The expected cut has 39 lines with their breaks, and the
    // ellipsis then stands as the fortieth line.
    for (int i = 0; i < 41; ++i) {
        std::u16string line = u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        if (i < 40)
            forty += line + u"\r\n";
        fortyOne += line + u"\r\n";
        if (i < 39)
            expectedCut += line + u"\n";
    }
    std::string fortyOut = tobrin::BoxText(W(forty).c_str());
    // Forty lines have 39 breaks between them, as the one at the end is dropped.
    EXPECT_EQ(std::count(fortyOut.begin(), fortyOut.end(), '\n'), 39);
    EXPECT_EQ(fortyOut.find(ellipsis), std::string::npos);
    EXPECT_EQ(tobrin::BoxText(W(fortyOne).c_str()), Utf8(expectedCut) + ellipsis);

    // Columns are characters: a surrogate pair is one.
    std::u16string wide200, wide201;
    for (int i = 0; i < 200; ++i)
        wide200 += u"\U0001F600";
    wide201 = wide200 + u"x";
    EXPECT_EQ(tobrin::BoxText(W(wide200).c_str()), Utf8(wide200));
    // 201 characters become 199 and the ellipsis, which is 398 UTF-16 units of surrogate pairs.
    // Only the long line is cut; the next one stays whole.
    EXPECT_EQ(tobrin::BoxText(W(wide201 + u"\nnext").c_str()),
              Utf8(wide200.substr(0, 2 * 199)) + ellipsis + "\nnext");
}

TEST(ZenityArguments, NeverLetTheTextBeMarkupOrAnOption) {
    // The text starts with what looks like an option and holds markup. Joined to --text= it cannot
    // be parsed as an option, and --no-markup has zenity show the tags as they are.
    std::vector<std::string> args = tobrin::ZenityArguments(W(u"--help <b>&amp;</b>\r\n").c_str(),
                                                            PROGRAM_TITLE_W, MB_ICONWARNING);
    EXPECT_EQ(args,
              (std::vector<std::string>{"--warning", "--no-markup", "--title=" TOBRIN_PROGRAM_TITLE,
                                        "--text=--help <b>&amp;</b>"}));
    EXPECT_EQ(tobrin::ZenityArguments(W(u"x").c_str(), W(u"t").c_str(), MB_ICONINFORMATION)[0],
              "--info");
}

TEST(KdialogArguments, TheIconChoosesTheKind) {
    EXPECT_EQ(tobrin::KdialogArguments(W(u"a\r\nb").c_str(), PROGRAM_TITLE_W, MB_ICONWARNING),
              (std::vector<std::string>{"--title", TOBRIN_PROGRAM_TITLE, "--sorry", "a\nb"}));
    // Index 2 is the kind, after --title and the title itself.
    EXPECT_EQ(tobrin::KdialogArguments(W(u"x").c_str(), W(u"t").c_str(), MB_ICONERROR)[2],
              "--error");
    EXPECT_EQ(tobrin::KdialogArguments(W(u"x").c_str(), W(u"t").c_str(), MB_ICONINFORMATION)[2],
              "--msgbox");
}

TEST(IsKdeSession, FindsKdeAmongTheNames) {
    EXPECT_TRUE(tobrin::IsKdeSession("KDE"));
    EXPECT_TRUE(tobrin::IsKdeSession("ubuntu:KDE"));
    EXPECT_TRUE(tobrin::IsKdeSession("KDE:plasma"));
    // A null pointer is what getenv gives for an unset variable, and it counts as no KDE.
    EXPECT_FALSE(tobrin::IsKdeSession(nullptr));
    EXPECT_FALSE(tobrin::IsKdeSession(""));
    EXPECT_FALSE(tobrin::IsKdeSession("GNOME"));
    // Names between colons are compared whole, so a name that merely starts with KDE does not
    // count, nor does the empty one after a trailing colon.
    EXPECT_FALSE(tobrin::IsKdeSession("KDEx:XFCE"));
    EXPECT_FALSE(tobrin::IsKdeSession("ubuntu:GNOME:"));
}

TEST(DialogCouldNotShow, TellsAClosedBoxFromAMissingDisplay) {
    EXPECT_FALSE(tobrin::DialogCouldNotShow(0, ""));
    EXPECT_FALSE(tobrin::DialogCouldNotShow(1, ""));
    // Status 1 is ambiguous, so the error output decides: a warning about something else still
    // means that the box was shown, while a complaint about the display means it was not.
    EXPECT_FALSE(tobrin::DialogCouldNotShow(1, "(zenity:7): Gtk-WARNING **: some theme warning\n"));
    EXPECT_TRUE(tobrin::DialogCouldNotShow(
        1, "(zenity:7): Gtk-WARNING **: 11:17:55.048: cannot open display: \n"));
    EXPECT_TRUE(tobrin::DialogCouldNotShow(1, "qt.qpa.xcb: could not connect to display :5\n"));
    // These statuses suffice without any message.
    EXPECT_TRUE(tobrin::DialogCouldNotShow(255, ""));
    EXPECT_TRUE(tobrin::DialogCouldNotShow(-1, ""));
}

} // namespace
