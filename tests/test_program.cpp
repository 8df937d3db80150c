// The built program, run on a folder desktop.

#include "process_util.h"
#include "test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tobrin_test::Names;
using tobrin_test::ReadFileBytes;
using tobrin_test::ScopedTempCwd;
using tobrin_test::ScopedUmask;
using tobrin_test::Utf16Le;
using tobrin_test::WriteFileBytes;

namespace {

// The program with a desktop folder, as a hotkey would start it, in this
// process's environment.
std::vector<std::string> ProgramArgs() {
    return {TOBRIN_EXE};
}
std::vector<std::string> ProgramEnv(const std::string& desk,
                                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> changes = {"TOBRIN_DESKTOP=" + desk};
    changes.insert(changes.end(), more.begin(), more.end());
    return tobrin_test::EnvironmentWith(changes);
}

// Starts the program in the background, its standard output and error in
// the files outPrefix.out and outPrefix.err.
pid_t Start(const std::string& desk, const std::string& cwd, const std::string& outPrefix) {
    return tobrin_test::StartProcess(ProgramArgs(), ProgramEnv(desk), cwd, outPrefix);
}

// Waits for a run that Start started, however it ends.
void Wait(pid_t pid) {
    tobrin_test::WaitProcess(pid, 60000);
}

struct Result {
    int exitCode; // -1 when the run did not end by itself
    int signal;   // the signal that ended it, else 0
    bool bHung;   // it was still running after a minute and was killed
    std::string out;
    std::string err;
};

// Runs the program to its end. A run takes well under a second; one that
// takes a minute waits for something that never comes.
Result RunProgram(const std::string& desk, const std::string& cwd,
                  const tobrin_test::ChildSetup& setup = nullptr,
                  const std::vector<std::string>& env = {}) {
    tobrin_test::ProcessResult r =
        tobrin_test::RunProcess(ProgramArgs(), ProgramEnv(desk, env), cwd, "", 60000, false, setup);
    const bool bSignalled = r.status >= 128;
    return {r.bHung || bSignalled ? -1 : r.status, bSignalled ? r.status - 128 : 0, r.bHung, r.out,
            r.err};
}

class ProgramTest : public ::testing::Test {
  protected:
    fs::path Desk() const { return fs::path(tmp.Path()) / "desk"; }
    fs::path Clip() const { return Desk() / "clipboard"; }
    Result Run(const tobrin_test::ChildSetup& setup = nullptr,
               const std::vector<std::string>& env = {}) {
        return RunProgram(Desk().string(), tmp.Path(), setup, env);
    }

    ScopedUmask mask{022};
    ScopedTempCwd tmp;
};

TEST_F(ProgramTest, ConvertsTheFolderClipboardAndPrintsItsReport) {
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b"));
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "[" TOBRIN_PROGRAM_TITLE "] information\n"
                     "Iuput length: 3\nOutput length: 6\nSuccess!\n\n");
    EXPECT_EQ(r.err, "bDoubleSlash=0\n");
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(u"a&lt;b"));
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), "a&lt;b");
}

// The dynamic loader's own account (LD_DEBUG=files) of the libraries a run
// loads, linked or opened later: libX11 and what it pulls in are loaded only
// by the X11 desktop, so a run on the folder desktop loads none of them.
TEST_F(ProgramTest, ARunOnTheFolderDesktopLoadsNoX11Library) {
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b"));
    const fs::path log = fs::path(tmp.Path()) / "loader";
    fs::create_directory(log);
    Result r = Run(nullptr, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (log / "run").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(u"a&lt;b"));
    // One file per process, named after it.
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(log))
        loaded += ReadFileBytes(entry.path());
    // The account is there: the C library is in it.
    ASSERT_NE(loaded.find("libc.so.6"), std::string::npos) << loaded;
    for (const char* pszLibrary : {"libX11", "libxcb", "libXau", "libXdmcp"})
        EXPECT_EQ(loaded.find(pszLibrary), std::string::npos) << pszLibrary << "\n" << loaded;
}

