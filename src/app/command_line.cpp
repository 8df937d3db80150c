// The command line of the program.

#include "app/command_line.h"

#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <cstring>

namespace {

// Sorts a program's arguments into a run that converts and a run that only answers.
// HandleCommandLine walks all arguments first, giving those it does not match itself to
// ReadRefsOption, and acts only after the walk, so a bad argument stops the run before anything is
// printed or bound. A conversion run gets FALSE back, with the chosen mode already handed to
// SetCharRefs; every other run gets TRUE and an exit status. SplitCommandLineW stands apart from
// this path: it cuts one UTF-16 line into arguments in a single pass, using only the caller's
// buffers.
const char kUsage[] =
    "Usage: tobrin [--refs=MODE]\n"
    "       tobrin --help | --version | --bind-keys | --unbind-keys\n"
    "\n"
    "Rewrites the text on the clipboard so that it can be pasted into HTML or\n"
    "XML source: & < > \" ' become references, -- /* */ are broken up, line\n"
    "breaks and tabs become the texts the settings choose. The result goes back\n"
    "on the clipboard and a message box reports the lengths. Bind it to a\n"
    "hotkey: copy, press the key, paste.\n"
    "\n"
    "  -r, --refs=MODE  numeric character references whatever Scroll Lock says:\n"
    "                   none, non-ascii (every character from U+0080 up, as\n"
    "                   with the key held down) or unrepresentable (those the\n"
    "                   ANSI code page lacks, as with the key toggled on)\n"
    "  -h, --help       print this text and exit\n"
    "  -V, --version    print the version and the build stamp and exit\n"
    "  --bind-keys      bind the three shortcuts in this desktop (GNOME, KDE\n"
    "                   Plasma), or print the lines that bind them (sway, i3,\n"
    "                   Hyprland, Xfce)\n"
    "  --unbind-keys    remove what --bind-keys added\n"
    "\n"
    "The shortcuts: Ctrl+Alt+H runs tobrin, Ctrl+Alt+Shift+H\n"
    "tobrin --refs=non-ascii, Ctrl+Alt+Shift+U tobrin --refs=unrepresentable.\n"
    "\n"
    "The clipboard: with TOBRIN_DESKTOP set, the folder desktop in the folder it\n"
    "names (a clipboard kept as files); else Wayland, when WAYLAND_DISPLAY names\n"
    "a compositor that answers (through wl-paste and wl-copy); else X11, when\n"
    "DISPLAY names a display that opens; else the folder desktop in\n"
    "$XDG_STATE_HOME/tobrin/desktop (~/.local/state/tobrin/desktop).\n"
    "\n"
    "Scroll Lock held down: every character from U+0080 up becomes a numeric\n"
    "reference; toggled on: only those the ANSI code page lacks. X11 reads the\n"
    "key; Wayland reads only its light (toggled), where the keyboard shows it in\n"
    "/sys/class/leds; the folder desktop reads the words \"held\" and \"toggled\"\n"
    "from its file scroll-lock. --refs makes the key go unread.\n"
    "\n"
    "Settings: ./tobrin.ini in the current directory, else\n"
    "$XDG_CONFIG_HOME/tobrin/tobrin.ini (~/.config/tobrin/tobrin.ini), read on\n"
    "every run; without one, the defaults.\n"
    "\n"
    "Exit status: 1 after every conversion, whatever happened (as on Windows);\n"
    "0 after --help or --version, and after --bind-keys or --unbind-keys when\n"
    "every step worked (else 1); 2 for an unknown argument or a bad MODE.\n"
    "\n"
    "Manual pages: tobrin(1), tobrin.ini(5) (the settings), tobrin-filter(1) (the\n"
    "same conversion from standard input to standard output) and\n"
    "tobrin-clipboard-owner(1) (what serves the result as the X11 clipboard).\n";

// Prints the first line of a version and the banner's build stamp on pOut.
void PrintVersion(FILE* pOut) {
    char szBanner[VERSION_BANNER_CCH];
    FormatVersionBannerA(szBanner);
    // The stamp is the banner's third line.
    const char* pszStamp = szBanner;
    // Each round steps past one CR LF, so two rounds land on the third line. With fewer line ends
    // pszStamp becomes null, which ends the loop and prints an empty line for the stamp.
    for (int i = 0; i < 2 && pszStamp; ++i) {
        pszStamp = std::strstr(pszStamp, "\r\n");
        if (pszStamp)
            pszStamp += 2;
    }
    std::fprintf(pOut, "tobrin %s\n%s\n", TOBRIN_VERSION, pszStamp ? pszStamp : "");
}

// Line breaks do not count as blanks, so they stay part of an argument.
bool IsBlank(WCHAR c) {
    return c == ' ' || c == '\t';
}

} // namespace

// The joined forms are tested first, so "-r" alone falls through to take the next argument,
// whatever it looks like: "--refs --help" reads "--help" as the mode. When the result is FALSE,
// neither *pi nor pszError has been touched.
BOOL ReadRefsOption(int argc, const char* const* argv, int* pi, CharRefs* pRefs, LPSTR pszError) {
    const char* pszArg = argv[*pi];
    const char* pszValue = nullptr;
    if (std::strncmp(pszArg, "--refs=", 7) == 0)
        pszValue = pszArg + 7;
    else if (std::strncmp(pszArg, "-r", 2) == 0 && pszArg[2] != 0)
        pszValue = pszArg + 2;
    else if (std::strcmp(pszArg, "--refs") != 0 && std::strcmp(pszArg, "-r") != 0)
        return FALSE;
    else if (*pi + 1 < argc)
        pszValue = argv[++*pi];
    pszError[0] = 0;
    // Null means that the option was the last argument. "--refs=" gives an empty value instead,
    // which goes to the parser like any other.
    if (!pszValue) {
        std::snprintf(pszError, ARGUMENT_ERROR_CCH, "--refs needs a value");
    } else if (!ParseCharRefsA(pszValue, pRefs)) {
        CHAR szNames[CHAR_REF_NAMES_CCH];
        FormatCharRefNamesA(szNames);
        // The value is cut at 200 bytes to leave room for the mode names after it.
        std::snprintf(pszError, ARGUMENT_ERROR_CCH,
                      "invalid value '%.200s' for --refs, which takes %s", pszValue, szNames);
    }
    return TRUE;
}

