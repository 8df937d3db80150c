// The command line of the program: the whole of it on systems other than
// Windows, and the parts the Windows program shares.

#include "app/command_line.h"
#include "escape/escape.h"
#include "testing/fake.h"
#include "test_util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Outcome {
    BOOL bHandled;
    int nStatus;
    std::string out;
    std::string err;
};

// The calls of the key-binding procedure a run made: 'b' for binding, 'u'
// for unbinding.
std::string g_keyCalls;

// The two directions return different statuses and both streams get a line, so the tests can tell
// that status and output pass through unchanged.
int RecordKeyBindings(BOOL bUnbind, FILE* pOut, FILE* pErr) {
    g_keyCalls += bUnbind ? 'u' : 'b';
    std::fputs("keys out\n", pOut);
    std::fputs("keys err\n", pErr);
    return bUnbind ? 1 : 0;
}

// Runs HandleCommandLine on "tobrin" and args, catching what it prints.
Outcome Handle(const std::vector<const char*>& args, FILE* pOut = nullptr) {
    std::vector<const char*> argv = {"tobrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    char* pOutBuf = nullptr;
    char* pErrBuf = nullptr;
    size_t cbOut = 0, cbErr = 0;
    FILE* pCaught = open_memstream(&pOutBuf, &cbOut);
    FILE* pErr = open_memstream(&pErrBuf, &cbErr);
    Outcome o;
    // A value that stands for "not written": the tests expect to find it again whenever the
    // command line leaves the work to the conversion.
    o.nStatus = -7;
    // With a pOut of the caller's own, pCaught stays empty and so does the out of the result.
    o.bHandled = HandleCommandLine(static_cast<int>(argv.size()), argv.data(),
                                   pOut ? pOut : pCaught, pErr, &o.nStatus, &RecordKeyBindings);
    // open_memstream settles the buffer pointer and the size only on a flush or close, so both
    // streams are closed before the strings are copied. The buffers then belong to this function
    // and are freed below.
    std::fclose(pCaught);
    std::fclose(pErr);
    o.out.assign(pOutBuf, cbOut);
    o.err.assign(pErrBuf, cbErr);
    std::free(pOutBuf);
    std::free(pErrBuf);
    return o;
}

// The caller must go on by itself here, so nothing is printed and the status is left alone.
TEST(CommandLine, NoArgumentsGoOnToTheConversion) {
    Outcome o = Handle({});
    EXPECT_FALSE(o.bHandled);
    EXPECT_EQ(o.nStatus, -7);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    const std::string usage = Handle({"--help"}).out;
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(usage.rfind("Usage: tobrin [--refs=MODE]\n"
                          "       tobrin --help | --version | --bind-keys | --unbind-keys\n",
                          0),
              0u)
        << usage;
    for (const char* pszPart : {"--bind-keys", "--unbind-keys", "Ctrl+Alt+H", "Ctrl+Alt+Shift+H",
                                "Ctrl+Alt+Shift+U", "TOBRIN_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY",
                                "Scroll Lock", "$XDG_CONFIG_HOME/tobrin/tobrin.ini",
                                "Exit status: 1", "-V, --version", "-r, --refs=MODE", "tobrin(1)",
                                "tobrin.ini(5)", "tobrin-filter(1)", "tobrin-clipboard-owner(1)"})
        EXPECT_NE(usage.find(pszPart), std::string::npos) << pszPart;
    size_t start = 0;
    // Each pass measures one line without its newline, so 79 columns is the most that passes.
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);

    // The day may be padded with a space, as the compiler's __DATE__ does for days below 10, hence
    // [ 0-9] before the digit.
    const std::regex version("tobrin " TOBRIN_VERSION "\nCompiled on [A-Z][a-z]{2} [ 0-9]\\d "
                             "\\d{4} \\(\\d\\d:\\d\\d:\\d\\d UTC\\)\n");
    struct Case {
        std::vector<const char*> args;
        bool bHelp;
    };
    // Help wins over version in either order, in the long and the short forms alike.
    const Case aCases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--version"}, false},
        {{"-V"}, false},
        {{"--version", "--help"}, true},
        {{"-h", "-V"}, true},
        {{"-h", "--version"}, true},
    };
    for (const Case& c : aCases) {
        // The first argument and the number of arguments tell the rows apart in a failure message.
        SCOPED_TRACE(c.args[0] + std::string(" ...") + std::to_string(c.args.size()));
        Outcome o = Handle(c.args);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(o.nStatus, 0);
        EXPECT_EQ(o.err, "");
        if (c.bHelp)
            EXPECT_EQ(o.out, usage);
        else
            EXPECT_TRUE(std::regex_match(o.out, version)) << o.out;
    }
}

