// The command line of the program on systems other than Windows.
#pragma once

#include "platform/platform.h"

#include <cstdio>

// Exit status of a run given an argument it does not know.
inline constexpr int EXIT_UNKNOWN_ARGUMENT = 2;

// What "--bind-keys" (bUnbind FALSE) and "--unbind-keys" (TRUE) run: binds or
// unbinds the program's shortcuts in the user's desktop, saying what it did
// on pOut and what failed on pErr. Returns the exit status.
typedef int (*KEY_BINDING_PROC)(BOOL bUnbind, FILE* pOut, FILE* pErr);

// Looks at the program's arguments before anything else is done. Without
// arguments it returns FALSE: the run converts the clipboard. Otherwise it
// returns TRUE with the exit status in *pnStatus, having done what the
// arguments ask: "--help" or "-h" prints the usage text on pOut, "--version"
// or "-V" the program's version and build stamp (both status 0, or 1 when pOut
// cannot be written); any other argument is named in one line on pErr
// (status EXIT_UNKNOWN_ARGUMENT). "--bind-keys" and "--unbind-keys" call
// pfnKeyBindings and take its status; they stand alone, and with any other
// argument the run says so on pErr (status EXIT_UNKNOWN_ARGUMENT). The first
// unknown argument wins over a known one; "--help" wins over everything else,
// "--version" over nothing.
BOOL HandleCommandLine(int argc, const char* const* argv, FILE* pOut, FILE* pErr, int* pnStatus,
                       KEY_BINDING_PROC pfnKeyBindings = NULL);