// Everything under a folder, dot files included: each path with its bytes
// (a folder as "/"), so that any change to the desktop shows.
std::vector<std::string> Snapshot(const fs::path& folder) {
    std::vector<std::string> entries;
    if (!fs::exists(folder))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Piece by piece: GCC 12 in Release sees a false overlap in "=" + bytes.
        std::string line = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            line += '/';
        } else {
            line += '=';
            line += ReadFileBytes(entry.path());
        }
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_F(ProgramTest, TheCommandLineIsLookedAtBeforeTheClipboard) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* pszOutStart; // the start of standard output
        std::string err;
    };
    const Case aCases[] = {
        {{"--help"}, 0, "Usage: tobrin", ""},
        {{"-h"}, 0, "Usage: tobrin", ""},
        {{"--version"}, 0, "tobrin " TOBRIN_VERSION "\nCompiled on ", ""},
        {{"--bogus"}, 2, "", "tobrin: unknown argument '--bogus' (try 'tobrin --help')\n"},
        {{"v"}, 2, "", "tobrin: unknown argument 'v' (try 'tobrin --help')\n"},
        {{"--refs=held"},
         2,
         "",
         "tobrin: invalid value 'held' for --refs, which takes none, non-ascii or unrepresentable "
         "(try 'tobrin --help')\n"},
        {{"-r"}, 2, "", "tobrin: --refs needs a value (try 'tobrin --help')\n"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.args[0]);
        for (bool bDeskExists : {true, false}) {
            SCOPED_TRACE(bDeskExists ? "a desktop with a text" : "no desktop folder yet");
            fs::remove_all(Desk());
            if (bDeskExists) {
                WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b"));
                WriteFileBytes(Desk() / "scroll-lock", "held\n");
            }
            const std::vector<std::string> before = Snapshot(Desk());
            std::vector<std::string> argv = ProgramArgs();
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            tobrin_test::ProcessResult r =
                tobrin_test::RunProcess(argv, ProgramEnv(Desk().string()), tmp.Path(), "", 60000);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out.rfind(c.pszOutStart, 0), 0u) << r.out;
            if (c.status != 0) {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(Snapshot(Desk()), before);
            EXPECT_EQ(fs::exists(Desk()), bDeskExists);
        }
    }
}

TEST_F(ProgramTest, SaysSoWhenTheResultCannotBeWritten) {
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b"));
    // As on a full disk: every write of a file's bytes fails.
    Result r = Run([] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 0;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "[" TOBRIN_PROGRAM_TITLE "] warning\n"
                     "The clipboard could not be changed; it keeps its text.\n\n");
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(u"a<b"));
    EXPECT_EQ(Names(Clip()), (std::vector<std::string>{"CF_UNICODETEXT"}));
}

TEST_F(ProgramTest, HonoursScrollLockAndTheSettingsFileInTheCurrentDirectory) {
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"\u00e9\u03b1\t//"));
    WriteFileBytes(Desk() / "scroll-lock", "toggled\n");
    WriteFileBytes(fs::path(tmp.Path()) / "tobrin.ini", "tab=2\ndslash=1\n");
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(u"\u00e9&#x03b1;  /&#47;"));
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), "\xE9&#x03b1;  /&#47;");
    EXPECT_EQ(r.err, "bDoubleSlash=1\n");
}

// --refs beats the key in each of its states; without it the key decides.
TEST_F(ProgramTest, TheRefsOptionBeatsScrollLock) {
    struct Case {
        std::vector<std::string> args;
        const char* pszKey; // the file scroll-lock; null: none
        std::u16string result;
    };
    const Case aCases[] = {
        {{"--refs=non-ascii"}, nullptr, u"&#x00e9;&#x03b1;&lt;"},
        {{"-r", "none"}, "held\n", u"\u00e9\u03b1&lt;"},
        {{"-runrepresentable"}, "held\n", u"\u00e9&#x03b1;&lt;"},
        {{"--refs", "none"}, "toggled\n", u"\u00e9\u03b1&lt;"},
        {{}, "held\n", u"&#x00e9;&#x03b1;&lt;"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.args.empty() ? "no option" : c.args.back());
        fs::remove_all(Desk());
        WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"\u00e9\u03b1<"));
        if (c.pszKey)
            WriteFileBytes(Desk() / "scroll-lock", c.pszKey);
        std::vector<std::string> argv = ProgramArgs();
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        tobrin_test::ProcessResult r =
            tobrin_test::RunProcess(argv, ProgramEnv(Desk().string()), tmp.Path(), "", 60000);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bDoubleSlash=0\n");
        EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(c.result));
    }
}

