// The loading of libX11 when the X11 desktop starts, and a desktop and a
// program whose libX11 cannot be loaded.

#include "desktops/x11.h"
#include "desktops/x11_xlib.h"
#include "process_util.h"
#include "test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool) would break GoogleTest's headers.
#include "desktops/x11_xlib_calls.h"

namespace {

// The stand-in without Xlib's functions, and the directory it is in.
const std::string kLackingDir = TOBRIN_LACKING_XLIB_DIR;
const std::string kLacking = kLackingDir + "/libX11.so.6";

TEST(XlibLoading, FillsTheTableOrSaysWhatFailedAndLeavesItAsItWas) {
    std::string problem;
    ASSERT_TRUE(tobrin::LoadXlib(tobrin::kXlibName, &problem)) << problem;
    ASSERT_NE(tobrin::g_xlib.pXOpenDisplay, nullptr);
    ASSERT_NE(tobrin::g_xlib.pXkbGetNamedIndicator, nullptr);
    const tobrin::XlibTable loaded = tobrin::g_xlib;

    struct Case {
        std::string library;
        std::string problemStart;
    };
    const Case cases[] = {
        {"libtobrin-absent.so.6", "cannot load libtobrin-absent.so.6 (libtobrin-absent.so.6: "},
        {kLacking, kLacking + " has no XCheckIfEvent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        problem.clear();
        EXPECT_FALSE(tobrin::LoadXlib(c.library.c_str(), &problem));
        EXPECT_EQ(problem.substr(0, c.problemStart.size()), c.problemStart);
        EXPECT_EQ(tobrin::g_xlib.pXOpenDisplay, loaded.pXOpenDisplay);
        EXPECT_EQ(tobrin::g_xlib.pXSync, loaded.pXSync);
    }
}

TEST(XlibLoading, ADesktopWithoutTheLibraryIsAsUnusableAsOneWithoutAServer) {
    // A display that nothing serves: the libX11 that loads finds no server.
    tobrin_test::ScopedEnv display("DISPLAY", ":4095");
    struct Case {
        const char* library;
        std::string problem;
    };
    const Case cases[] = {
        {tobrin::kXlibName, ""},
        {"libtobrin-absent.so.6", "cannot load libtobrin-absent.so.6"},
        {kLacking.c_str(), kLacking + " has no XCheckIfEvent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        tobrin::X11Desktop desktop("/nonexistent/tobrin-clipboard-owner", WTEXT("title"),
                                   c.library);
        EXPECT_FALSE(desktop.Usable());
        EXPECT_EQ(desktop.Problem().substr(0, c.problem.size()), c.problem);
        EXPECT_EQ(desktop.Problem().empty(), c.problem.empty());
        // It answers as without a display: the key reads as up.
        EXPECT_EQ(desktop.KeyState(VK_SCROLL), 0);
    }
}

// The program started on X11 goes on to the folder desktop, saying why, the
// same way whether the server cannot be reached or libX11 lacks what the
// program needs.
TEST(XlibLoading, TheProgramGoesOnWithoutTheLibraryAsWithoutAServer) {
    tobrin_test::ScopedTempCwd tmp;
    const std::string state = tmp.Path() + "/state";
    const std::string folderSaid =
        "tobrin: no desktop answers; using the clipboard in the folder " + state +
        "/tobrin/desktop\n";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string err;
    };
    const Case cases[] = {
        {"no server", {}, "tobrin: cannot open the X display :4095\n" + folderSaid},
        {"libX11 without its functions",
         {"LD_LIBRARY_PATH=" + kLackingDir},
         "tobrin: cannot open the X display :4095: libX11.so.6 has no XCheckIfEvent\n" +
             folderSaid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> changes = {"TOBRIN_DESKTOP",  "WAYLAND_DISPLAY",
                                            "DISPLAY=:4095",   "HOME=" + tmp.Path(),
                                            "XDG_CONFIG_HOME", "XDG_STATE_HOME=" + state};
        changes.insert(changes.end(), c.env.begin(), c.env.end());
        tobrin_test::ProcessResult r = tobrin_test::RunProcess(
            {TOBRIN_EXE}, tobrin_test::EnvironmentWith(changes), tmp.Path(), "", 60000);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "[" TOBRIN_PROGRAM_TITLE "] information\nNo text found in Clipboard.\n\n");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