// Arguments are checked as a whole before anything is printed: one unknown word beats --help on
// either side of it, and standard output stays empty with status 2.
TEST(CommandLine, AnUnknownArgumentIsNamedOnStandardError) {
    struct Case {
        std::vector<const char*> args;
        const char* pszNamed;
    };
    // Names are matched exactly. Case counts, so "-v" is not "-V"; "-VV" is not two options in
    // one; "--version" takes no value; and "--" does not end the options but is itself unknown.
    const Case aCases[] = {
        {{"--ignored"}, "--ignored"},
        {{"-"}, "-"},
        {{""}, ""},
        {{"--help", "x"}, "x"},
        {{"--HELP"}, "--HELP"},
        {{"--version=1"}, "--version=1"},
        {{"-v"}, "-v"},
        {{"-VV"}, "-VV"},
        {{"y", "--help"}, "y"},
        {{"--", "--help"}, "--"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszNamed);
        Outcome o = Handle(c.args);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(o.nStatus, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, std::string("tobrin: unknown argument '") + c.pszNamed +
                             "' (try 'tobrin --help')\n");
    }
}

// What the conversion of "\u00e9\u03b1" gives after the command line, with
// Scroll Lock in a state, and whether the key was read.
struct Converted {
    std::u16string text;
    bool bKeyRead;
};
// The mode is not passed in: EscapeTextW follows what the last Handle call left behind, so a test
// calls Handle first. The fake desktop is new for each call, so its record holds only the calls of
// this conversion.
Converted ConvertAfter(bool bHeld, bool bToggled) {
    tobrin::FakeDesktop fake;
    fake.SetScrollLock(bHeld, bToggled);
    // Ample for the longest result, two references of eight units each and the terminator.
    WCHAR szOut[64];
    EscapeTextW(WTEXT("\u00e9\u03b1"), szOut);
    const auto& calls = fake.Calls();
    return {tobrin_test::U16(szOut),
            std::find(calls.begin(), calls.end(), "GetKeyState") != calls.end()};
}

TEST(CommandLine, RefsChoosesTheModeAndTheKeyGoesUnread) {
    tobrin_test::ScopedTempCwd tmp; // no settings file
    const std::u16string kNone = u"\u00e9\u03b1";
    const std::u16string kNonAscii = u"&#x00e9;&#x03b1;";
    // Windows-1252 has U+00E9 but not U+03B1, so only the second becomes a reference.
    const std::u16string kUnrepresentable = u"\u00e9&#x03b1;";
    struct Case {
        std::vector<const char*> args;
        std::u16string out; // what every state of the key gives
    };
    // The value may follow "=" or the short option directly, or be the next argument.
    const Case aCases[] = {
        {{"--refs=none"}, kNone},
        {{"--refs", "non-ascii"}, kNonAscii},
        {{"-runrepresentable"}, kUnrepresentable},
        {{"-r", "none"}, kNone},
        {{"--refs=none", "-r", "non-ascii"}, kNonAscii}, // the last one counts
    };
    // Held and toggled, in the order ConvertAfter takes them. Held alone would give references
    // without the option, as the end of this test shows, so equal results prove that the option
    // overrides the key.
    const bool aStates[][2] = {{false, false}, {true, false}, {false, true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.args.back());
        Outcome o = Handle(c.args);
        EXPECT_FALSE(o.bHandled);
        EXPECT_EQ(o.nStatus, -7);
        EXPECT_EQ(o.out + o.err, "");
        for (const auto& state : aStates) {
            Converted converted = ConvertAfter(state[0], state[1]);
            EXPECT_EQ(converted.text, c.out);
            EXPECT_FALSE(converted.bKeyRead);
        }
    }
    // Without the option the key decides again.
    EXPECT_FALSE(Handle({}).bHandled);
    // The empty command line just handled has cleared the mode of the last row, so this conversion
    // reads the key again.
    Converted held = ConvertAfter(true, false);
    EXPECT_EQ(held.text, kNonAscii);
    EXPECT_TRUE(held.bKeyRead);
    EXPECT_EQ(ConvertAfter(false, false).text, kNone);
}