// Where the settings come from when the current directory has no tobrin.ini:
// the user's configuration folder, $XDG_CONFIG_HOME when that is absolute,
// else ~/.config. Each file sets the quote or the apostrophe differently, so
// the output tells which one was read.
TEST_F(ProgramTest, ReadsTheSettingsFromTheUsersConfigurationFolder) {
    struct Case {
        const char* pszName;
        const char* pszXdg; // null: unset; "@": the absolute folder "xdg"
        bool bCwdFile;      // a tobrin.ini in the current directory too
        const char* pszResult;
    };
    const Case aCases[] = {
        {"$XDG_CONFIG_HOME", "@", false, "\"&#39;"},
        {"the current directory first", "@", true, "&quot;&apos;"},
        {"unset: ~/.config", nullptr, false, "&quot;'"},
        {"empty: ~/.config", "", false, "&quot;'"},
        {"relative: ~/.config", "xdg", false, "&quot;'"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        fs::path root = fs::path(tmp.Path()) / "settings";
        fs::remove_all(root);
        fs::path work = root / "work", home = root / "home", xdg = root / "xdg";
        fs::create_directories(work);
        WriteFileBytes(xdg / "tobrin" / "tobrin.ini", "quot=0\n");
        WriteFileBytes(home / ".config" / "tobrin" / "tobrin.ini", "apos=0\n");
        if (c.bCwdFile)
            WriteFileBytes(work / "tobrin.ini", "apos=1\n");
        // A relative XDG_CONFIG_HOME would name this folder from the work
        // folder if it were (wrongly) followed.
        WriteFileBytes(work / "xdg" / "tobrin" / "tobrin.ini", "quot=0\n");
        WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"\"'"));
        std::vector<std::string> env = {"HOME=" + home.string()};
        if (!c.pszXdg)
            env.push_back("XDG_CONFIG_HOME");
        else if (std::string(c.pszXdg) == "@")
            env.push_back("XDG_CONFIG_HOME=" + xdg.string());
        else
            env.push_back(std::string("XDG_CONFIG_HOME=") + c.pszXdg);
        // The desktop folder is named relative to the current directory: it
        // must stay the same folder when the run reads settings elsewhere.
        tobrin_test::ProcessResult r = tobrin_test::RunProcess(
            ProgramArgs(), ProgramEnv("../../desk", env), work.string(), "", 60000, false, nullptr);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), c.pszResult);
        EXPECT_FALSE(fs::exists(xdg / "tobrin" / "desk"));
    }
}

// Runs in the child as the user uid, as another user's program would.
void BecomeUser(uid_t uid, gid_t gid) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        _exit(126);
}

// With a relative HOME the desktop folder is found as without one, in the
// home folder of the user's account, never from the settings folder the run
// enters. The runs are another user's, whose account's home folder is none
// of this user's.
TEST_F(ProgramTest, ARelativeHomeCountsAsNoneForTheDesktopFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run tobrin as users whose home folders are not this one's";
    struct passwd* pw = getpwnam("nobody");
    ASSERT_TRUE(pw != nullptr);
    const uid_t nobody = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const std::string nobodyDesk = std::string(pw->pw_dir) + "/.local/state/tobrin/desktop";
    if (fs::exists(pw->pw_dir))
        GTEST_SKIP() << "nobody's home folder " << pw->pw_dir << " exists";
    uid_t noAccount = 60000;
    while (getpwuid(noAccount))
        ++noAccount;
    struct Case {
        const char* pszName;
        uid_t uid;
        std::string err;
    };
    const Case aCases[] = {
        {"the account's home folder", nobody,
         "tobrin: cannot use the desktop folder " + nobodyDesk +
             ": it cannot be created (Permission denied)\n"},
        {"no account", noAccount,
         "tobrin: no folder for the desktop: no home folder is known (HOME is unset or "
         "relative, and the user's account has none)\n"},
    };
    // The runs reach the folders through the test's own.
    fs::permissions(tmp.Path(), static_cast<fs::perms>(0755));
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        fs::path root = fs::path(tmp.Path()) / "settings";
        fs::remove_all(root);
        fs::path work = root / "work", settings = root / "xdg" / "tobrin";
        fs::create_directories(work);
        WriteFileBytes(settings / "tobrin.ini", "quot=0\n");
        // Theirs, so that a desktop folder named from there could be made.
        for (const fs::path& p : {work, settings})
            ASSERT_EQ(chown(p.c_str(), c.uid, gid), 0) << p;
        const std::vector<std::string> env = tobrin_test::EnvironmentWith(
            {"TOBRIN_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY", "XDG_STATE_HOME", "HOME=home",
             "XDG_CONFIG_HOME=" + (root / "xdg").string()});
        const uid_t uid = c.uid;
        tobrin_test::ProcessResult r = tobrin_test::RunProcess(
            ProgramArgs(), env, work.string(), "", 60000, false, [&] { BecomeUser(uid, gid); });
        ASSERT_NE(r.status, 126) << "cannot become the user";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Names(settings), (std::vector<std::string>{"tobrin.ini"}));
        EXPECT_TRUE(Names(work).empty());
    }
}

