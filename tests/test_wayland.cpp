// The built program on a Wayland desktop: a headless sway per test, the
// clipboard seen through wl-clipboard, boxes recorded by a stub zenity;
// stand-ins for wl-copy and wl-paste that misbehave; and the Wayland desktop
// itself, in this process, with allocations failing on demand.

#include "desktop_util.h"
#include "test_util.h"
#include "version.h"

#include "desktops/wayland.h"
#include "emulation/win32_emulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using tobrin_test::BoxRecorder;
using tobrin_test::ProcessResult;
using tobrin_test::RunProcess;
using tobrin_test::ScopedEnv;
using tobrin_test::ScopedTempCwd;
using tobrin_test::WaylandCompositor;

namespace {

// Allocation failures on demand. While counting, the allocation numbered
// g_failAt (from 0) throws std::bad_alloc; allocations made while
// g_bCounting is off are neither counted nor failed.
bool g_bCounting = false;
long g_allocations = 0;
long g_failAt = -1;
bool g_bFailed = false;

void* Allocate(std::size_t cb) {
    if (g_bCounting && g_allocations++ == g_failAt) {
        g_bFailed = true;
        throw std::bad_alloc();
    }
    return std::malloc(cb ? cb : 1);
}

// Gives back what Allocate gave. Not inlined into the delete operators, so
// that GCC does not take their free() for one that mismatches the new.
[[gnu::noinline]] void Release(void* p) noexcept {
    std::free(p);
}

} // namespace