int SplitCommandLineW(LPCWSTR pszLine, LPWSTR pszBuffer, LPWSTR* apszArgs, int cMaxArgs) {
    const WCHAR* p = pszLine;
    // The program's name: no escapes, a quote only opens or closes.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    }
    // Text glued to the closing quote still belongs to the name and is skipped with it.
    while (*p && !IsBlank(*p))
        ++p;
    int cArgs = 0;
    WCHAR* pOut = pszBuffer;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        // Tested after the blanks are skipped, so trailing blanks add no empty argument.
        if (!*p)
            return cArgs;
        // Past cMaxArgs only the pointer is dropped; the text is still written, so pszBuffer must
        // have room for all arguments.
        if (cArgs < cMaxArgs)
            apszArgs[cArgs] = pOut;
        ++cArgs;
        bool bQuoted = false;
        // A quoted part left open runs to the end of the line. A pair of quotes alone makes an
        // empty argument, since the terminator is written either way.
        while (*p && (bQuoted || !IsBlank(*p))) {
            int cBackslashes = 0;
            while (p[cBackslashes] == '\\')
                ++cBackslashes;
            if (p[cBackslashes] != '"') {
                // Backslashes before anything but a quote are themselves.
                for (; cBackslashes > 0; --cBackslashes)
                    *pOut++ = *p++;
                if (*p && (bQuoted || !IsBlank(*p)))
                    *pOut++ = *p++;
                continue;
            }
            // Three backslashes and a quote write one backslash here, then the odd one makes the
            // quote literal; four write two, and the quote is left to open or close a part.
            for (int i = 0; i < cBackslashes / 2; ++i)
                *pOut++ = '\\';
            p += cBackslashes;
            if (cBackslashes % 2 == 1) {
                *pOut++ = '"';
                ++p;
            } else if (bQuoted && p[1] == '"') {
                // The runtime's rule since 2008: "" in a quoted part is a quote.
                *pOut++ = '"';
                p += 2;
            } else {
                // The quote itself writes nothing and does not end the argument: ab"c d"e gives
                // abc de.
                bQuoted = !bQuoted;
                ++p;
            }
        }
        *pOut++ = 0;
    }
}

BOOL HandleCommandLine(int argc, const char* const* argv, FILE* pOut, FILE* pErr, int* pnStatus,
                       KEY_BINDING_PROC pfnKeyBindings) {
    BOOL bHelp = FALSE;
    BOOL bVersion = FALSE;
    const char* pszKeys = NULL; // --bind-keys or --unbind-keys
    CharRefs refs = CHAR_REFS_FROM_KEY;
    CHAR szError[ARGUMENT_ERROR_CCH];
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            bHelp = TRUE;
        } else if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            bVersion = TRUE;
        } else if (std::strcmp(argv[i], "--bind-keys") == 0 ||
                   std::strcmp(argv[i], "--unbind-keys") == 0) {
            pszKeys = argv[i];
        } else {
            // Passing i by address lets the loop skip a mode given as a separate argument. A later
            // option overwrites refs.
            const BOOL bRefs = ReadRefsOption(argc, argv, &i, &refs, szError);
            // bRefs must be tested first, because szError is filled only when the option was
            // recognised.
            if (!bRefs || szError[0]) {
                if (bRefs)
                    std::fprintf(pErr, "tobrin: %s (try 'tobrin --help')\n", szError);
                else
                    std::fprintf(pErr, "tobrin: unknown argument '%s' (try 'tobrin --help')\n",
                                 argv[i]);
                *pnStatus = EXIT_UNKNOWN_ARGUMENT;
                return TRUE;
            }
        }
    }
    if (pszKeys && !bHelp) {
        // Counting argc also catches a repeated option and a valid --refs, which leave no other
        // trace here.
        if (argc != 2 || !pfnKeyBindings) {
            std::fprintf(pErr, "tobrin: %s takes no other argument\n", pszKeys);
            *pnStatus = EXIT_UNKNOWN_ARGUMENT;
        } else {
            *pnStatus = pfnKeyBindings(std::strcmp(pszKeys, "--unbind-keys") == 0, pOut, pErr);
        }
        return TRUE;
    }
    if (!bHelp && !bVersion) {
        // Reached only when every argument was a good --refs or there was none.
        SetCharRefs(refs);
        return FALSE;
    }
    if (bHelp)
        std::fputs(kUsage, pOut);
    else
        PrintVersion(pOut);
    // Output that did not arrive (a full disk, a closed pipe) is a failure.
    if (std::fflush(pOut) != 0 || std::ferror(pOut)) {
        // The flush reports text that was still buffered, and ferror a write that had failed
        // before it.
        std::fputs("tobrin: cannot write to standard output\n", pErr);
        *pnStatus = 1;
    } else {
        *pnStatus = 0;
    }
    return TRUE;
}