TEST_F(ProgramTest, GoesWithoutSettingsWhenNoneAreFound) {
    fs::path home = fs::path(tmp.Path()) / "home";
    fs::create_directories(home / ".config"); // no tobrin folder in it
    // A folder under the name of the file is no settings file either.
    fs::create_directories(fs::path(tmp.Path()) / "xdg" / "tobrin" / "tobrin.ini");
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"\"\t"));
    Result r = Run(nullptr, {"HOME=" + home.string(),
                             "XDG_CONFIG_HOME=" + (fs::path(tmp.Path()) / "xdg").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), "&quot;    ");
    EXPECT_EQ(r.err, "bDoubleSlash=0\n");
}

TEST_F(ProgramTest, ConvertsAnsiTextUpToItsFirstNul) {
    WriteFileBytes(Clip() / "CF_TEXT", std::string("x>y\0tail", 8));
    WriteFileBytes(Clip() / "HTML Format", "<b>x</b>");
    Result r = Run();
    EXPECT_EQ(r.out, "[" TOBRIN_PROGRAM_TITLE "] information\n"
                     "Iuput length: 3\nOutput length: 6\n\n");
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), "x&gt;y");
    EXPECT_FALSE(fs::exists(Clip() / "CF_UNICODETEXT"));
    EXPECT_FALSE(fs::exists(Clip() / "HTML Format")); // emptying removes every format
}

TEST_F(ProgramTest, SaysSoWhenThereIsNoText) {
    WriteFileBytes(Clip() / "CF_BITMAP", "BM");
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "[" TOBRIN_PROGRAM_TITLE "] information\nNo text found in Clipboard.\n\n");
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_BITMAP"), "BM");
}

// A text large enough that a run takes a while, with every kind of special.
std::u16string LargeText() {
    std::u16string unit = u"<p class=\"x\">Caf\u00e9 & \u4e2d\u6587 -- /* it's */\r\n\t</p>\n";
    std::u16string text;
    while (text.size() < (3u << 20))
        text += unit;
    return text;
}

TEST_F(ProgramTest, TwoRunsAtOnceApplyOneAfterTheOther) {
    const std::string input = Utf16Le(LargeText());
    // What one conversion and two conversions in a row give.
    std::vector<std::string> expected;
    {
        ScopedTempCwd ref;
        fs::path desk = fs::path(ref.Path()) / "desk";
        WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", input);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(RunProgram(desk.string(), ref.Path()).exitCode, 1);
            expected.push_back(ReadFileBytes(desk / "clipboard" / "CF_UNICODETEXT"));
        }
    }
    ASSERT_NE(expected[0], expected[1]);

    WriteFileBytes(Clip() / "CF_UNICODETEXT", input);
    std::string a = (fs::path(tmp.Path()) / "a").string();
    std::string b = (fs::path(tmp.Path()) / "b").string();
    pid_t pa = Start(Desk().string(), tmp.Path(), a);
    pid_t pb = Start(Desk().string(), tmp.Path(), b);
    Wait(pa);
    Wait(pb);
    // Either the second waited for the first and converted its result, or it
    // gave up without touching anything: never a mixture.
    std::string result = ReadFileBytes(Clip() / "CF_UNICODETEXT");
    EXPECT_TRUE(result == expected[0] || result == expected[1]);
    int reports = 0;
    for (const std::string& prefix : {a, b})
        reports += ReadFileBytes(prefix + ".out").find("Iuput length") != std::string::npos;
    EXPECT_EQ(reports, result == expected[0] ? 1 : 2);
}