void* operator new(std::size_t cb) {
    if (void* p = Allocate(cb))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept {
    try {
        return Allocate(cb);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace {

const std::string kTitle = "--title=" TOBRIN_PROGRAM_TITLE;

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
    // The clipboard's text, or what wl-paste says when it has none.
    std::string Clipboard() {
        ProcessResult r = RunProcess({"/usr/bin/wl-paste", "--no-newline", "--type", "text"}, Env(),
                                     tmp.Path(), "", 10000);
        return r.status == 0 ? r.out : "(no text: " + r.err + ")";
    }
    // Copies a text and waits until it reads back: wl-copy's background
    // process takes the clipboard a moment after wl-copy has returned.
    void Hold(const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(Copy(text, "text/plain;charset=utf-8"));
            for (int i = 0; i < 100; ++i) {
                if (Clipboard() == text)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        FAIL() << "fixture: wl-copy did not put the text on the clipboard";
    }

    // Stand-ins for the tools, in a folder put before the box recorder's on
    // PATH. Each is a shell script; $n is its call number, counted from 1.
    // The count is renamed into place: a call that tobrin stops at once (its
    // time up) must not leave it empty, which would start the count again.
    std::string Tools() const { return tmp.Path() + "/tools"; }
    std::string ToolsPath() const { return "PATH=" + Tools() + ":" + boxes.Path().substr(5); }
    void StandIn(const std::string& name, const std::string& body) const {
        mkdir(Tools().c_str(), 0700);
        std::string path = Tools() + "/" + name;
        tobrin_test::WriteFileBytes(path, "#!/bin/sh\n"
                                          "n=$(($(cat \"$0.calls\" 2>/dev/null || echo 0) + 1))\n"
                                          "echo \"$n\" >\"$0.calls.$$\"\n"
                                          "mv -f \"$0.calls.$$\" \"$0.calls\"\n" +
                                              body);
        chmod(path.c_str(), 0700);
    }
    void RemoveStandIns() const {
        for (const char* name :
             {"wl-copy", "wl-paste", "wl-copy.calls", "wl-paste.calls", "wl-copy.text"})
            unlink((Tools() + "/" + name).c_str());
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
    EXPECT_EQ(r.err, "bDoubleSlash=0\n");
    // Without global key state the omega stays as it is.
    EXPECT_EQ(Paste(), "a &lt; b\ncaf\xC3\xA9 \xCE\xA9");
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{{"zenity", "--info", "--no-markup", kTitle,
                                                      "--text=Iuput length: 13\nOutput length: 16\n"
                                                      "Success!"}}));
}

// What the key cannot say on Wayland (held down) the command line can.
TEST_F(WaylandTest, RefsNonAsciiWritesReferencesWithoutTheKey) {
    Copy("caf\xC3\xA9 \xCE\xA9<", "text/plain;charset=utf-8");
    ProcessResult r = RunProcess({TOBRIN_EXE, "--refs=non-ascii"}, Env(), tmp.Path(), "", 30000);
    ASSERT_FALSE(r.bHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Paste(), "caf&#x00e9; &#x03a9;&lt;");
}

TEST_F(WaylandTest, ServesUtf8WithLfLineEnds) {
    struct Case {
        std::string text;
        std::string result;
        int inputLength;
        int outputLength;
    };
    // UTF-8 carries every character: nothing is lost, the report says so.
    const Case cases[] = {
        {"\xCE\xB1", "\xCE\xB1", 1, 1}, {"a\nb<", "a\nb&lt;", 4, 8}, {"a\r\nb<", "a\nb&lt;", 5, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NO_FATAL_FAILURE(Hold(c.text));
        const size_t shown = boxes.Boxes().size();
        EXPECT_EQ(Tobrin().status, 1);
        EXPECT_EQ(Clipboard(), c.result);
        const auto all = boxes.Boxes();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + shown, all.end()),
                  (std::vector<std::vector<std::string>>{
                      {"zenity", "--info", "--no-markup", kTitle,
                       std::string("--text=Iuput length: ") + std::to_string(c.inputLength) +
                           "\nOutput length: " + std::to_string(c.outputLength) + "\nSuccess!"}}));
    }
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

// A hand-over that goes wrong, played by stand-ins for the tools.
struct HandOverCase {
    const char* pszName;
    const char* pszWlCopy;  // the stand-in's body; null: the real wl-copy
    const char* pszWlPaste; // likewise
    bool bResult; // the result on the clipboard, reported; else the old text, and a box says so
    int settleMs; // how long after the run a late change may still come
};

// The clipboard's text before and after a conversion, and its report.
const std::string kOld = "a < b & c";
const std::string kNew = "a &lt; b &amp; c";
const std::vector<std::string> kReport = {"zenity", "--info", "--no-markup", kTitle,
                                          "--text=Iuput length: 9\nOutput length: 16\nSuccess!"};
const std::vector<std::string> kNotChanged = {
    "zenity", "--warning", "--no-markup", kTitle,
    "--text=The clipboard could not be changed; it keeps its text."};

class WaylandHandOverTest : public WaylandTest {
  protected:
    void Run(const std::vector<HandOverCase>& cases) {
        for (const HandOverCase& c : cases) {
            SCOPED_TRACE(c.pszName);
            RemoveStandIns();
            ASSERT_NO_FATAL_FAILURE(Hold(kOld));
            if (c.pszWlCopy)
                StandIn("wl-copy", c.pszWlCopy);
            if (c.pszWlPaste)
                StandIn("wl-paste", c.pszWlPaste);
            size_t shown = boxes.Boxes().size();
            auto start = std::chrono::steady_clock::now();
            ProcessResult r = RunProcess({TOBRIN_EXE}, Env(ToolsPath()), tmp.Path(), "", 60000);
            ASSERT_FALSE(r.bHung);
            EXPECT_EQ(r.status, 1);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(c.settleMs));
            EXPECT_EQ(Clipboard(), c.bResult ? kNew : kOld);
            auto all = boxes.Boxes();
            std::vector<std::vector<std::string>> reports(all.begin() + shown, all.end());
            EXPECT_EQ(reports,
                      std::vector<std::vector<std::string>>{c.bResult ? kReport : kNotChanged});
        }
    }
};

TEST_F(WaylandHandOverTest, AWlCopyThatDoesNotHoldTheResultLeavesTheOldTextAndSaysSo) {
    Run({
        {"fails before taking the clipboard", "exit 1\n", nullptr, false, 0},
        {"never takes it", "cat >/dev/null\nexec sleep 20\n", nullptr, false, 0},
        // As wl-copy does without --foreground: returns at once and leaves
        // the clipboard to a background process, which takes it late.
        {"takes it from the background after the read-back has given up",
         "if [ \"$n\" = 1 ]; then\n"
         "    cat >\"$0.text\"\n"
         "    (sleep 4; exec /usr/bin/wl-copy --foreground --type text/plain < \"$0.text\") &\n"
         "    exit 0\n"
         "fi\n"
         "exec /usr/bin/wl-copy \"$@\"\n",
         nullptr, false, 5500},
        // The program that held the old text gave it up when this one took
        // the clipboard: only tobrin still has it.
        {"takes it and dies",
         "if [ \"$n\" = 1 ]; then\n"
         "    cat >/dev/null\n"
         "    /usr/bin/wl-copy --clear\n"
         "    kill -KILL $$\n"
         "fi\n"
         "exec /usr/bin/wl-copy \"$@\"\n",
         nullptr, false, 0},
    });
}

// wl-paste's first two calls read the clipboard when it is opened; the
// later ones read back what was handed over.
TEST_F(WaylandHandOverTest, AReadBackThatFailsLeavesTheOldTextAndSaysSo) {
    Run({
        {"fails", nullptr, "[ \"$n\" -le 2 ] && exec /usr/bin/wl-paste \"$@\"\nexit 1\n", false, 0},
        {"hangs", nullptr, "[ \"$n\" -le 2 ] && exec /usr/bin/wl-paste \"$@\"\nexec sleep 20\n",
         false, 0},
        {"fails three times, then reads it", nullptr,
         "if [ \"$n\" -ge 3 ] && [ \"$n\" -le 5 ]; then exit 1; fi\n"
         "exec /usr/bin/wl-paste \"$@\"\n",
         true, 0},
    });
}

// tobrin's process group is sent SIGKILL or SIGHUP (a terminal closing) at
// moments spread over a run and a little past its end, with the real tools.
TEST_F(WaylandTest, KilledAtAnyMomentItLeavesTheOldTextOrTheWholeResult) {
    // Long enough that handing it over takes a while.
    std::string oldText, newText;
    for (int i = 0; i < 20000; ++i) {
        oldText += "x < y & z; ";
        newText += "x &lt; y &amp; z; ";
    }
    const std::string success = "Success!";

    ASSERT_NO_FATAL_FAILURE(Hold(oldText));
    auto start = std::chrono::steady_clock::now();
    pid_t pid = tobrin_test::StartProcess({TOBRIN_EXE}, Env(), tmp.Path());
    ASSERT_EQ(tobrin_test::WaitProcess(pid, 60000), 1);
    long runMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    ASSERT_EQ(Clipboard(), newText);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> moment(0, runMs * 5 / 4);
    std::map<std::string, int> outcomes;
    for (int run = 0; run < 24; ++run) {
        long killMs = moment(random);
        int sig = run % 2 ? SIGHUP : SIGKILL;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + strsignal(sig) + " after " +
                     std::to_string(killMs) + " ms");
        ASSERT_NO_FATAL_FAILURE(Hold(oldText));
        size_t shown = boxes.Boxes().size();
        pid = tobrin_test::StartProcess({TOBRIN_EXE}, Env(), tmp.Path());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(killMs));
        kill(-pid, sig);
        int status = tobrin_test::WaitProcess(pid, 60000);
        ASSERT_NE(status, -1);
        // A wl-copy it had started may take the clipboard a moment later.
        std::string now;
        for (int i = 0; i < 50; ++i) {
            now = Clipboard();
            if (now == oldText || now == newText)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        now = Clipboard();
        bool bOld = now == oldText;
        bool bNew = now == newText;
        EXPECT_TRUE(bOld || bNew) << "the clipboard holds " << now.size()
                                  << " bytes: " << now.substr(0, 80);
        auto all = boxes.Boxes();
        for (size_t i = shown; i < all.size(); ++i) {
            bool bSuccess = !all[i].empty() && all[i].back().find(success) != std::string::npos;
            EXPECT_TRUE(!bSuccess || bNew) << "reported a success the clipboard does not hold";
        }
        ++outcomes[bOld ? "old text" : bNew ? "result" : "neither"];
    }
    for (const auto& outcome : outcomes)
        std::cout << outcome.first << ": " << outcome.second << " runs\n";
}

// Every read-back answers only after 2.5 s, past its deadline, so that
// tobrin gives up and recovers, each step waiting on a wl-paste that does
// not answer in time. Its process group is sent SIGKILL or SIGHUP in each of
// those steps: as its wl-paste starts, and a second into it (wl-paste's
// calls are counted from 1; the first two read the clipboard as it opens).
TEST_F(WaylandTest, KilledWhileItRecoversItLeavesTheOldTextOrTheWholeResult) {
    const struct {
        int call;
        int afterMs;
    } moments[] = {{3, 1000}, {4, 0}, {4, 1000}, {5, 0}, {5, 1000}};
    const std::string calls = Tools() + "/wl-paste.calls";
    for (size_t i = 0; i < std::size(moments); ++i) {
        const int sig = i % 2 ? SIGHUP : SIGKILL;
        SCOPED_TRACE(std::string(strsignal(sig)) + " " + std::to_string(moments[i].afterMs) +
                     " ms into wl-paste call " + std::to_string(moments[i].call));
        RemoveStandIns();
        ASSERT_NO_FATAL_FAILURE(Hold(kOld));
        StandIn("wl-paste", "[ \"$n\" -le 2 ] || sleep 2.5\nexec /usr/bin/wl-paste \"$@\"\n");
        pid_t pid = tobrin_test::StartProcess({TOBRIN_EXE}, Env(ToolsPath()), tmp.Path());
        ASSERT_GT(pid, 0);
        bool bReached = false;
        for (int wait = 0; wait < 2000 && !bReached; ++wait) {
            bReached = std::atoi(tobrin_test::ReadFileBytes(calls).c_str()) >= moments[i].call;
            if (!bReached)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moments[i].afterMs));
        kill(-pid, sig);
        ASSERT_NE(tobrin_test::WaitProcess(pid, 10000), -1);
        EXPECT_TRUE(bReached) << "the run ended before that call";
        // A wl-copy it had started may take the clipboard a moment later.
        std::string now;
        for (int wait = 0; wait < 60 && now != kOld && now != kNew; ++wait) {
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = Clipboard();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        now = Clipboard();
        EXPECT_TRUE(now == kOld || now == kNew) << now;
    }
}

// A clipboard manager, played by wl-paste --watch: 50 ms after the result
// is on the clipboard, it copies a text of its own there once.
TEST_F(WaylandTest, AClipboardManagerThatPutsSomethingElseThereIsReported) {
    const std::vector<std::string> replaced = {
        "zenity", "--warning", "--no-markup", kTitle,
        kReport.back() + "\n\nBut another program has since put something else on the "
                         "clipboard: pasting now gives that, not this result."};
    const std::vector<std::string> ownBox = {
        "zenity", "--warning", "--no-markup", kTitle,
        "--text=tobrin put its result on the clipboard, but another program has since put "
        "something else there: pasting now gives that, not the result."};
    const struct {
        const char* pszName;
        std::string copied; // what the manager copies
        bool bSilent;
        std::vector<std::vector<std::string>> boxes;
    } cases[] = {
        {"puts the old text back", kOld, false, {replaced}},
        {"takes the result over", kNew, false, {kReport}},
        {"puts the old text back on a silent run", kOld, true, {ownBox}},
        {"takes the result over on a silent run", kNew, true, {}},
    };
    const std::string manager = tmp.Path() + "/manager";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        tmp.WriteFile("tobrin.ini", c.bSilent ? "silent=1\n" : "silent=0\n");
        tobrin_test::WriteFileBytes(manager, "text=$(cat)\n"
                                             "if [ \"$text\" != '" +
                                                 kNew +
                                                 "' ]; then : >\"$0.ready\"; exit 0; fi\n"
                                                 "[ -e \"$0.done\" ] && exit 0\n"
                                                 ": >\"$0.done\"\n"
                                                 "sleep 0.05\n"
                                                 "printf %s '" +
                                                 c.copied +
                                                 "' | /usr/bin/wl-copy --type text/plain\n");
        // When the manager answers before the read-back has seen the result,
        // tobrin rightly says that the clipboard could not be changed: tried
        // again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            unlink((manager + ".ready").c_str());
            unlink((manager + ".done").c_str());
            ASSERT_NO_FATAL_FAILURE(Hold(kOld));
            pid_t watcher = tobrin_test::StartProcess(
                {"/usr/bin/wl-paste", "--type", "text", "--watch", "/bin/sh", manager}, Env(),
                tmp.Path());
            ASSERT_GT(watcher, 0);
            struct stat st;
            for (int wait = 0; wait < 500 && stat((manager + ".ready").c_str(), &st) != 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t shown = boxes.Boxes().size();
            ProcessResult r = Tobrin();
            // Past the manager's answer, however soon tobrin ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string now = Clipboard();
            kill(-watcher, SIGTERM);
            tobrin_test::WaitProcess(watcher, 10000);
            ASSERT_EQ(stat((manager + ".ready").c_str(), &st), 0)
                << "fixture: no clipboard manager";
            ASSERT_FALSE(r.bHung);
            const auto all = boxes.Boxes();
            const std::vector<std::vector<std::string>> reports(all.begin() + shown, all.end());
            if (attempt < 2 && reports == std::vector<std::vector<std::string>>{kNotChanged} &&
                now == kOld)
                continue;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(now, c.copied);
            EXPECT_EQ(reports, c.boxes);
            break;
        }
    }
}

