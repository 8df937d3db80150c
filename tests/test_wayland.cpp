// The built program on a Wayland desktop: a headless sway per test, the
// clipboard seen through wl-clipboard, boxes recorded by a stub zenity.

#include "desktop_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tobrin_test::BoxRecorder;
using tobrin_test::ProcessResult;
using tobrin_test::RunProcess;
using tobrin_test::ScopedTempCwd;
using tobrin_test::WaylandCompositor;

namespace {

const std::string kTitle = "--title=tobrin v0.3.1 (Unicode build)";

class WaylandTest : public ::testing::Test {
  protected:
    WaylandTest() : boxes(tmp.Path() + "/stub") {}

    void SetUp() override { ASSERT_FALSE(sway.Socket().empty()) << "sway did not start"; }

    std::vector<std::string> Env(const std::string& path) const {
        return {"WAYLAND_DISPLAY=" + sway.Socket(),
                "XDG_RUNTIME_DIR=" + sway.RuntimeDir(),
                path,
                boxes.EnvEntry(),
                "HOME=" + tmp.Path(),
                "LC_ALL=C.UTF-8"};
    }
    std::vector<std::string> Env() const { return Env(boxes.Path()); }
    ProcessResult Tobrin() { return RunProcess({TOBRIN_EXE}, Env(), tmp.Path(), "", 30000); }
    void Copy(const std::string& bytes, const std::string& type) {
        ProcessResult r =
            RunProcess({"/usr/bin/wl-copy", "--type", type}, Env(), tmp.Path(), bytes, 10000, true);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string Paste() {
        ProcessResult r =
            RunProcess({"/usr/bin/wl-paste", "--no-newline"}, Env(), tmp.Path(), "", 10000);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    ScopedTempCwd tmp;
    WaylandCompositor sway;
    BoxRecorder boxes;
};

TEST_F(WaylandTest, ConvertsTheClipboardAndKeepsScrollLockOff) {
    Copy("a < b\r\ncaf\xC3\xA9 \xCE\xA9", "text/plain;charset=utf-8");
    ProcessResult r = Tobrin();
    // wl-copy's background process holds none of our descriptors.
    ASSERT_FALSE(r.bHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bDoubleSlash=0\r\n");
    // Without global key state the omega stays as it is.
    EXPECT_EQ(Paste(), "a &lt; b\r\ncaf\xC3\xA9 \xCE\xA9");
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{{"zenity", "--warning", "--no-markup", kTitle,
                                                      "--text=Iuput length: 13\nOutput length: 16\n"
                                                      "CF_UNICODETEXT Only"}}));
}

TEST_F(WaylandTest, AClipboardWithoutTextGetsTheNoTextBox) {
    Tobrin(); // nothing copied yet
    Copy("\x89PNG", "image/png");
    Tobrin();
    std::vector<std::string> noText = {"zenity", "--info", "--no-markup", kTitle,
                                       "--text=No text found in Clipboard."};
    EXPECT_EQ(boxes.Boxes(), (std::vector<std::vector<std::string>>{noText, noText}));
    EXPECT_EQ(Paste(), "\x89PNG");
}

TEST_F(WaylandTest, NamesThePackageWhenTheToolsAreMissing) {
    // Only the stub zenity on PATH.
    std::string stubOnly = boxes.Path().substr(0, boxes.Path().find(':'));
    ProcessResult r = RunProcess({TOBRIN_EXE}, Env(stubOnly), tmp.Path(), "", 30000);
    EXPECT_EQ(r.status, 1);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 5u);
    EXPECT_EQ(shown[0][1], "--warning");
    EXPECT_NE(shown[0][4].find("wl-clipboard"), std::string::npos) << shown[0][4];
}

} // namespace