// A fresh folder in /dev/shm when that is a file system in memory, as the
// user's runtime folder is, else in parent; removed with everything in it
// when the object ends.
class ScopedMemoryFolder {
  public:
    explicit ScopedMemoryFolder(const std::string& parent) {
        struct statfs fsInfo;
        std::string base = statfs("/dev/shm", &fsInfo) == 0 && fsInfo.f_type == TMPFS_MAGIC &&
                                   access("/dev/shm", W_OK | X_OK) == 0
                               ? "/dev/shm"
                               : parent;
        std::string name = base + "/tobrin-test-XXXXXX";
        if (mkdtemp(name.data()))
            m_path = name;
    }
    ~ScopedMemoryFolder() {
        if (!m_path.empty())
            fs::remove_all(m_path);
    }
    ScopedMemoryFolder(const ScopedMemoryFolder&) = delete;
    ScopedMemoryFolder& operator=(const ScopedMemoryFolder&) = delete;
    // Empty when it could not be made.
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// Runs started close together, as a hotkey pressed twice or held down starts
// them: each sees a whole clipboard, the one the user copied or the result
// of another run, never one that another run is putting away. Seeing part of
// it, a run would convert the 8-bit copy of a text that has a UTF-16 one
// (and lose what the copy cannot hold), or say that there is no text.
TEST_F(ProgramTest, RunsStartedTogetherEachSeeAWholeClipboard) {
    // Putting the old content away, after the swap, is where a run that
    // listed the formats just before it would see part of them. In memory
    // nothing waits on a disk between the swap and that, and the many
    // formats, whose names sort before the texts', make a listing reach the
    // texts late while the old folder is emptied in the order it was
    // written: the UTF-16 text first, the 8-bit copy last.
    ScopedMemoryFolder memory(tmp.Path());
    ASSERT_FALSE(memory.Path().empty());
    const std::string desk = memory.Path() + "/desk";
    const fs::path clip = fs::path(desk) / "clipboard";
    const std::u16string text = u"\u4e2d\u6587<";
    auto copy = [&] {
        fs::remove_all(clip);
        WriteFileBytes(clip / "CF_TEXT", "?\?<");
        const std::string prefix = (clip / ("A" + std::string(200, 'x'))).string();
        for (int i = 0; i < 3000; ++i)
            std::ofstream(prefix + std::to_string(i), std::ios::binary);
        WriteFileBytes(clip / "CF_UNICODETEXT", Utf16Le(text));
    };
    // The clipboard after k runs one after the other.
    const int kRuns = 4;
    std::vector<std::string> afterW = {Utf16Le(text)}, afterA = {"?\?<"};
    copy();
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 1; k <= kRuns; ++k) {
        ASSERT_EQ(RunProgram(desk, tmp.Path()).exitCode, 1);
        afterW.push_back(ReadFileBytes(clip / "CF_UNICODETEXT"));
        afterA.push_back(ReadFileBytes(clip / "CF_TEXT"));
    }
    // Mostly the first run's, which puts the formats away.
    const auto full = std::chrono::steady_clock::now() - t0;
    ASSERT_NE(afterW[1], afterW[2]);

    // The first run starts, and the others at times spread over its run.
    std::minstd_rand random(7);
    for (int round = 0; round < 12 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        copy();
        std::vector<std::chrono::steady_clock::duration> delays = {{}};
        for (int i = 1; i < kRuns; ++i)
            delays.push_back(full * static_cast<int>(random() % 100) / 100);
        std::sort(delays.begin(), delays.end());
        std::vector<pid_t> pids;
        std::vector<std::string> prefixes;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i) {
            std::this_thread::sleep_until(start + delays[i]);
            prefixes.push_back((fs::path(tmp.Path()) / ("run" + std::to_string(i))).string());
            pids.push_back(Start(desk, tmp.Path(), prefixes.back()));
        }
        for (pid_t pid : pids)
            Wait(pid);
        int converted = 0;
        for (const std::string& prefix : prefixes) {
            const std::string out = ReadFileBytes(prefix + ".out");
            // A run that could not have the clipboard in time says nothing.
            EXPECT_TRUE(out.empty() || out.find("Iuput length") != std::string::npos) << out;
            converted += !out.empty();
        }
        EXPECT_EQ(ReadFileBytes(clip / "CF_UNICODETEXT"), afterW[converted])
            << converted << " runs converted";
        EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), afterA[converted]);
    }
}

