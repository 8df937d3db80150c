// The Windows program: the system calls the GUI entry, which reads the
// command line and then makes the whole run.

#include "app/command_line.h"
#include "app/convert.h"
#include "escape/escape.h"

namespace {

// The longest command line Windows passes (CreateProcess's limit), with its
// terminator, and the most arguments it can hold (each takes a unit and a
// blank).
constexpr int COMMAND_LINE_CCH = 32768;
constexpr int COMMAND_LINE_MAX_ARGS = COMMAND_LINE_CCH / 2;

// The arguments, split, and in UTF-8 for ReadRefsOption (at most three bytes
// for a unit), after a program name of their own.
WCHAR g_szArgs[COMMAND_LINE_CCH];
LPWSTR g_apszArgs[COMMAND_LINE_MAX_ARGS];
CHAR g_szArgsUtf8[COMMAND_LINE_CCH * 3];
const char* g_apszArgsUtf8[COMMAND_LINE_MAX_ARGS + 1];

// The text of a box that ends the run on a usage error.
constexpr int ERROR_BOX_CCH = 1024;

// Shows pszError (a sentence without its full stop) and what the command
// line takes.
void ShowUsageError(LPWSTR pszError) {
    // A sentence of its own: ReadRefsOption's texts start in lower case.
    CharUpperBuffW(pszError, 1);
    WCHAR szText[ERROR_BOX_CCH];
    wsprintfW(szText,
              L"%s.\r\n\r\ntobrin takes one option, --refs=MODE (or -r MODE), where MODE is none, "
              L"non-ascii or unrepresentable. The clipboard is left as it is.",
              pszError);
    MessageBoxW(NULL, szText, PROGRAM_TITLE_W, MB_ICONERROR);
}

// Reads the command line (GetCommandLineW rather than lpCmdLine, which holds
// it in the ANSI code page) and tells the escaper the mode it asks for:
// TRUE to go on with the conversion, FALSE after a box on a usage error. An
// empty command line leaves the mode to Scroll Lock.
BOOL ReadCommandLine() {
    LPCWSTR pszLine = GetCommandLineW();
    if (lstrlenW(pszLine) >= COMMAND_LINE_CCH) {
        WCHAR szError[] = L"The command line is too long";
        ShowUsageError(szError);
        return FALSE;
    }
    const int cArgs = SplitCommandLineW(pszLine, g_szArgs, g_apszArgs, COMMAND_LINE_MAX_ARGS);
    g_apszArgsUtf8[0] = "tobrin";
    CHAR* pUtf8 = g_szArgsUtf8;
    int cbLeft = static_cast<int>(sizeof g_szArgsUtf8);
    for (int i = 0; i < cArgs; ++i) {
        // Each argument fits: the units before it took at most 3 bytes each.
        const int cb =
            WideCharToMultiByte(CP_UTF8, 0, g_apszArgs[i], -1, pUtf8, cbLeft, NULL, NULL);
        if (cb <= 0)
            pUtf8[0] = 0;
        g_apszArgsUtf8[i + 1] = pUtf8;
        pUtf8 += cb > 0 ? cb : 1;
        cbLeft -= cb > 0 ? cb : 1;
    }
    CharRefs refs = CHAR_REFS_FROM_KEY;
    CHAR szError[ARGUMENT_ERROR_CCH];
    for (int i = 1; i <= cArgs; ++i) {
        WCHAR szWide[ERROR_BOX_CCH];
        if (!ReadRefsOption(cArgs + 1, g_apszArgsUtf8, &i, &refs, szError)) {
            // Named as it was given, cut to what a box line can show.
            wsprintfW(szWide, L"Unknown argument '%.200s'", g_apszArgs[i - 1]);
            ShowUsageError(szWide);
            return FALSE;
        }
        if (szError[0]) {
            if (MultiByteToWideChar(CP_UTF8, 0, szError, -1, szWide, ERROR_BOX_CCH) <= 0)
                szWide[0] = 0;
            ShowUsageError(szWide);
            return FALSE;
        }
    }
    SetCharRefs(refs);
    return TRUE;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd) {
    if (!ReadCommandLine())
        return 1;
    return ConvertClipboard(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}