TEST(CommandLine, ABadModeIsAUsageError) {
    // Starts with the quote that closes the value, so each row appends it straight to the opening
    // quote and the value: 'NONE plus this gives 'NONE' for --refs and so on.
    const std::string kTakes = "' for --refs, which takes none, non-ascii or unrepresentable "
                               "(try 'tobrin --help')\n";
    struct Case {
        std::vector<const char*> args;
        std::string err;
    };
    // An option that needs a value takes the next argument even if it looks like an option, so "-r
    // --help" complains of the value --help. A bad or missing value is an error with --help before
    // or after it, and the message says --refs even when -r was given. A shortened name such as
    // --ref is unknown.
    const Case aCases[] = {
        {{"--refs=NONE"}, "tobrin: invalid value 'NONE" + kTakes},
        {{"--refs="}, "tobrin: invalid value '" + kTakes},
        {{"-r", "--help"}, "tobrin: invalid value '--help" + kTakes},
        {{"--refs=x", "--help"}, "tobrin: invalid value 'x" + kTakes},
        {{"--help", "-rkey"}, "tobrin: invalid value 'key" + kTakes},
        {{"--refs"}, "tobrin: --refs needs a value (try 'tobrin --help')\n"},
        {{"--refs=none", "-r"}, "tobrin: --refs needs a value (try 'tobrin --help')\n"},
        {{"--refs=none", "x"}, "tobrin: unknown argument 'x' (try 'tobrin --help')\n"},
        {{"--ref=none"}, "tobrin: unknown argument '--ref=none' (try 'tobrin --help')\n"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.args[0] + std::string(" ...") + std::to_string(c.args.size()));
        Outcome o = Handle(c.args);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(o.nStatus, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
    // Help and version win over a good mode.
    EXPECT_EQ(Handle({"--refs=none", "--help"}).out, Handle({"--help"}).out);
    EXPECT_EQ(Handle({"-V", "-rnone"}).out, Handle({"-V"}).out);
}

// Windows' command lines, split as the Microsoft C runtime splits them.
TEST(CommandLine, SplitsAWindowsCommandLineAsTheCRuntimeDoes) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> args;
    };
    // The expected lists leave out the program name. Backslashes are special only before a quote:
    // an even number gives half as many and the quote still delimits, an odd number gives half,
    // rounded down, and a literal quote. Thus a\\"b c" is the one argument a\b c, while a\\\"b is
    // a\"b. A doubled quote inside quotes gives one quote, and an unclosed quote runs to the end
    // of the line.
    const Case aCases[] = {
        {u"tobrin.exe", {}},
        {u"tobrin.exe   \t", {}},
        {u"\"C:\\Program Files\\tobrin.exe\"", {}},
        {u"\"C:\\Program Files\\tobrin.exe\" --refs=none", {u"--refs=none"}},
        // The name takes no escapes: a backslash before its closing quote.
        {u"\"C:\\dir\\\" -r none", {u"-r", u"none"}},
        {u"tobrin  --refs \t non-ascii ", {u"--refs", u"non-ascii"}},
        {u"tobrin \"a b\" c", {u"a b", u"c"}},
        {u"tobrin a\"b c\"d e", {u"ab cd", u"e"}},
        {u"tobrin \"\" x", {u"", u"x"}},
        {u"tobrin a\\b c\\\\", {u"a\\b", u"c\\\\"}},
        {u"tobrin a\\\"b", {u"a\"b"}},
        {u"tobrin a\\\\\"b c\"", {u"a\\b c"}},
        {u"tobrin a\\\\\\\"b", {u"a\\\"b"}},
        {u"tobrin \"a\"\"b\"", {u"a\"b"}},
        {u"tobrin \"unclosed arg", {u"unclosed arg"}},
        {u"tobrin \u00e9\U0001F600", {u"\u00e9\U0001F600"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        const std::basic_string<WCHAR> line = tobrin_test::W(c.line);
        // One unit more than the line is enough for all arguments with their terminators. The
        // nonzero filler means that a terminator the splitter forgets is not there by chance.
        std::vector<WCHAR> buffer(line.size() + 1, 0x2A);
        LPWSTR apszArgs[8] = {};
        const int cArgs = SplitCommandLineW(line.c_str(), buffer.data(), apszArgs, 8);
        // Fatal on a mismatch, because the loop indexes both lists by this count.
        ASSERT_EQ(cArgs, static_cast<int>(c.args.size()));
        for (int i = 0; i < cArgs; ++i)
            EXPECT_EQ(tobrin_test::U16(apszArgs[i]), c.args[i]) << i;
    }
    // More arguments than places: all are counted, the first ones stored.
    const std::basic_string<WCHAR> line = tobrin_test::W(u"tobrin a b c");
    std::vector<WCHAR> buffer(line.size() + 1);
    // Two places for three arguments. The result is the full count, 3, so a caller must compare it
    // with its number of places before using the array.
    LPWSTR apszArgs[2] = {};
    EXPECT_EQ(SplitCommandLineW(line.c_str(), buffer.data(), apszArgs, 2), 3);
    EXPECT_EQ(tobrin_test::U16(apszArgs[1]), u"b");
}

TEST(CommandLine, BindKeysAndUnbindKeysStandAlone) {
    struct Case {
        std::vector<const char*> args;
        const char* pszCalls; // what the key-binding procedure was asked
        int nStatus;
        const char* pszOut;
        const char* pszErr;
    };
    // Alone, each option calls the procedure once and hands on its status, 0 or 1. Together with
    // any other accepted argument but --help it is refused before the procedure runs, and of two
    // such options the later one is named. An unknown argument is reported ahead of that rule.
    const Case aCases[] = {
        {{"--bind-keys"}, "b", 0, "keys out\n", "keys err\n"},
        {{"--unbind-keys"}, "u", 1, "keys out\n", "keys err\n"},
        {{"--bind-keys", "--unbind-keys"},
         "",
         2,
         "",
         "tobrin: --unbind-keys takes no other argument\n"},
        {{"--bind-keys", "--bind-keys"},
         "",
         2,
         "",
         "tobrin: --bind-keys takes no other argument\n"},
        {{"--version", "--bind-keys"}, "", 2, "", "tobrin: --bind-keys takes no other argument\n"},
        {{"--bind-keys", "-x"}, "", 2, "", "tobrin: unknown argument '-x' (try 'tobrin --help')\n"},
        {{"--bind-key"},
         "",
         2,
         "",
         "tobrin: unknown argument '--bind-key' (try 'tobrin --help')\n"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.args[0] + std::string(" ...") + std::to_string(c.args.size()));
        // The record is global and only grows, so it must be emptied before each run.
        g_keyCalls.clear();
        Outcome o = Handle(c.args);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(g_keyCalls, c.pszCalls);
        EXPECT_EQ(o.nStatus, c.nStatus);
        EXPECT_EQ(o.out, c.pszOut);
        EXPECT_EQ(o.err, c.pszErr);
    }
    // --help wins, and binds nothing.
    g_keyCalls.clear();
    // The exception to standing alone: --help is no error beside --bind-keys, and the status is 0.
    Outcome o = Handle({"--bind-keys", "--help"});
    EXPECT_EQ(g_keyCalls, "");
    EXPECT_EQ(o.nStatus, 0);
    EXPECT_EQ(o.out, Handle({"--help"}).out);
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    // Writes to /dev/full fail for lack of space, but stdio buffers them, so the error appears
    // only on a flush. Status 1 therefore shows that HandleCommandLine flushes and checks before
    // it returns.
    FILE* pFull = std::fopen("/dev/full", "w");
    ASSERT_NE(pFull, nullptr);
    for (const char* pszArg : {"--help", "--version"}) {
        SCOPED_TRACE(pszArg);
        Outcome o = Handle({pszArg}, pFull);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(o.nStatus, 1);
        EXPECT_EQ(o.err, "tobrin: cannot write to standard output\n");
        // The error flag of a stream stays set; cleared, it cannot make the --version run fail on
        // account of --help.
        std::clearerr(pFull);
    }
    std::fclose(pFull);
}

} // namespace
