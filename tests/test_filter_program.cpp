// tobrin-filter as the shell runs it: options, files, exit statuses, the
// lines on standard error, a closed pipe, the settings it finds.

#include "process_util.h"
#include "test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using tobrin_test::ProcessResult;
using tobrin_test::ScopedTempCwd;

namespace {

// Runs tobrin-filter with the arguments and input, in cwd, with no settings
// file in the user's configuration folder unless env says otherwise.
ProcessResult Filter(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cwd, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {TOBRIN_FILTER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The caller's entries stay ahead of this default. The settings test passes an XDG_CONFIG_HOME
    // of its own and expects it to take effect, so the earlier of two entries has to win.
    env.push_back("XDG_CONFIG_HOME=" + cwd + "/no-config");
    return tobrin_test::RunProcess(argv, tobrin_test::EnvironmentWith(env), cwd, input, 20000);
}

class FilterProgramTest : public ::testing::Test {
  protected:
    // Googletest builds the fixture anew for each test, so a tobrin.ini or input file written
    // through this member belongs to one test.
    ScopedTempCwd m_cwd;
};

TEST_F(FilterProgramTest, ConvertsTheExample) {
    ProcessResult r = Filter({"--refs=non-ascii"}, "a<b -- \xC3\xA9\n", m_cwd.Path());
    EXPECT_EQ(r.status, 0);
    // Only the second hyphen of a pair becomes a reference, which is enough to break up "--".
    EXPECT_EQ(r.out, "a&lt;b -&#45; &#x00e9;\n");
    EXPECT_EQ(r.err, "");
    // The same text with the short option and its value as a separate argument; --crlf changes
    // nothing but the line end.
    r = Filter({"--crlf", "-r", "non-ascii"}, "a<b -- \xC3\xA9\n", m_cwd.Path());
    EXPECT_EQ(r.out, "a&lt;b -&#45; &#x00e9;\r\n");
}

TEST_F(FilterProgramTest, ReadsFilesInOrderAsOneText) {
    m_cwd.WriteFile("one", "a-");
    m_cwd.WriteFile("two", "-b\xC3");
    // 0xA9 completes the 0xC3 that ends "two": decoded file by file, both bytes would be
    // malformed, but joined they are U+00E9.
    m_cwd.WriteFile("three", "\xA9<");
    // The pair and the UTF-8 sequence span two files; "-" is standard input.
    ProcessResult r = Filter({"-r", "non-ascii", "one", "-", "two", "three"}, "*/", m_cwd.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a-*&#47;-b&#x00e9;&lt;");
    // Without standard input in between, the hyphen ending "one" meets the one starting "two" and
    // the second is escaped. No -r is given here, and the unfinished 0xC3 at the end comes out as
    // it went in.
    r = Filter({"--", "one", "two"}, "", m_cwd.Path());
    EXPECT_EQ(r.out, "a-&#45;b\xC3");
}

// In these cases 0 is success, 1 is input that cannot be decoded, and 2 is a bad option, an
// unreadable file or unreadable settings.
TEST_F(FilterProgramTest, ExitStatusesAndTheirLines) {
    m_cwd.WriteFile("good", "ok-");
    // 0xC3 needs a continuation byte and "(" is none, so the error is at byte 1. Offsets start at
    // 0 and count within the named file: the three bytes of "good" read before it do not shift the
    // number.
    m_cwd.WriteFile("bad", "<\xC3(");
    mkdir((m_cwd.Path() + "/folder").c_str(), 0700);
    // The explicit length keeps the embedded NULs. The bytes are the unit 0x0061 and then 0xD800,
    // a high surrogate with nothing after it, hence "byte 2" in the messages.
    const std::string utf16Lone = std::string("a\0\x00\xD8", 4);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    // After a read error "ok-" comes out as "ok": whether the last hyphen needs escaping depends
    // on the character after it, which never arrives. With "bad" next, the "<" settles it and the
    // hyphen is written. In the code page cases the euro sign is missing from 28591 but U+00FF is
    // not, so only the first becomes a reference; 65001 can represent both.
    const Case cases[] = {
        {{"-r", "unrepresentable", "good", "bad"},
         "",
         1,
         "ok-&lt;",
         "tobrin-filter: bad: byte 1: not UTF-8\n"},
        {{"--refs=non-ascii"},
         "caf\xC3\xA9\xFF!",
         1,
         "caf&#x00e9;",
         "tobrin-filter: standard input: byte 5: not UTF-8\n"},
        {{"--input-encoding=utf-16le"},
         utf16Lone,
         1,
         "a",
         "tobrin-filter: standard input: byte 2: an unpaired surrogate\n"},
        {{"-rnon-ascii", "--input-encoding=utf-16le", "--output-encoding=utf-16le"},
         utf16Lone,
         1,
         std::string("a\0", 2),
         "tobrin-filter: standard input: byte 2: an unpaired surrogate\n"},
        {{"--input-encoding", "UTF-16LE", "--output-encoding=utf-16le"},
         std::string("a\0b", 3),
         1,
         std::string("a\0", 2),
         "tobrin-filter: standard input: byte 2: an incomplete UTF-16 unit\n"},
        // What was converted before the error is written.
        {{"good", "missing", "bad"},
         "",
         2,
         "ok",
         "tobrin-filter: missing: No such file or directory\n"},
        {{"good", "folder"}, "", 2, "ok", "tobrin-filter: folder: Is a directory\n"},
        {{"--refs=all"},
         "",
         2,
         "",
         "tobrin-filter: invalid value 'all' for --refs, which takes none, non-ascii or "
         "unrepresentable (see tobrin-filter --help)\n"},
        {{"--code-page=437"},
         "",
         2,
         "",
         "tobrin-filter: invalid value '437' for --code-page, which takes 1252, 28591 or 65001 "
         "(see tobrin-filter --help)\n"},
        {{"--output-encoding=latin1"},
         "",
         2,
         "",
         "tobrin-filter: invalid value 'latin1' for --output-encoding, which takes utf-8 or "
         "utf-16le (see tobrin-filter --help)\n"},
        {{"--settings="},
         "",
         2,
         "",
         "tobrin-filter: invalid value '' for --settings, which takes a file name (see "
         "tobrin-filter --help)\n"},
        {{"-x"}, "", 2, "", "tobrin-filter: unknown option '-x' (see tobrin-filter --help)\n"},
        {{"--crlf=1"},
         "",
         2,
         "",
         "tobrin-filter: --crlf takes no value (see tobrin-filter --help)\n"},
        {{"--settings"},
         "",
         2,
         "",
         "tobrin-filter: --settings needs a value (see tobrin-filter --help)\n"},
        {{"--settings=none.ini"},
         "",
         2,
         "",
         "tobrin-filter: none.ini: cannot read the settings (No such file or directory)\n"},
        {{"--version"}, "", 0, "tobrin-filter " TOBRIN_VERSION "\n", ""},
        {{"-V"}, "", 0, "tobrin-filter " TOBRIN_VERSION "\n", ""},
        {{"--code-page=28591", "--refs", "unrepresentable"},
         "\xE2\x82\xAC\xC3\xBF",
         0,
         "&#x20ac;\xC3\xBF",
         ""},
        {{"--code-page=65001", "-runrepresentable"}, "\xE2\x82\xAC", 0, "\xE2\x82\xAC", ""},
    };
    for (const Case& c : cases) {
        // Names the failing row by its arguments, since all rows share the same expectations
        // below.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult r = Filter(c.args, c.input, m_cwd.Path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    const ProcessResult help = Filter({"--help"}, "", m_cwd.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tobrin-filter"), std::string::npos);
    for (const char* pszPart : {"-V, --version", "tobrin-filter(1)", "tobrin.ini(5)", "tobrin(1)"})
        EXPECT_NE(help.out.find(pszPart), std::string::npos) << pszPart;
}

TEST_F(FilterProgramTest, SaysSoWhenTheOutputPipeIsClosed) {
    // Standard output a pipe nobody reads any more; the program must say so
    // and end with 2, not die of SIGPIPE (which the test runner may ignore,
    // so it is set to the default first).
    const auto closedPipe = [] {
        int fds[2];
        // Failure leaves through _exit, which skips exit handlers and does not flush stdio buffers
        // inherited from the test process.
        if (pipe(fds) != 0 || dup2(fds[1], 1) < 0)
            _exit(126);
        // With the last read end closed, a write to descriptor 1 fails with EPIPE. The copy made
        // by dup2 keeps the write end itself open.
        close(fds[0]);
        close(fds[1]);
        // An ignored signal stays ignored across exec, so this has to be done before the program
        // starts.
        signal(SIGPIPE, SIG_DFL);
    };
    // The program may give up before it has taken all of this, so feeding it must survive an early
    // end too.
    const std::string input(1 << 20, 'a');
    for (const char* pszRefs : {"none", "non-ascii"}) {
        const ProcessResult r = tobrin_test::RunProcess(
            {TOBRIN_FILTER_EXE, std::string("--refs=") + pszRefs}, tobrin_test::EnvironmentWith({}),
            m_cwd.Path(), input, 20000, false, closedPipe);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "tobrin-filter: standard output: Broken pipe\n");
    }
}

#if defined(F_GETPIPE_SZ)
TEST_F(FilterProgramTest, MakesItsPipesLarger) {
    // Pipes of 64 KiB make the programs on both sides wait for each other at
    // every piece.
    int aIn[2];
    int aOut[2];
    ASSERT_EQ(pipe(aIn), 0);
    ASSERT_EQ(pipe(aOut), 0);
    // Three bytes fit in an empty pipe, so this write does not wait although nobody is reading
    // yet.
    ASSERT_EQ(write(aIn[1], "a<b", 3), 3);
    // Must come before the program is started: a write end inherited by it would keep its standard
    // input from ever reaching end of file.
    close(aIn[1]);
    const auto pipes = [&] {
        if (dup2(aIn[0], 0) < 0 || dup2(aOut[1], 1) < 0)
            _exit(126);
    };
    // The pipes above replace descriptors 0 and 1, so the empty input given here is not what the
    // program reads, and its output is looked for in aOut rather than in r.out.
    const ProcessResult r = tobrin_test::RunProcess({TOBRIN_FILTER_EXE, "--no-settings"},
                                                    tobrin_test::EnvironmentWith({}), m_cwd.Path(),
                                                    "", 20000, false, pipes);
    EXPECT_EQ(r.status, 0) << r.err;
    // The capacity belongs to the pipe, not to a descriptor, so it can still be asked for here
    // after the program has ended. On Linux 1 MiB is also the default limit for unprivileged
    // processes; a system with a lower one would fail this.
    EXPECT_EQ(fcntl(aIn[0], F_GETPIPE_SZ), 1 << 20);
    EXPECT_EQ(fcntl(aOut[0], F_GETPIPE_SZ), 1 << 20);
    char aGot[16] = {};
    // "a<b" grows to the six bytes "a&lt;b". A single read, not a loop to end of file: aOut[1] is
    // still open in this process, so another read would wait. The zeroed buffer terminates the
    // string for the comparison below.
    EXPECT_EQ(read(aOut[0], aGot, sizeof aGot), 6);
    EXPECT_STREQ(aGot, "a&lt;b");
    for (int fd : {aIn[0], aOut[0], aOut[1]})
        close(fd);
}
#endif

TEST_F(FilterProgramTest, ReadsTheSettingsTobrinWouldRead) {
    m_cwd.WriteFile("config/tobrin/tobrin.ini", "tab=2\n");
    // Leaves tab unset on purpose, to show whether values from another settings file leak in; its
    // CRLF line ends must be accepted as well.
    m_cwd.WriteFile("named.ini", "quot=0\r\nnl2br=1\r\n");
    const std::vector<std::string> config = {"XDG_CONFIG_HOME=" + m_cwd.Path() + "/config"};
    const std::string in = "\t\"\n";
    // The user's configuration folder, or the file named.
    EXPECT_EQ(Filter({}, in, m_cwd.Path(), config).out, "  &quot;\n");
    // Four spaces, not two: the named file replaces the user's settings instead of adding to them,
    // and what it leaves out takes the built-in default.
    EXPECT_EQ(Filter({"-s", "named.ini"}, in, m_cwd.Path(), config).out, "    \"<br>\n");
    EXPECT_EQ(Filter({"--no-settings"}, in, m_cwd.Path(), config).out, "    &quot;\n");
    // The current directory's first.
    m_cwd.WriteFile("tobrin.ini", "apos=0\n");
    // The apostrophe stays plain because of the new file, and the tab is back to four spaces, so
    // the first file found is used alone.
    EXPECT_EQ(Filter({}, in + "'", m_cwd.Path(), config).out, "    &quot;\n'");
    // Naming a file and refusing settings contradict each other, which is an error even though
    // named.ini exists.
    EXPECT_EQ(Filter({"--settings=named.ini", "--no-settings"}, in, m_cwd.Path()).status, 2);
}

} // namespace