// Kills runs at moments from at once to twice as long as a whole run takes,
// in steps of a twelfth of a run. The steps are dealt out to kKillParts tests
// that run side by side: part p takes steps p, p + kKillParts, ...
constexpr int kKillParts = 4;

class ProgramKillTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramKillTest, AKilledRunLeavesTheOldClipboardOrTheNewOneWhole) {
    const int part = GetParam();
    const std::string input = Utf16Le(LargeText());
    WriteFileBytes(Clip() / "CF_UNICODETEXT", input);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Run().exitCode, 1);
    auto full = std::chrono::steady_clock::now() - t0;
    const std::string newW = ReadFileBytes(Clip() / "CF_UNICODETEXT");
    const std::string newA = ReadFileBytes(Clip() / "CF_TEXT");
    ASSERT_NE(newW, input);

    int oldSeen = 0, newSeen = 0;
    const auto killAfterStep = [&](int i) {
        fs::remove_all(Clip());
        WriteFileBytes(Clip() / "CF_UNICODETEXT", input);
        pid_t pid = Start(Desk().string(), tmp.Path(), (fs::path(tmp.Path()) / "k").string());
        std::this_thread::sleep_for(full * i / 12);
        kill(pid, SIGKILL);
        Wait(pid);
        SCOPED_TRACE("killed after step " + std::to_string(i));
        std::string w = ReadFileBytes(Clip() / "CF_UNICODETEXT");
        if (w == input) {
            ++oldSeen;
            EXPECT_FALSE(fs::exists(Clip() / "CF_TEXT"));
        } else {
            ++newSeen;
            EXPECT_EQ(w, newW) << "neither the old nor the new text";
            EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), newA);
        }
    };
    // Every part kills once at once too, so that each sees the old clipboard
    // kept; past twice a run it goes on until it has seen the new one (or it
    // is clear that it never comes).
    if (part != 0)
        killAfterStep(0);
    for (int i = part; i < 120 && (i < 24 || newSeen == 0); i += kKillParts)
        killAfterStep(i);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // The next run clears what the killed ones left and works as usual.
    fs::remove_all(Clip());
    WriteFileBytes(Clip() / "CF_UNICODETEXT", input);
    ASSERT_EQ(Run().exitCode, 1);
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), newW);
    for (const auto& entry : fs::directory_iterator(Desk()))
        EXPECT_NE(entry.path().filename().string().rfind(".clipboard-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Parts, ProgramKillTest, ::testing::Range(0, kKillParts));

bool Exists(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

// A refused desktop: the run ends at once with one line on standard error
// that names the folder and the reason, and shows no box.
void ExpectRefused(const Result& r, const fs::path& desk, const std::string& reason) {
    EXPECT_FALSE(r.bHung);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tobrin: cannot use the desktop folder " + desk.string() + ": " + reason + "\n");
}

// A folder of the user's own, and a name in it that must not come into
// being: where planted links point.
struct Victim {
    explicit Victim(const fs::path& dirIn) : dir(dirIn), target(dirIn / "planted") {
        WriteFileBytes(dir / "thesis.txt", "years of work");
        WriteFileBytes(dir / "CF_UNICODETEXT", Utf16Le(u"a<b"));
    }
    // Nothing in the folder was removed, and nothing was created.
    void ExpectUntouched() const {
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"CF_UNICODETEXT", "thesis.txt"}));
        EXPECT_EQ(ReadFileBytes(dir / "thesis.txt"), "years of work");
        EXPECT_EQ(ReadFileBytes(dir / "CF_UNICODETEXT"), Utf16Le(u"a<b"));
        EXPECT_FALSE(Exists(target));
    }
    fs::path dir;
    fs::path target;
};

// What someone who can write to the desktop folder plants there: a lock that
// leads into the victim's folder, and a leftover that is the victim's folder.
void PlantLinks(const fs::path& desk, const Victim& victim) {
    fs::create_symlink(victim.target, desk / ".lock");
    fs::create_directory_symlink(victim.dir, desk / ".clipboard-evil");
}

