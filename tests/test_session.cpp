// What the desktops of a Linux session share: a report told that another
// program has replaced the result. Boxes go to standard error here, as no
// box program is on PATH. And the Wayland desktop's Scroll Lock, read from
// the keyboards' lights.

#include "desktops/session.h"
#include "desktops/wayland.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

using tobrin_test::ScopedEnv;
using tobrin_test::ScopedTempCwd;
using tobrin_test::W;
using tobrin_test::WriteFileBytes;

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

// A folder laid out like /sys/class/leds: a link per LED to its device's
// folder (or the folder itself), each with its file brightness.
TEST(WaylandScrollLock, IsToggledWhileAScrollLockLightIsLit) {
    namespace fs = std::filesystem;
    ScopedTempCwd tmp;
    const fs::path leds = fs::path(tmp.Path()) / "leds";
    const fs::path devices = fs::path(tmp.Path()) / "devices";
    // An LED as the kernel shows it: its device folder, linked from leds/.
    auto led = [&](const std::string& name, const char* pszBrightness) {
        fs::create_directories(devices / name);
        if (pszBrightness)
            WriteFileBytes((devices / name / "brightness").string(), pszBrightness);
        fs::create_directories(leds);
        fs::create_directory_symlink(devices / name, leds / name);
    };
    struct Case {
        const char* pszWhat;
        std::function<void()> lay;
        SHORT state;
    };
    const Case cases[] = {
        {"no folder", [] {}, 0},
        {"no LEDs", [&] { fs::create_directories(leds); }, 0},
        {"lit", [&] { led("input3::scrolllock", "1\n"); }, KEY_STATE_TOGGLED},
        {"lit brighter", [&] { led("input3::scrolllock", "255\n"); }, KEY_STATE_TOGGLED},
        {"dark", [&] { led("input3::scrolllock", "0\n"); }, 0},
        {"only Caps Lock lit",
         [&] {
             led("input3::capslock", "1\n");
             led("input3::scrolllock", "0\n");
         },
         0},
        {"the second keyboard's lit",
         [&] {
             led("input3::scrolllock", "0\n");
             led("input7::scrolllock", "1\n");
         },
         KEY_STATE_TOGGLED},
        {"a folder, not a link",
         [&] {
             fs::create_directories(leds / "input4::scrolllock");
             WriteFileBytes((leds / "input4::scrolllock" / "brightness").string(), "1\n");
         },
         KEY_STATE_TOGGLED},
        {"no brightness file", [&] { led("input3::scrolllock", nullptr); }, 0},
        {"a broken link",
         [&] {
             fs::create_directories(leds);
             fs::create_directory_symlink(devices / "gone", leds / "input3::scrolllock");
         },
         0},
        {"brightness unreadable: a FIFO",
         [&] {
             led("input3::scrolllock", nullptr);
             ASSERT_EQ(mkfifo((devices / "input3::scrolllock" / "brightness").c_str(), 0644), 0);
         },
         0},
        {"brightness not a number", [&] { led("input3::scrolllock", "on\n"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        fs::remove_all(leds);
        fs::remove_all(devices);
        c.lay();
        tobrin::WaylandDesktop desktop(WTEXT("tobrin"), leds.string());
        EXPECT_EQ(desktop.KeyState(VK_SCROLL), c.state);
        EXPECT_EQ(desktop.KeyState(0x41), 0);
    }
    // Without a folder nothing is read.
    fs::remove_all(leds);
    fs::remove_all(devices);
    led("input3::scrolllock", "1\n");
    EXPECT_EQ(tobrin::WaylandDesktop(WTEXT("tobrin"), "").KeyState(VK_SCROLL), 0);
}

} // namespace
