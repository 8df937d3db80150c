// The command line of the program: what both systems' programs take (the
// option --refs, and Windows' splitting of a command line), and the whole
// command line on systems other than Windows.
#pragma once

#include "escape/escape.h"
#include "platform/platform.h"

#include <cstdio>

// Exit status of a run given an argument it does not know.
inline constexpr int EXIT_UNKNOWN_ARGUMENT = 2;

// Room for ReadRefsOption's text of a usage error, terminator included (a
// longer value is cut).
#define ARGUMENT_ERROR_CCH 320

// Whether the argument argv[*pi] is the option --refs, in one of its forms
// "--refs=MODE", "--refs MODE", "-rMODE" and "-r MODE" (MODE as
// ParseCharRefsA takes it). When it is, *pi moves to the option's last
// argument and either *pRefs gets the mode and pszError the empty text, or
// pszError gets the usage error in one line ("--refs needs a value", "invalid
// value 'X' for --refs, which takes none, non-ascii or unrepresentable").
BOOL ReadRefsOption(int argc, const char* const* argv, int* pi, CharRefs* pRefs, LPSTR pszError);

// Splits a Windows command line (GetCommandLineW: the program's name first)
// into its arguments by the rules of Microsoft's C runtime: arguments are
// parted by spaces and tabs outside double quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes a quoted part, 2n+1
// give n and a quote; inside a quoted part "" gives a quote; other
// backslashes are kept. The program's name ends at the first space or tab
// (or runs between quotes, without escapes), and is not stored. The
// arguments go into pszBuffer one after another, each terminated (the buffer
// must hold as many units as the line and its terminator), and up to
// cMaxArgs of them into apszArgs. Returns the number of arguments, also
// those that did not fit into apszArgs.
int SplitCommandLineW(LPCWSTR pszLine, LPWSTR pszBuffer, LPWSTR* apszArgs, int cMaxArgs);

// What "--bind-keys" (bUnbind FALSE) and "--unbind-keys" (TRUE) run: binds or
// unbinds the program's shortcuts in the user's desktop, saying what it did
// on pOut and what failed on pErr. Returns the exit status.
typedef int (*KEY_BINDING_PROC)(BOOL bUnbind, FILE* pOut, FILE* pErr);

// Looks at the program's arguments before anything else is done. Without
// arguments, or with only "--refs" options (ReadRefsOption; the last one
// counts), it returns FALSE having told the escaper the mode (SetCharRefs;
// CHAR_REFS_FROM_KEY without the option): the run converts the clipboard.
// Otherwise it returns TRUE with the exit status in *pnStatus, having done
// what the arguments ask: "--help" or "-h" prints the usage text on pOut,
// "--version" or "-V" the program's version and build stamp (both status 0,
// or 1 when pOut cannot be written); any other argument, and a --refs without
// a mode it takes, is named in one line on pErr (status
// EXIT_UNKNOWN_ARGUMENT). "--bind-keys" and "--unbind-keys" call
// pfnKeyBindings and take its status; they stand alone, and with any other
// argument the run says so on pErr (status EXIT_UNKNOWN_ARGUMENT). The first
// unknown argument wins over a known one; "--help" wins over everything else,
// "--bind-keys" and "--unbind-keys" over "--version", which wins over --refs.
BOOL HandleCommandLine(int argc, const char* const* argv, FILE* pOut, FILE* pErr, int* pnStatus,
                       KEY_BINDING_PROC pfnKeyBindings = NULL);