TEST_F(ProgramTest, RefusesADesktopThatIsALinkOrThatOthersCanWriteTo) {
    const std::string text = Utf16Le(u"x<y");
    struct Case {
        const char* name;
        std::function<void(const fs::path& desk, const Victim& victim)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"the clipboard folder is a link to a folder of the user's",
         [](const fs::path& desk, const Victim& victim) {
             fs::create_directories(desk);
             fs::create_directory_symlink(victim.dir, desk / "clipboard");
         },
         "its clipboard folder is a symbolic link"},
        {"the desktop folder is a link",
         [&](const fs::path& desk, const Victim& victim) {
             fs::create_directory_symlink(victim.dir, desk);
         },
         "it is a symbolic link"},
        {"the desktop folder can be written by the group",
         [&](const fs::path& desk, const Victim& victim) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             fs::permissions(desk, static_cast<fs::perms>(0770));
             PlantLinks(desk, victim);
         },
         "it can be written by group or others (chmod go-w)"},
        {"the clipboard folder can be written by others",
         [&](const fs::path& desk, const Victim&) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             fs::permissions(desk / "clipboard", static_cast<fs::perms>(0757));
         },
         "its clipboard folder can be written by group or others (chmod go-w)"},
        {"the lock is a link",
         [&](const fs::path& desk, const Victim& victim) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             fs::create_symlink(victim.target, desk / ".lock");
         },
         "its .lock is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Desk());
        fs::remove_all(fs::path(tmp.Path()) / "victim");
        Victim victim(fs::path(tmp.Path()) / "victim");
        c.make(Desk(), victim);
        ExpectRefused(Run(), Desk(), c.reason);
        victim.ExpectUntouched();
        // Where the clipboard is a folder of its own, it is as it was.
        if (!fs::is_symlink(Desk()) && !fs::is_symlink(Clip())) {
            EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), text);
            EXPECT_EQ(Names(Clip()), (std::vector<std::string>{"CF_UNICODETEXT"}));
        }
    }
}

TEST_F(ProgramTest, RemovesALeftoverThatIsALinkWithoutFollowingIt) {
    Victim victim(fs::path(tmp.Path()) / "victim");
    WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"x<y"));
    fs::create_directory_symlink(victim.dir, Desk() / ".clipboard-evil");
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Success!"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), Utf16Le(u"x&lt;y"));
    EXPECT_FALSE(Exists(Desk() / ".clipboard-evil"));
    victim.ExpectUntouched();
}

TEST_F(ProgramTest, RefusesAFolderSharedWithOrOwnedByAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to play the other user and run tobrin as nobody";
    struct passwd* pw = getpwnam("nobody");
    ASSERT_TRUE(pw != nullptr);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const std::string text = Utf16Le(u"x<y");
    // nobody reaches the folders through the test's own.
    fs::permissions(tmp.Path(), static_cast<fs::perms>(0755));

    // Each case is made by root, the other user, for nobody, the victim.
    struct Case {
        const char* name;
        std::function<void(const fs::path& desk, const Victim& victim)> make;
        std::string reason;
    };
    auto own = [&](const fs::path& path) { ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path; };
    const Case cases[] = {
        {"a shared folder like /tmp",
         [&](const fs::path& desk, const Victim& victim) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             own(desk / "clipboard");
             own(desk / "clipboard" / "CF_UNICODETEXT");
             fs::permissions(desk, static_cast<fs::perms>(01777));
             PlantLinks(desk, victim);
         },
         "it belongs to another user"},
        {"the user's own folder, open to all",
         [&](const fs::path& desk, const Victim& victim) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             for (const fs::path& p :
                  {desk, desk / "clipboard", desk / "clipboard" / "CF_UNICODETEXT"})
                 own(p);
             fs::permissions(desk, static_cast<fs::perms>(0777));
             PlantLinks(desk, victim);
         },
         "it can be written by group or others (chmod go-w)"},
        {"a folder of another user",
         [&](const fs::path& desk, const Victim& victim) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             fs::permissions(desk / "clipboard" / "CF_UNICODETEXT", static_cast<fs::perms>(0644));
             PlantLinks(desk, victim);
         },
         "it belongs to another user"},
        {"a clipboard folder of another user",
         [&](const fs::path& desk, const Victim&) {
             WriteFileBytes(desk / "clipboard" / "CF_UNICODETEXT", text);
             fs::permissions(desk / "clipboard" / "CF_UNICODETEXT", static_cast<fs::perms>(0644));
             own(desk);
         },
         "its clipboard folder belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Desk());
        fs::remove_all(fs::path(tmp.Path()) / "victim");
        Victim victim(fs::path(tmp.Path()) / "victim");
        for (const auto& entry : fs::recursive_directory_iterator(victim.dir))
            own(entry.path());
        own(victim.dir);
        fs::permissions(victim.dir, static_cast<fs::perms>(0700));
        c.make(Desk(), victim);
        Result r = Run([&] { BecomeUser(uid, gid); });
        ASSERT_NE(r.exitCode, 126) << "cannot become nobody";
        ExpectRefused(r, Desk(), c.reason);
        victim.ExpectUntouched();
        EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), text);
        EXPECT_EQ(Names(Clip()), (std::vector<std::string>{"CF_UNICODETEXT"}));
    }
}

