// The built program, run on a folder desktop.

#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tobrin_test::ScopedTempCwd;
using tobrin_test::Utf16Le;

namespace {

std::string ReadFile(const fs::path& path) {
    return tobrin_test::ReadFileBytes(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    tobrin_test::WriteFileBytes(path.string(), bytes);
}

// Starts the program with its standard output and error in files of dir,
// the desktop folder desk and the current directory cwd.
pid_t Start(const std::string& desk, const std::string& cwd, const std::string& outPrefix) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((outPrefix + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((outPrefix + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("TOBRIN_DESKTOP", desk.c_str(), 1);
        execl(TOBRIN_EXE, TOBRIN_EXE, "--ignored", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

Result RunProgram(const std::string& desk, const std::string& cwd) {
    std::string prefix = desk + ".run";
    int status = Wait(Start(desk, cwd, prefix));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(prefix + ".out"),
            ReadFile(prefix + ".err")};
}

class ProgramTest : public ::testing::Test {
  protected:
    fs::path Desk() const { return fs::path(tmp.Path()) / "desk"; }
    fs::path Clip() const { return Desk() / "clipboard"; }
    Result Run() { return RunProgram(Desk().string(), tmp.Path()); }

    ScopedTempCwd tmp;
};

TEST_F(ProgramTest, ConvertsTheFolderClipboardAndPrintsItsReport) {
    WriteFile(Clip() / "CF_UNICODETEXT", Utf16Le(u"a<b"));
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "[tobrin v0.3.1 (Unicode build)] information\n"
                     "Iuput length: 3\nOutput length: 6\nSuccess!\n\n");
    EXPECT_EQ(r.err, "bDoubleSlash=0\r\n");
    EXPECT_EQ(ReadFile(Clip() / "CF_UNICODETEXT"), Utf16Le(u"a&lt;b"));
    EXPECT_EQ(ReadFile(Clip() / "CF_TEXT"), "a&lt;b");
}

TEST_F(ProgramTest, HonoursScrollLockAndTheSettingsFileInTheCurrentDirectory) {
    WriteFile(Clip() / "CF_UNICODETEXT", Utf16Le(u"\u00e9\u03b1\t//"));
    WriteFile(Desk() / "scroll-lock", "toggled\n");
    WriteFile(fs::path(tmp.Path()) / "tobrin.ini", "tab=2\ndslash=1\n");
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(Clip() / "CF_UNICODETEXT"), Utf16Le(u"\u00e9&#x03b1;  /&#47;"));
    EXPECT_EQ(ReadFile(Clip() / "CF_TEXT"), "\xE9&#x03b1;  /&#47;");
    EXPECT_EQ(r.err, "bDoubleSlash=1\r\n");
}

TEST_F(ProgramTest, ConvertsAnsiTextUpToItsFirstNul) {
    WriteFile(Clip() / "CF_TEXT", std::string("x>y\0tail", 8));
    WriteFile(Clip() / "HTML Format", "<b>x</b>");
    Result r = Run();
    EXPECT_EQ(r.out, "[tobrin v0.3.1 (Unicode build)] information\n"
                     "Iuput length: 3\nOutput length: 6\n\n");
    EXPECT_EQ(ReadFile(Clip() / "CF_TEXT"), "x&gt;y");
    EXPECT_FALSE(fs::exists(Clip() / "CF_UNICODETEXT"));
    EXPECT_FALSE(fs::exists(Clip() / "HTML Format")); // emptying removes every format
}

TEST_F(ProgramTest, SaysSoWhenThereIsNoText) {
    WriteFile(Clip() / "CF_BITMAP", "BM");
    Result r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "[tobrin v0.3.1 (Unicode build)] information\nNo text found in Clipboard.\n\n");
    EXPECT_EQ(ReadFile(Clip() / "CF_BITMAP"), "BM");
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
        WriteFile(desk / "clipboard" / "CF_UNICODETEXT", input);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(RunProgram(desk.string(), ref.Path()).exitCode, 1);
            expected.push_back(ReadFile(desk / "clipboard" / "CF_UNICODETEXT"));
        }
    }
    ASSERT_NE(expected[0], expected[1]);

    WriteFile(Clip() / "CF_UNICODETEXT", input);
    std::string a = (fs::path(tmp.Path()) / "a").string();
    std::string b = (fs::path(tmp.Path()) / "b").string();
    pid_t pa = Start(Desk().string(), tmp.Path(), a);
    pid_t pb = Start(Desk().string(), tmp.Path(), b);
    Wait(pa);
    Wait(pb);
    // Either the second waited for the first and converted its result, or it
    // gave up without touching anything: never a mixture.
    std::string result = ReadFile(Clip() / "CF_UNICODETEXT");
    EXPECT_TRUE(result == expected[0] || result == expected[1]);
    int reports = 0;
    for (const std::string& prefix : {a, b})
        reports += ReadFile(prefix + ".out").find("Iuput length") != std::string::npos;
    EXPECT_EQ(reports, result == expected[0] ? 1 : 2);
}

TEST_F(ProgramTest, AKilledRunLeavesTheOldClipboardOrTheNewOneWhole) {
    const std::string input = Utf16Le(LargeText());
    WriteFile(Clip() / "CF_UNICODETEXT", input);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Run().exitCode, 1);
    auto full = std::chrono::steady_clock::now() - t0;
    const std::string newW = ReadFile(Clip() / "CF_UNICODETEXT");
    const std::string newA = ReadFile(Clip() / "CF_TEXT");
    ASSERT_NE(newW, input);

    // Kills from at once to well after a whole run takes, until both
    // outcomes have been seen (or it is clear that one never comes).
    int oldSeen = 0, newSeen = 0;
    for (int i = 0; i < 120 && (i < 24 || newSeen == 0); ++i) {
        fs::remove_all(Clip());
        WriteFile(Clip() / "CF_UNICODETEXT", input);
        pid_t pid = Start(Desk().string(), tmp.Path(), (fs::path(tmp.Path()) / "k").string());
        std::this_thread::sleep_for(full * i / 12);
        kill(pid, SIGKILL);
        Wait(pid);
        SCOPED_TRACE("killed after step " + std::to_string(i));
        std::string w = ReadFile(Clip() / "CF_UNICODETEXT");
        if (w == input) {
            ++oldSeen;
            EXPECT_FALSE(fs::exists(Clip() / "CF_TEXT"));
        } else {
            ++newSeen;
            EXPECT_EQ(w, newW) << "neither the old nor the new text";
            EXPECT_EQ(ReadFile(Clip() / "CF_TEXT"), newA);
        }
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // The next run clears what the killed ones left and works as usual.
    fs::remove_all(Clip());
    WriteFile(Clip() / "CF_UNICODETEXT", input);
    ASSERT_EQ(Run().exitCode, 1);
    EXPECT_EQ(ReadFile(Clip() / "CF_UNICODETEXT"), newW);
    for (const auto& entry : fs::directory_iterator(Desk()))
        EXPECT_NE(entry.path().filename().string().rfind(".clipboard-", 0), 0u) << entry.path();
}

} // namespace