// The platform calls of a conversion over the Wayland desktop, in this
// process, with each of their allocations failing in turn: none escapes as an
// exception, the close lets go of every block, and the clipboard holds the
// result exactly when the close says so.
TEST_F(WaylandTest, AnAllocationFailingNeverEscapesTheDesktop) {
    ScopedEnv display("WAYLAND_DISPLAY", sway.Socket().c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", sway.RuntimeDir().c_str());
    ScopedEnv path("PATH", boxes.Path().substr(5).c_str());
    const std::u16string result = u"a &lt; b &amp; c";
    for (long failAt = 0;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        if (Clipboard() != kOld) {
            ASSERT_NO_FATAL_FAILURE(Hold(kOld));
        }
        tobrin::WaylandDesktop desktop(WTEXT("tobrin"), "");
        tobrin::Win32Emulation win(desktop);
        bool bEscaped = false;
        BOOL bOpened = FALSE;
        BOOL bClosed = FALSE;
        int format = 0;
        g_allocations = 0;
        g_failAt = failAt;
        g_bFailed = false;
        g_bCounting = true;
        try {
            UINT formats[] = {CF_UNICODETEXT, CF_TEXT};
            format = win.GetPriorityClipboardFormat(formats, 2);
            bOpened = win.OpenClipboard(nullptr);
            if (bOpened) {
                // What the program places, in calls the emulation serves
                // on its own.
                g_bCounting = false;
                win.EmptyClipboard();
                HGLOBAL hMem = win.GlobalAlloc(GMEM_MOVEABLE, (result.size() + 1) * 2);
                auto* p = static_cast<char16_t*>(win.GlobalLock(hMem));
                std::memcpy(p, result.c_str(), (result.size() + 1) * 2);
                win.GlobalUnlock(hMem);
                win.SetClipboardData(CF_UNICODETEXT, hMem);
                g_bCounting = true;
                bClosed = win.CloseClipboard();
            }
        } catch (const std::bad_alloc&) {
            bEscaped = true;
        }
        g_bCounting = false;
        ASSERT_FALSE(bEscaped);
        EXPECT_EQ(format, CF_UNICODETEXT);
        EXPECT_EQ(win.LiveGlobalBlocks(), 0);
        EXPECT_EQ(Clipboard(), bClosed ? kNew : kOld);
        if (!g_bFailed) {
            EXPECT_TRUE(bClosed);
            break;
        }
    }
}

} // namespace
