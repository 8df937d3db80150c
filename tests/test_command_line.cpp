// The command line of the program on systems other than Windows.

#include "app/command_line.h"
#include "version.h"

#include <gtest/gtest.h>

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
    o.nStatus = -7;
    o.bHandled = HandleCommandLine(static_cast<int>(argv.size()), argv.data(),
                                   pOut ? pOut : pCaught, pErr, &o.nStatus, &RecordKeyBindings);
    std::fclose(pCaught);
    std::fclose(pErr);
    o.out.assign(pOutBuf, cbOut);
    o.err.assign(pErrBuf, cbErr);
    std::free(pOutBuf);
    std::free(pErrBuf);
    return o;
}

TEST(CommandLine, NoArgumentsGoOnToTheConversion) {
    Outcome o = Handle({});
    EXPECT_FALSE(o.bHandled);
    EXPECT_EQ(o.nStatus, -7);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    const std::string usage = Handle({"--help"}).out;
    EXPECT_EQ(usage.rfind("Usage: tobrin [--help | --version | --bind-keys | --unbind-keys]\n", 0),
              0u)
        << usage;
    for (const char* pszPart :
         {"--bind-keys", "--unbind-keys", "Ctrl+Alt+H", "Ctrl+Alt+Shift+H", "Ctrl+Alt+Shift+U",
          "TOBRIN_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY", "Scroll Lock",
          "$XDG_CONFIG_HOME/tobrin/tobrin.ini", "Exit status: 1", "-V, --version", "tobrin(1)",
          "tobrin.ini(5)", "tobrin-filter(1)", "tobrin-clipboard-owner(1)"})
        EXPECT_NE(usage.find(pszPart), std::string::npos) << pszPart;
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);

    const std::regex version("tobrin " TOBRIN_VERSION "\nCompiled on [A-Z][a-z]{2} [ 0-9]\\d "
                             "\\d{4} \\(\\d\\d:\\d\\d:\\d\\d UTC\\)\n");
    struct Case {
        std::vector<const char*> args;
        bool bHelp;
    };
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

TEST(CommandLine, AnUnknownArgumentIsNamedOnStandardError) {
    struct Case {
        std::vector<const char*> args;
        const char* pszNamed;
    };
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

TEST(CommandLine, BindKeysAndUnbindKeysStandAlone) {
    struct Case {
        std::vector<const char*> args;
        const char* pszCalls; // what the key-binding procedure was asked
        int nStatus;
        const char* pszOut;
        const char* pszErr;
    };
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
    Outcome o = Handle({"--bind-keys", "--help"});
    EXPECT_EQ(g_keyCalls, "");
    EXPECT_EQ(o.nStatus, 0);
    EXPECT_EQ(o.out, Handle({"--help"}).out);
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    FILE* pFull = std::fopen("/dev/full", "w");
    ASSERT_NE(pFull, nullptr);
    for (const char* pszArg : {"--help", "--version"}) {
        SCOPED_TRACE(pszArg);
        Outcome o = Handle({pszArg}, pFull);
        EXPECT_TRUE(o.bHandled);
        EXPECT_EQ(o.nStatus, 1);
        EXPECT_EQ(o.err, "tobrin: cannot write to standard output\n");
        std::clearerr(pFull);
    }
    std::fclose(pFull);
}

} // namespace
