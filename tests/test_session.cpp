// What the desktops of a Linux session share: a report told that another
// program has replaced the result. Boxes go to standard error here, as no
// box program is on PATH.

#include "desktops/session.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

using tobrin_test::ScopedEnv;
using tobrin_test::ScopedTempCwd;
using tobrin_test::W;

namespace {

// A session desktop whose clipboard is never reached.
class ReplacedDesktop : public tobrin::SessionDesktop {
  public:
    ReplacedDesktop() : SessionDesktop(WTEXT("tobrin")) {}
    using SessionDesktop::SayReplaced;

  protected:
    Content LookAtClipboard() override { return Content::Nothing; }
    bool ReadText(std::u16string*, bool*) override { return false; }
    bool WriteText(const std::string&, const std::string*) override { return false; }
    bool ClearText() override { return false; }
};

class SessionReplacedTest : public ::testing::Test {
  protected:
    // What the desktop shows while f runs.
    template <typename F> std::string Shown(F f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    ScopedTempCwd tmp;
    // An empty folder: neither kdialog, zenity nor notify-send.
    ScopedEnv path{"PATH", tmp.Path().c_str()};
    ReplacedDesktop desktop;
};

const char kReplacedLine[] = "But another program has since put something else on the clipboard: "
                             "pasting now gives that, not this result.";

TEST_F(SessionReplacedTest, TheNextBoxGetsTheLineAndTheWarningIconOnce) {
    desktop.SayReplaced();
    // As the report ends, with a line end.
    EXPECT_EQ(Shown([&] {
                  desktop.ShowBox(W(u"Output length: 16\r\nSuccess!\r\n").c_str(),
                                  W(u"cap").c_str(), MB_OK);
              }),
              std::string("[cap] warning\nOutput length: 16\nSuccess!\n\n") + kReplacedLine +
                  "\n\n");
    EXPECT_EQ(Shown([&] {
                  desktop.ShowBox(W(u"Later").c_str(), W(u"cap").c_str(), MB_ICONINFORMATION);
                  desktop.EndRun();
              }),
              "[cap] information\nLater\n\n");
}

TEST_F(SessionReplacedTest, ARunWithoutABoxGetsOneOfItsOwnAsItEnds) {
    EXPECT_EQ(Shown([&] { desktop.EndRun(); }), "");
    desktop.SayReplaced();
    EXPECT_EQ(Shown([&] { desktop.EndRun(); }),
              "[tobrin] warning\ntobrin put its result on the clipboard, but another program has "
              "since put something else there: pasting now gives that, not the result.\n\n");
}

} // namespace