TEST_F(ProgramTest, NeverWaitsOnAFifo) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string wantW; // the CF_UNICODETEXT file afterwards, when there is one
        std::string wantA; // the CF_TEXT file afterwards
    };
    auto fifo = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    };
    const Case cases[] = {
        {"as the settings file",
         [&] {
             WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b\t"));
             fifo(fs::path(tmp.Path()) / "tobrin.ini");
         },
         Utf16Le(u"a&lt;b    "), "a&lt;b    "},
        {"as Scroll Lock",
         [&] {
             WriteFileBytes(Clip() / "CF_UNICODETEXT", Utf16Le(u"\u00e9<"));
             fifo(Desk() / "scroll-lock");
         },
         Utf16Le(u"\u00e9&lt;"), "\xE9&lt;"},
        {"as a clipboard format",
         [&] {
             WriteFileBytes(Clip() / "CF_TEXT", "x>y");
             fifo(Clip() / "CF_UNICODETEXT");
         },
         "", "x&gt;y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Desk());
        fs::remove(fs::path(tmp.Path()) / "tobrin.ini");
        c.make();
        Result r = Run();
        EXPECT_FALSE(r.bHung);
        if (r.bHung)
            continue;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("Iuput length"), std::string::npos) << r.out;
        if (c.wantW.empty())
            EXPECT_FALSE(Exists(Clip() / "CF_UNICODETEXT")) << "a FIFO went along";
        else
            EXPECT_EQ(ReadFileBytes(Clip() / "CF_UNICODETEXT"), c.wantW);
        EXPECT_EQ(ReadFileBytes(Clip() / "CF_TEXT"), c.wantA);
    }
}

TEST_F(ProgramTest, AClipboardTooLargeForTheMemoryLimitIsLeftAsItIs) {
    // A sparse file of 1 GiB: no disk space, but a block of that size. Under
    // a limit below it the block cannot be had; under one of about twice its
    // size it can, but any second copy of it cannot (the text is empty then,
    // which the run leaves alone).
    const off_t kSize = off_t(1) << 30;
    struct Case {
        const char* name;
        unsigned limitMiB;
        std::string head;
    };
    const Case cases[] = {
        {"a limit below the file's size", 512, Utf16Le(u"a<b")},
        {"a limit below twice the file's size", 1900, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Desk());
        WriteFileBytes(Clip() / "CF_UNICODETEXT", c.head);
        ASSERT_EQ(truncate((Clip() / "CF_UNICODETEXT").c_str(), kSize), 0);
        struct stat before;
        ASSERT_EQ(stat((Clip() / "CF_UNICODETEXT").c_str(), &before), 0);
        const unsigned limitMiB = c.limitMiB;
#if defined(TOBRIN_TEST_ASAN)
        // AddressSanitizer reserves far more address space than any limit
        // allows; its allocator is held to the limit instead, and returns
        // null where a plain one would fail.
        const char* pszAsan = std::getenv("ASAN_OPTIONS");
        std::string asan = std::string(pszAsan ? pszAsan : "") +
                           ":abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=" +
                           std::to_string(limitMiB);
        Result r = Run(nullptr, {"ASAN_OPTIONS=" + asan});
        // Its note on each allocation it refused is no error.
        std::string err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos)
                err += line + "\n";
        }
        r.err = err;
#else
        Result r = Run([limitMiB] {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(limitMiB) << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(126);
        });
#endif
        EXPECT_FALSE(r.bHung);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        struct stat after;
        ASSERT_EQ(stat((Clip() / "CF_UNICODETEXT").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_EQ(after.st_size, kSize);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(Names(Clip()), (std::vector<std::string>{"CF_UNICODETEXT"}));
    }
}

} // namespace
