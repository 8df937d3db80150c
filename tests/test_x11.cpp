// The built program on an X11 desktop: a headless X server per test, other
// clients played by peer_x11 and xclip, and zenity by a recorder (or the real
// one, dismissed with xdotool).

#include "desktop_util.h"
#include "test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tobrin_test::BoxRecorder;
using tobrin_test::ProcessResult;
using tobrin_test::ReadFileBytes;
using tobrin_test::RunProcess;
using tobrin_test::ScopedTempCwd;
using tobrin_test::XServer;

namespace {

const std::string kTitle = "--title=" TOBRIN_PROGRAM_TITLE;

// The owner's input for text: its length on a line, the text, the empty line
// that ends the parts, and the go-ahead.
std::string Framed(const std::string& text) {
    return std::to_string(text.size()) + "\n" + text + "\ngo\n";
}

// What tobrin makes of a text of only letters, "&" and "<".
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

// A client that keeps running in the background until it is killed: its
// first line of output is kept. Its standard input is closed after input
// unless bKeepInput.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& input, bool bKeepInput = false) {
        int in[2], out[2];
        // Close-on-exec: no other child holds our ends, so closing them is seen.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            std::vector<char*> args, envp;
            for (const std::string& s : argv)
                args.push_back(const_cast<char*>(s.c_str()));
            args.push_back(nullptr);
            for (const std::string& s : env)
                envp.push_back(const_cast<char*>(s.c_str()));
            envp.push_back(nullptr);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        signal(SIGPIPE, SIG_IGN);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
            m_line = "write failed";
        m_inFd = in[1];
        if (!bKeepInput)
            CloseInput();
        m_outFd = out[0];
        m_line = ReadLine(10000);
    }
    ~Background() {
        CloseInput();
        if (m_outFd >= 0)
            close(m_outFd);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    const std::string& FirstLine() const { return m_line; }
    // Its next line of output (without the line end), within timeoutMs.
    std::string NextLine(int timeoutMs = 10000) { return ReadLine(timeoutMs); }
    // Writes more to its standard input, which must have been kept open.
    bool Send(const std::string& more) {
        return m_inFd >= 0 &&
               write(m_inFd, more.data(), more.size()) == static_cast<ssize_t>(more.size());
    }
    void CloseInput() {
        if (m_inFd >= 0)
            close(m_inFd);
        m_inFd = -1;
    }
    // The rest of its output, once it has ended (within timeoutMs).
    std::string Rest(int timeoutMs) {
        std::string rest;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {m_outFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            ssize_t got = read(m_outFd, buf, sizeof buf);
            if (got <= 0)
                break;
            rest.append(buf, static_cast<size_t>(got));
        }
        return rest;
    }
    bool Running() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }
    // Whether it ends within timeoutMs.
    bool Ends(int timeoutMs) {
        for (int waited = 0; Running(); waited += 10) {
            if (waited >= timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    std::string ReadLine(int timeoutMs) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {m_outFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(m_outFd, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    pid_t m_pid = -1;
    int m_inFd = -1;
    int m_outFd = -1;
    std::string m_line;
};

class X11Test : public ::testing::Test {
  protected:
    X11Test() : boxes(tmp.Path() + "/stub") {}

    void SetUp() override { ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start"; }

    // The session's environment: no folder desktop, no Wayland.
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + server.Display(), boxes.Path(), boxes.EnvEntry(), "HOME=" + tmp.Path(),
                "LC_ALL=C.UTF-8"};
    }
    ProcessResult Tobrin(const std::string& exe = TOBRIN_EXE) {
        return RunProcess({exe}, Env(), tmp.Path(), "", 30000);
    }
    // Places text (UTF-8) on the clipboard with the owner tobrin uses.
    void Copy(const std::string& text) {
        owners.push_back(std::make_unique<Background>(std::vector<std::string>{TOBRIN_OWNER_EXE},
                                                      Env(), Framed(text)));
        ASSERT_EQ(owners.back()->FirstLine().substr(0, 6), "ready ");
        ASSERT_EQ(owners.back()->NextLine(), "owned");
    }
    // The owner processes on this server, started by us or by tobrin.
    std::vector<pid_t> OwnersOnThisServer() const {
        std::vector<pid_t> found;
        const fs::path owner = fs::canonical(TOBRIN_OWNER_EXE);
        const std::string display = "DISPLAY=" + server.Display();
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Gone meanwhile, or ended and not yet reaped: no longer readable.
            if (fs::read_symlink(entry.path() / "exe", ec) != owner || ec)
                continue;
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            std::string var;
            bool bOurs = false;
            while (std::getline(environ, var, '\0'))
                bOurs = bOurs || var == display;
            if (bOurs)
                found.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return found;
    }
    // The owners on this server that have not settled yet: neither ended nor
    // holding the selection. One that holds it has put /dev/null on its
    // standard input.
    std::vector<pid_t> UnsettledOwners() const {
        std::vector<pid_t> unsettled;
        for (pid_t pid : OwnersOnThisServer()) {
            std::error_code ec;
            fs::path in = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec);
            if (!ec && in != "/dev/null")
                unsettled.push_back(pid);
        }
        return unsettled;
    }
    // Waits until every owner on this server has settled.
    bool OwnersSettle(int timeoutMs) {
        for (int waited = 0; !UnsettledOwners().empty(); waited += 10) {
            if (waited >= timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Starts tobrin in a process group of its own, its output discarded.
    pid_t StartTobrin() { return tobrin_test::StartProcess({TOBRIN_EXE}, Env(), tmp.Path()); }
    std::unique_ptr<Background> Peer(const std::vector<std::string>& args,
                                     const std::string& input = "") {
        std::vector<std::string> argv = {TOBRIN_PEER_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto peer = std::make_unique<Background>(argv, Env(), input);
        EXPECT_EQ(peer->FirstLine().substr(0, 6), "ready ") << args[0];
        return peer;
    }
    std::string Owner() {
        ProcessResult r = RunProcess({TOBRIN_PEER_EXE, "owner"}, Env(), tmp.Path(), "", 10000);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // The clipboard as another program reads it.
    std::string Paste(const std::string& target = "UTF8_STRING") {
        ProcessResult r =
            RunProcess({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, Env(),
                       tmp.Path(), "", 10000);
        EXPECT_EQ(r.status, 0) << target << ": " << r.err;
        return r.out;
    }
    void Run(const std::vector<std::string>& argv) {
        ProcessResult r = RunProcess(argv, Env(), tmp.Path(), "", 10000);
        ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    }

    ScopedTempCwd tmp;
    XServer server;
    BoxRecorder boxes;
    std::vector<std::unique_ptr<Background>> owners;
};

const char kNotChanged[] = "The clipboard could not be changed; it keeps its text.";

std::vector<std::string> Box(const std::string& kind, const std::string& text) {
    return {"zenity", kind, "--no-markup", kTitle, "--text=" + text};
}

TEST_F(X11Test, ConvertsTheClipboardAndServesTheResultAfterItEnds) {
    Copy("a < b\r\ncaf\xC3\xA9 \xCE\xA9 \xF0\x9F\x98\x80 \"--\"");
    ProcessResult r = Tobrin();
    // Reading its output to the end returns: the owner it left behind holds
    // none of its descriptors.
    ASSERT_FALSE(r.bHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bDoubleSlash=0\n");
    const std::string expected =
        "a &lt; b\ncaf\xC3\xA9 \xCE\xA9 \xF0\x9F\x98\x80 &quot;-&#45;&quot;";
    EXPECT_EQ(Paste("UTF8_STRING"), expected);
    EXPECT_EQ(Paste("text/plain;charset=utf-8"), expected);
    // STRING is the CF_TEXT placed: Latin-1 has no omega and no emoji, one
    // "?" for each UTF-16 unit (two for the emoji), which the report says.
    EXPECT_EQ(Paste("STRING"), "a &lt; b\ncaf\xE9 ? ?? &quot;-&#45;&quot;");
    EXPECT_EQ(boxes.Boxes(),
              std::vector<std::vector<std::string>>{
                  Box("--warning", "Iuput length: 21\nOutput length: 38\nCF_UNICODETEXT Only")});

    // The owner the text was copied with gave way to the one tobrin left.
    EXPECT_TRUE(owners[0]->Ends(5000));

    // The next run converts the result again, from the owner the first run left.
    Tobrin();
    EXPECT_EQ(Paste(), "a &amp;lt; b\ncaf\xC3\xA9 \xCE\xA9 \xF0\x9F\x98\x80 "
                       "&amp;quot;-&amp;#45;&amp;quot;");
}

TEST_F(X11Test, TheReportAndStringTellWhatLatin1Carries) {
    struct Case {
        const char* name;
        std::string text;
        std::string string; // what STRING serves
        std::vector<std::string> box;
    };
    const Case cases[] = {
        {"Latin-1", "na\xC3\xAFve", "na\xEFve",
         Box("--info", "Iuput length: 5\nOutput length: 5\nSuccess!")},
        {"the euro", "na\xC3\xAFve \xE2\x82\xAC", "na\xEFve ?",
         Box("--warning", "Iuput length: 7\nOutput length: 7\nCF_UNICODETEXT Only")},
        // In Windows-1252, not in Latin-1.
        {"a ligature", "\xC5\x92uvre", "?uvre",
         Box("--warning", "Iuput length: 5\nOutput length: 5\nCF_UNICODETEXT Only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy(c.text);
        const size_t shown = boxes.Boxes().size();
        EXPECT_EQ(Tobrin().status, 1);
        EXPECT_EQ(Paste(), c.text);
        EXPECT_EQ(Paste("STRING"), c.string);
        const auto all = boxes.Boxes();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + shown, all.end()),
                  std::vector<std::vector<std::string>>{c.box});
    }
}

TEST_F(X11Test, ServesLfLineEndsInEveryTextFormat) {
    for (const std::string text : {"a\nb<", "a\r\nb<"}) {
        SCOPED_TRACE(text);
        Copy(text);
        const size_t shown = boxes.Boxes().size();
        EXPECT_EQ(Tobrin().status, 1);
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"})
            EXPECT_EQ(Paste(target), "a\nb&lt;") << target;
        // The report counts the conversion's own line ends.
        const auto all = boxes.Boxes();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + shown, all.end()),
                  std::vector<std::vector<std::string>>{
                      Box("--info", std::string("Iuput length: ") + std::to_string(text.size()) +
                                        "\nOutput length: 8\nSuccess!")});
    }
}

// Twenty runs killed at random moments with each signal, dealt out to two
// tests per signal that run side by side. SIGHUP is what a closing terminal
// sends to the group.
struct KillCase {
    const char* name;
    int sig;
    unsigned seed;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class X11KillTest : public X11Test, public ::testing::WithParamInterface<KillCase> {};

TEST_P(X11KillTest, KilledAtAnyMomentItLeavesTheOldTextOrTheWholeNewOne) {
    // Megabytes, so that the hand-over to the owner takes a good share of a
    // run; only "x" and "<", so that each result is known.
    std::string text = std::string(2u << 20, 'x') + "<";
    Copy(text);
    // One run undisturbed, to know how long a run takes.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Tobrin().status, 1);
    const int runMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    text = Escaped(text);
    ASSERT_TRUE(Paste() == text);

    std::mt19937 random(GetParam().seed);
    std::uniform_int_distribution<int> moment(0, runMs);
    const int sig = GetParam().sig;
    const int runs = 10;
    int kept = 0;
    int replaced = 0;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE("signal " + std::to_string(sig) + ", run " + std::to_string(i));
        int delayMs = moment(random);
        pid_t pid = StartTobrin();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(-pid, sig);
        waitpid(pid, nullptr, 0);
        // An owner it started may still be reading or taking over.
        ASSERT_TRUE(OwnersSettle(30000));
        const std::string now = Paste();
        const std::string next = Escaped(text);
        if (now == next) {
            ++replaced;
            text = next;
            continue;
        }
        ++kept;
        ASSERT_TRUE(now == text) << "killed after " << delayMs << " ms of " << runMs
                                 << ": the clipboard holds " << now.size()
                                 << " bytes, neither the old text (" << text.size()
                                 << ") nor the new one (" << next.size() << ")";
    }
    std::printf("a run took %d ms; of %d killed runs %d left the old text, %d the new one\n", runMs,
                runs, kept, replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, X11KillTest,
    ::testing::Values(KillCase{"Kill0", SIGKILL, 20240611}, KillCase{"Kill1", SIGKILL, 20240612},
                      KillCase{"Hangup0", SIGHUP, 20240613}, KillCase{"Hangup1", SIGHUP, 20240614}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST_F(X11Test, TheOwnerTakesOnlyAWholeTextAndOnlyWhenToldToGoAhead) {
    Copy("<kept>");
    const std::string window = Owner();
    struct Case {
        const char* name;
        std::string input;
        bool bReady; // it had the whole text and said so
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"cut short", "7\n<short", false},
        {"too long", "3\nabcd\ngo\n", false},
        {"no count line", "abc\ngo\n", false},
        {"an empty count", "\nabc\ngo\n", false},
        {"not a number", "3x\nabc\ngo\n", false},
        {"a sign", "+3\nabc\ngo\n", false},
        {"too many digits", "0000000000000000003\nabc\ngo\n", false},
        {"a count line that never ends", std::string(64, '1'), false},
        {"a second part cut short", "3\nabc3\nab", false},
        {"a second part too long", "3\nabc1\nab\ngo\n", false},
        {"no second count line", "3\nabcx\ngo\n", false},
        {"a third part", "1\na1\nb1\nc\ngo\n", false},
        {"no empty line after the parts", "3\nabc", false},
        {"no go-ahead", "3\nabc\n", true},
        {"a go-ahead cut short", "3\nabc\ng", true},
        {"another answer", "3\nabc\nno\n", true},
        {"no go-ahead after both parts", "3\nabc3\nabc\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = RunProcess({TOBRIN_OWNER_EXE}, Env(), tmp.Path(), c.input, 10000);
        EXPECT_EQ(r.status, 2);
        if (c.bReady)
            EXPECT_EQ(r.out.substr(0, 6), "ready ") << r.out;
        else
            EXPECT_EQ(r.out, "");
        EXPECT_EQ(Owner(), window);
        EXPECT_EQ(Paste(), "<kept>");
    }

    // Ready, it waits: the clipboard is the old one's until it is told to go
    // ahead, and then the window it named takes it.
    Background owner({TOBRIN_OWNER_EXE}, Env(), "5\n<new>\n", true);
    ASSERT_EQ(owner.FirstLine().substr(0, 6), "ready ");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Owner(), window);
    ASSERT_TRUE(owner.Send("go\n"));
    EXPECT_EQ(owner.NextLine(), "owned");
    EXPECT_EQ(Owner(), owner.FirstLine().substr(6) + "\n");
    EXPECT_EQ(Paste(), "<new>");
}

TEST_F(X11Test, TheOwnerServesTheLatin1PartAsString) {
    // The owner's input with both parts: the text, then what STRING serves.
    owners.push_back(std::make_unique<Background>(std::vector<std::string>{TOBRIN_OWNER_EXE}, Env(),
                                                  "3\n\xE2\x82\xAC"
                                                  "3\n\x80\xE9\x01\ngo\n"));
    ASSERT_EQ(owners.back()->FirstLine().substr(0, 6), "ready ");
    ASSERT_EQ(owners.back()->NextLine(), "owned");
    EXPECT_EQ(Paste("UTF8_STRING"), "\xE2\x82\xAC");
    EXPECT_EQ(Paste("STRING"), "\x80\xE9\x01");
}

TEST_F(X11Test, AnOwnerWhoseAnswerNobodyReadsServesAllTheSame) {
    // printf '1\nt' | tobrin-clipboard-owner | true: the program that
    // started the owner is gone before it answers.
    Copy("keep");
    // exec closes the last: the owner runs (and can be found) once it reads
    // as closed.
    int in[2], out[2], started[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    std::vector<std::string> env = Env();
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = TOBRIN_OWNER_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    for (int fd : {in[0], out[0], out[1], started[1]})
        close(fd);
    char c;
    EXPECT_EQ(read(started[0], &c, 1), 0);
    close(started[0]);
    const std::string input = Framed("t");
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    EXPECT_TRUE(OwnersSettle(10000));
    EXPECT_EQ(Paste(), "t");
    EXPECT_TRUE(owners[0]->Ends(5000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(X11Test, AStalledOwnerLeavesTheOldTextOrTheResultAndTheBoxSaysWhich) {
    // tobrin beside a stand-in for its owner program.
    const std::string folder = tmp.Path() + "/beside";
    fs::create_directories(folder);
    fs::copy_file(TOBRIN_EXE, folder + "/tobrin");
    const std::string pidFile = folder + "/stand-in.pid";
    // Each stand-in notes its process first.
    const std::string notePid = "echo $$ >\"" + pidFile + "\"\n";
    const std::string peer = TOBRIN_PEER_EXE;
    enum class Outcome {
        Kept,    // the old owner serves the old text still
        PutBack, // the old text, from a new owner
        Result,  // the result, and the report
    };
    struct Case {
        const char* name;
        std::string script;
        std::string text; // copied before the run
        bool bTakenOver;  // a clipboard manager holds the text and takes over what comes
        Outcome outcome;
    };
    const Case cases[] = {
        // It cannot have the whole text: stopped, and the clipboard is as it was.
        {"never reads", notePid + "exec sleep 60\n", std::string(1 << 20, 'x'), false,
         Outcome::Kept},
        // The real owner, stopped as it starts (as a debugger or a job
        // control signal might), with SIGHUP ignored as the owner does. It is
        // not ready in time, so it is stopped for good: it never takes the
        // selection later.
        {"stopped as it starts",
         notePid + "trap '' HUP\nkill -STOP $$\nexec " TOBRIN_OWNER_EXE "\n", "a < b", false,
         Outcome::Kept},
        // Told to go ahead, it stops before it takes the selection: the old
        // owner holds it still.
        {"stopped before taking", notePid + "exec " + peer + " stand-in stop\n", "a < b", false,
         Outcome::Kept},
        // It stops once it has taken the selection: stopped for good, it
        // leaves the clipboard without an owner, and the text copied goes
        // back on it, from the owner program started again (the real one
        // this time).
        {"stopped after taking",
         "[ -e \"$0.once\" ] && exec " TOBRIN_OWNER_EXE "\n: >\"$0.once\"\n" + notePid + "exec " +
             peer + " stand-in take-stop\n",
         "a < b", false, Outcome::PutBack},
        // It serves the result but never says so; a clipboard manager takes
        // the result over from it.
        {"taken over", notePid + "exec " + peer + " stand-in take\n", "a < b", true,
         Outcome::Result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder + "/tobrin-clipboard-owner") << "#!/bin/sh\n" << c.script;
        fs::permissions(folder + "/tobrin-clipboard-owner", fs::perms::owner_all);
        std::unique_ptr<Background> manager;
        if (c.bTakenOver)
            manager = Peer({"takeover"}, c.text);
        else
            Copy(c.text);
        Background& old = c.bTakenOver ? *manager : *owners.back();
        const std::string window = Owner();
        const size_t shown = boxes.Boxes().size();

        // Time enough for a tobrin that waits for the stand-in far longer
        // than it should.
        ProcessResult r = RunProcess({folder + "/tobrin"}, Env(), tmp.Path(), "", 60000);
        EXPECT_FALSE(r.bHung);
        EXPECT_EQ(r.status, 1);
        const auto all = boxes.Boxes();
        ASSERT_EQ(all.size(), shown + 1);
        if (c.outcome == Outcome::Result)
            EXPECT_EQ(all.back(), Box("--info", "Iuput length: 5\nOutput length: 8\nSuccess!"));
        else
            EXPECT_EQ(all.back(), Box("--warning", kNotChanged));
        // The stand-in is gone: nothing can change the clipboard after the
        // box. (Were it there still, it would go on now.)
        const pid_t pid = static_cast<pid_t>(std::stol(ReadFileBytes(pidFile)));
        EXPECT_NE(kill(pid, 0), 0) << "the stand-in " << pid << " is still there";
        kill(pid, SIGCONT);
        EXPECT_TRUE(OwnersSettle(10000));
        EXPECT_TRUE(Paste() == (c.outcome == Outcome::Result ? Escaped(c.text) : c.text));
        if (c.outcome == Outcome::PutBack) {
            // The old owner lost the selection to the stand-in.
            EXPECT_TRUE(old.Ends(5000));
        } else {
            EXPECT_EQ(Owner(), window);
            EXPECT_TRUE(old.Running());
        }
    }
}

TEST_F(X11Test, TheReportSaysSoWhenAClipboardManagerPutsSomethingElseBack) {
    const std::vector<std::string> success =
        Box("--info", "Iuput length: 5\nOutput length: 8\nSuccess!");
    const std::string replaced =
        "\n\nBut another program has since put something else on the clipboard: pasting now "
        "gives that, not this result.";
    struct Case {
        const char* name;
        const char* manager;
        bool bSilent;
        std::string pasted; // what the clipboard serves in the end
        std::vector<std::string> box;
    };
    const Case cases[] = {
        {"it puts the old text back", "reclaim", false, "a < b",
         Box("--warning", "Iuput length: 5\nOutput length: 8\nSuccess!" + replaced)},
        {"it puts the old text back, the report silenced", "reclaim", true, "a < b",
         Box("--warning", "tobrin put its result on the clipboard, but another program has since "
                          "put something else there: pasting now gives that, not the result.")},
        // As most do: nothing to say.
        {"it takes the result over", "takeover", false, "a &lt; b", success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(tmp.Path() + "/tobrin.ini") << (c.bSilent ? "silent=1\n" : "silent=0\n");
        auto manager = Peer({c.manager}, "a < b");
        const size_t shown = boxes.Boxes().size();
        EXPECT_EQ(Tobrin().status, 1);
        const auto all = boxes.Boxes();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + shown, all.end()),
                  std::vector<std::vector<std::string>>{c.box});
        EXPECT_EQ(Paste(), c.pasted);
        EXPECT_EQ("ready " + Owner(), manager->FirstLine() + "\n");
    }
}

TEST_F(X11Test, TheOwnerOutlivesTheProcessGroupItWasStartedIn) {
    Copy("<i>");
    ProcessResult r = Tobrin();
    ASSERT_EQ(r.status, 1);
    // What a closing terminal or a hotkey daemon's clean-up does to the
    // group tobrin ran in: the owner runs in a session of its own.
    kill(-r.pid, SIGHUP);
    kill(-r.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Paste(), "&lt;i&gt;");
}

TEST_F(X11Test, TheOwnerKeepsNoFolderBusy) {
    Copy("<i>");
    ASSERT_EQ(Tobrin().status, 1);
    ASSERT_TRUE(OwnersSettle(5000));
    // Every owner that has taken the selection (the one tobrin started, and
    // the one Copy started unless it has ended) left the test's folder.
    std::vector<pid_t> serving;
    for (pid_t pid : OwnersOnThisServer()) {
        std::error_code ec;
        fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
        if (ec)
            continue;
        serving.push_back(pid);
        EXPECT_EQ(cwd, "/") << pid;
    }
    EXPECT_FALSE(serving.empty());
}

TEST_F(X11Test, ReadsTheTextOfOwnersThatOfferOneFormat) {
    struct Case {
        const char* target;
        std::string bytes;
        std::string expected; // UTF-8
    };
    const Case cases[] = {
        // ISO 8859-1, not Windows-1252: 0x80 is a control character there.
        {"STRING", "caf\xE9 <\xFF>\x80", "caf\xC3\xA9 &lt;\xC3\xBF&gt;\xC2\x80"},
        // Invalid UTF-8: each bad sequence is one U+FFFD.
        {"UTF8_STRING", "a\xFF<\xE2\x82z\xC0\xAF",
         "a\xEF\xBF\xBD&lt;\xEF\xBF\xBDz\xEF\xBF\xBD"
         "\xEF\xBF\xBD"},
        {"text/plain;charset=utf-8", "\xE4\xB8\xAD & x", "\xE4\xB8\xAD &amp; x"},
        {"TEXT", "\xE4\xB8\xAD > x", "\xE4\xB8\xAD &gt; x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto peer = Peer({"own", c.target}, c.bytes);
        ProcessResult r = Tobrin();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Paste(), c.expected);
        EXPECT_TRUE(peer->Ends(5000)); // it lost the selection to tobrin's owner
    }
    EXPECT_EQ(boxes.Boxes().size(), 4u);
}

TEST_F(X11Test, TakesOnlyTextOfTheTypesItAskedFor) {
    struct Case {
        const char* name;
        std::vector<std::string> peer;
        std::string bytes;
        std::string expected; // UTF-8; empty: the text is refused
    };
    const std::string utf8 = "a < caf\xC3\xA9";
    const Case cases[] = {
        {"increments of text",
         {"incr", "UTF8_STRING", "UTF8_STRING:8", "UTF8_STRING:8"},
         utf8,
         "a &lt; caf\xC3\xA9"},
        // TEXT lets the owner choose: its type tells the encoding.
        {"TEXT in increments of STRING",
         {"incr", "TEXT", "STRING:8", "STRING:8"},
         "caf\xE9 <",
         "caf\xC3\xA9 &lt;"},
        {"increments of numbers", {"incr", "UTF8_STRING", "UTF8_STRING:8", "INTEGER:32"}, utf8, ""},
        {"a number among the increments",
         {"incr", "UTF8_STRING", "UTF8_STRING:8", "UTF8_STRING:8", "INTEGER:32", "UTF8_STRING:8"},
         utf8,
         ""},
        {"increments of a type not asked for",
         {"incr", "UTF8_STRING", "image/png:8", "image/png:8"},
         utf8,
         ""},
        {"one piece of a type not asked for", {"own", "UTF8_STRING", "image/png"}, utf8, ""},
        {"STRING answered as UTF8_STRING", {"own", "STRING", "UTF8_STRING"}, utf8, ""},
    };
    size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Peer(c.peer, c.bytes);
        EXPECT_EQ(Tobrin().status, 1);
        if (!c.expected.empty()) {
            EXPECT_EQ(Paste(), c.expected);
            EXPECT_EQ(boxes.Boxes().size(), ++shown);
            continue;
        }
        // Nothing converted, nothing reported: the clipboard is the peer's still.
        EXPECT_EQ(boxes.Boxes().size(), shown);
        EXPECT_EQ("ready " + Owner(), peer->FirstLine() + "\n");
        EXPECT_TRUE(peer->Running());
    }
}

TEST_F(X11Test, MovesLargeTextsInIncrements) {
    // Several megabytes, far beyond one request, each way.
    std::string input, expected;
    while (input.size() < (3u << 20)) {
        input += "<li>caf\xC3\xA9 \xE4\xB8\xAD</li>\r\n";
        expected += "&lt;li&gt;caf\xC3\xA9 \xE4\xB8\xAD&lt;/li&gt;\n";
    }
    Copy(input);
    ProcessResult r = Tobrin();
    EXPECT_EQ(r.status, 1);
    std::string pasted = Paste();
    EXPECT_EQ(pasted.size(), expected.size());
    EXPECT_TRUE(pasted == expected);
}

TEST_F(X11Test, AClipboardWithoutTextGetsTheNoTextBox) {
    Tobrin(); // nobody owns the clipboard
    auto peer = Peer({"own", "image/png"}, "\x89PNG");
    std::string owner = Owner();
    Tobrin(); // a picture only
    std::vector<std::string> noText = Box("--info", "No text found in Clipboard.");
    EXPECT_EQ(boxes.Boxes(), (std::vector<std::vector<std::string>>{noText, noText}));
    EXPECT_EQ(Owner(), owner);
    EXPECT_EQ(Paste("image/png"), "\x89PNG");
}

TEST_F(X11Test, AnOwnerThatNeverAnswersLeavesTheClipboardAlone) {
    auto peer = Peer({"mute"});
    std::string owner = Owner();
    ProcessResult r = Tobrin();
    EXPECT_FALSE(r.bHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Owner(), owner);
    EXPECT_TRUE(peer->Running());
}

TEST_F(X11Test, AnOwnerThatAnswersTooSlowlyInAllIsGivenUpWithABox) {
    // One byte every 1.5 s: each answer in time, the whole a minute and more.
    auto peer = Peer({"trickle", "1500", "UTF8_STRING"}, std::string(45, '<'));
    std::string owner = Owner();
    ProcessResult r = Tobrin();
    EXPECT_FALSE(r.bHung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{
                  Box("--warning", "The program that holds the clipboard answered too slowly.\n"
                                   "The clipboard was left as it was.")}));
    EXPECT_EQ(Owner(), owner);
    EXPECT_TRUE(peer->Running());
}

TEST_F(X11Test, SaysSoWhenTheOwnerProgramIsMissing) {
    // tobrin alone in a folder, without the owner it hands results to.
    std::string lone = tmp.Path() + "/lone/tobrin";
    fs::create_directories(tmp.Path() + "/lone");
    fs::copy_file(TOBRIN_EXE, lone);
    Copy("x < y");
    std::string owner = Owner();
    ProcessResult r = Tobrin(lone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{Box("--warning", kNotChanged)}));
    EXPECT_EQ(Owner(), owner);
    EXPECT_EQ(Paste(), "x < y");
}

TEST_F(X11Test, TheOwnerAnswersSeveralTargetsAtOnce) {
    // As clipboard managers ask when they save a clipboard.
    Copy("\xCE\xA9 & \xC3\xA9");
    ProcessResult r =
        RunProcess({TOBRIN_PEER_EXE, "multiple", "UTF8_STRING", "image/png", "STRING", "TEXT"},
                   Env(), tmp.Path(), "", 10000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "UTF8_STRING=\xCE\xA9 & \xC3\xA9\nimage/png refused\nSTRING=? & \xE9\n"
                     "TEXT=\xCE\xA9 & \xC3\xA9\n");
}

TEST_F(X11Test, TheOwnerSurvivesMalformedRequests) {
    struct Case {
        const char* name;
        const char* answer;
    };
    const Case cases[] = {
        {"empty", "refused\n"},
        {"odd", "refused\n"},
        {"format8", "refused\n"},
        {"format16", "refused\n"},
        {"integer", "refused\n"},
        {"missing", "refused\n"},
        {"no-property", "refused\n"},
        // Each pair that cannot be converted is answered with None.
        {"nested", "answered MULTIPLE None UTF8_STRING TOBRIN_PEER_1\n"},
        {"no-pair-property", "answered UTF8_STRING None STRING TOBRIN_PEER_1\n"},
        {"self", "answered UTF8_STRING None\n"},
        {"gone", "sent\n"},
        {"gone-multiple", "sent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy("<kept>");
        const std::string window = Owner();
        ProcessResult r =
            RunProcess({TOBRIN_PEER_EXE, "ask", c.name}, Env(), tmp.Path(), "", 10000);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.answer);
        // The owner (built with the sanitizers, like every program here)
        // still holds the selection and serves the text.
        EXPECT_EQ(Owner(), window);
        EXPECT_EQ(Paste(), "<kept>");
    }
}

TEST_F(X11Test, AnOwnerThatLostTheSelectionFinishesTheTransfersInProgressOnlyAndEnds) {
    // Larger than one chunk: a client is still reading it when another
    // program takes the selection, and then asks the old owner straight.
    // That request comes after the news of the loss, and is refused; the
    // transfer already under way is finished, as its reader cannot tell a
    // dropped one from a slow one.
    Copy(std::string(600 * 1024, 'o'));
    ProcessResult r = RunProcess({TOBRIN_PEER_EXE, "stale"}, Env(), tmp.Path(), "", 10000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "asked: refused\nread: 614400 bytes, ended\n");
    EXPECT_TRUE(owners[0]->Ends(5000));
}

TEST_F(X11Test, OffersTheResultToAClipboardManager) {
    auto manager = Peer({"manager"});
    Copy("<b>");
    // The owner offers each text it takes; the manager ends after the first.
    EXPECT_EQ(manager->Rest(10000), "<b>");
    auto next = Peer({"manager"});
    Tobrin();
    EXPECT_EQ(next->Rest(10000), "&lt;b&gt;");
}

TEST_F(X11Test, WithoutZenityBoxesBecomeNotificationsOrLinesOnStandardError) {
    const std::string onlyStubs = boxes.Path().substr(0, boxes.Path().find(':'));
    std::vector<std::string> env = {"DISPLAY=" + server.Display(), onlyStubs, boxes.EnvEntry(),
                                    "HOME=" + tmp.Path()};
    // zenity there but failing (as it does without a usable display).
    boxes.BreakZenity();
    boxes.AddNotifySend();
    RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
    const std::vector<std::string> notification = {
        "notify-send", "--app-name=tobrin",  "--icon=dialog-information",
        "--",          TOBRIN_PROGRAM_TITLE, "No text found in Clipboard."};
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{
                  {"zenity", "--info", "--no-markup", kTitle, "--text=No text found in Clipboard."},
                  notification}));
    // Neither: standard error.
    fs::remove(tmp.Path() + "/stub/zenity");
    fs::remove(tmp.Path() + "/stub/notify-send");
    ProcessResult r = RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
    EXPECT_EQ(r.err, "[" TOBRIN_PROGRAM_TITLE "] information\nNo text found in Clipboard.\n\n");
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(X11Test, ABoxTheUserClosesIsNotShownAnotherWay) {
    boxes.CloseZenityBoxes();
    boxes.AddNotifySend();
    ProcessResult r = Tobrin();
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{{"zenity", "--info", "--no-markup", kTitle,
                                                      "--text=No text found in Clipboard."}}));
    EXPECT_EQ(r.err, "");
}

TEST_F(X11Test, OnKdeBoxesComeFromKdialogWhenItIsInstalled) {
    std::vector<std::string> env = Env();
    env.push_back("XDG_CURRENT_DESKTOP=ubuntu:KDE");
    // Not installed: zenity.
    RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
    boxes.AddKdialog();
    RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
    // Another desktop: zenity, kdialog or not.
    RunProcess({TOBRIN_EXE}, Env(), tmp.Path(), "", 30000);
    const std::vector<std::string> zenity = {"zenity", "--info", "--no-markup", kTitle,
                                             "--text=No text found in Clipboard."};
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<std::vector<std::string>>{zenity,
                                                     {"kdialog", "--title", TOBRIN_PROGRAM_TITLE,
                                                      "--msgbox", "No text found in Clipboard."},
                                                     zenity}));
}

struct ScrollLockCase {
    const char* name;
    std::vector<std::vector<std::string>> commands;
    const char* expected;
    std::vector<std::string> args = {}; // tobrin's
};

void PrintTo(const ScrollLockCase& c, std::ostream* os) {
    *os << c.name;
}

// A fresh server for each: key state must not carry over.
class X11ScrollLockTest : public X11Test, public ::testing::WithParamInterface<ScrollLockCase> {};

TEST_P(X11ScrollLockTest, ChoosesTheReferences) {
    Copy("\xC3\xA9 \xCE\xA9");
    for (const auto& command : GetParam().commands)
        Run(command);
    std::vector<std::string> argv = {TOBRIN_EXE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(RunProcess(argv, Env(), tmp.Path(), "", 30000).status, 1);
    EXPECT_EQ(Paste(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, X11ScrollLockTest,
    ::testing::Values(
        ScrollLockCase{"Neither", {}, "\xC3\xA9 \xCE\xA9"},
        // The default keymap ties no modifier to Scroll Lock, so pressing the
        // key lights nothing: the light is set directly.
        ScrollLockCase{
            "Toggled", {{"/usr/bin/xset", "led", "named", "Scroll Lock"}}, "\xC3\xA9 &#x03a9;"},
        ScrollLockCase{
            "Held", {{"/usr/bin/xdotool", "keydown", "Scroll_Lock"}}, "&#x00e9; &#x03a9;"},
        // --refs beats the key both ways.
        ScrollLockCase{"NonAsciiAsked", {}, "&#x00e9; &#x03a9;", {"--refs=non-ascii"}},
        ScrollLockCase{"NoneAskedWhileHeld",
                       {{"/usr/bin/xdotool", "keydown", "Scroll_Lock"}},
                       "\xC3\xA9 \xCE\xA9",
                       {"--refs=none"}},
        ScrollLockCase{"UnrepresentableAskedWhileHeld",
                       {{"/usr/bin/xdotool", "keydown", "Scroll_Lock"}},
                       "\xC3\xA9 &#x03a9;",
                       {"-r", "unrepresentable"}}),
    [](const ::testing::TestParamInfo<ScrollLockCase>& info) { return info.param.name; });

TEST_F(X11Test, ToggledScrollLockWritesReferencesForWhatLatin1Lacks) {
    Copy("\xC3\xA9\xE2\x82\xAC");
    Run({"/usr/bin/xset", "led", "named", "Scroll Lock"});
    EXPECT_EQ(Tobrin().status, 1);
    EXPECT_EQ(Paste(), "\xC3\xA9&#x20ac;");
    EXPECT_EQ(Paste("STRING"), "\xE9&#x20ac;");
    EXPECT_EQ(boxes.Boxes(), std::vector<std::vector<std::string>>{
                                 Box("--info", "Iuput length: 2\nOutput length: 9\nSuccess!")});
}

TEST_F(X11Test, ShowsItsReportInAZenityBoxUntilItIsDismissed) {
    Copy("1 < 2");
    // The real zenity, without the recorder.
    std::vector<std::string> env = {"DISPLAY=" + server.Display(), "PATH=/usr/bin:/bin",
                                    "HOME=" + tmp.Path(), "LC_ALL=C.UTF-8"};
    ProcessResult r;
    std::thread run([&] { r = RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 60000); });
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        ProcessResult found = RunProcess(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "tobrin v" TOBRIN_VERSION},
            env, tmp.Path(), "", 10000);
        window = found.out.substr(0, found.out.find('\n'));
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(window.empty()) << "no box appeared";
    // The result is placed before the box is shown.
    EXPECT_EQ(Paste(), "1 &lt; 2");
    if (!window.empty()) {
        ProcessResult key =
            RunProcess({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "Return"}, env,
                       tmp.Path(), "", 10000);
        EXPECT_EQ(key.status, 0) << key.err;
    }
    run.join();
    EXPECT_FALSE(r.bHung) << "the box was not dismissed";
    EXPECT_EQ(r.status, 1);
}

TEST_F(X11Test, AStaleWaylandDisplayGivesWayToX11) {
    Copy("<b>");
    std::vector<std::string> env = Env();
    env.push_back("WAYLAND_DISPLAY=wayland-gone");
    env.push_back("XDG_RUNTIME_DIR=" + tmp.Path());
    ProcessResult r = RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tobrin: the Wayland display wayland-gone does not answer\nbDoubleSlash=0\n");
    EXPECT_EQ(Paste(), "&lt;b&gt;");
}

TEST_F(X11Test, TheDesktopIsChosenFromTheEnvironment) {
    const std::string noTextBox =
        "[" TOBRIN_PROGRAM_TITLE "] information\nNo text found in Clipboard.\n\n";
    const std::string state = tmp.Path() + "/state";
    const std::string folder = tmp.Path() + "/desk";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string out;      // the folder desktop prints its boxes
        std::string errStart; // the start of standard error
        size_t boxes;         // boxes shown through zenity so far
    };
    const Case cases[] = {
        {"TOBRIN_DESKTOP wins",
         {"TOBRIN_DESKTOP=" + folder, "WAYLAND_DISPLAY=wayland-none",
          "DISPLAY=" + server.Display()},
         noTextBox,
         "",
         0},
        {"empty variables count as unset",
         {"TOBRIN_DESKTOP=", "WAYLAND_DISPLAY=", "DISPLAY=" + server.Display()},
         "",
         "",
         1},
        {"no desktop at all",
         {"XDG_STATE_HOME=" + state},
         noTextBox,
         "tobrin: no desktop found (DISPLAY and WAYLAND_DISPLAY unset); using the clipboard in "
         "the folder " +
             state + "/tobrin/desktop\n",
         1},
        {"a display that cannot be opened",
         {"DISPLAY=:4095"},
         noTextBox,
         "tobrin: cannot open the X display :4095\ntobrin: no desktop answers; using the "
         "clipboard in the folder " +
             tmp.Path() + "/.local/state/tobrin/desktop\n",
         1},
        {"a stale Wayland display, then X11",
         {"WAYLAND_DISPLAY=wayland-gone", "XDG_RUNTIME_DIR=" + tmp.Path(),
          "DISPLAY=" + server.Display()},
         "",
         "tobrin: the Wayland display wayland-gone does not answer\n",
         2},
        {"a stale absolute Wayland socket, and no X11",
         {"WAYLAND_DISPLAY=" + tmp.Path() + "/gone", "XDG_STATE_HOME=" + state},
         noTextBox,
         "tobrin: the Wayland display " + tmp.Path() +
             "/gone does not answer\ntobrin: no desktop answers; using the clipboard in the "
             "folder " +
             state + "/tobrin/desktop\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = {boxes.Path(), boxes.EnvEntry(), "HOME=" + tmp.Path()};
        env.insert(env.end(), c.env.begin(), c.env.end());
        ProcessResult r = RunProcess({TOBRIN_EXE}, env, tmp.Path(), "", 30000);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
        EXPECT_EQ(boxes.Boxes().size(), c.boxes);
    }
    EXPECT_TRUE(fs::is_directory(state + "/tobrin/desktop"));
}

} // namespace
