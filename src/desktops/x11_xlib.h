// libX11, loaded when the X11 desktop starts instead of linked: a run on
// another desktop (the folder, Wayland) neither loads nor relocates it and
// what it pulls in (libxcb, libXau, libXdmcp, libbsd, libmd), which is half
// a million instructions of the dynamic loader's, about half a millisecond of
// every run.
//
// The Xlib functions that the X11 desktop and the selection transfers call
// are reached through one table of pointers that LoadXlib fills from the
// library; x11_xlib_calls.h names each of them after its entry in the table,
// so that the code calling them reads as plain Xlib. A program that links
// libX11 (the clipboard owner) loads it the same way before it uses the
// selection transfers. This header includes no Xlib header, so that what
// includes x11.h gets none of Xlib's macros.
#pragma once

#include <string>

namespace tobrin {

// The library the program loads: the soname that programs built against
// libX11 record, so the one the distribution ships under it.
constexpr char kXlibName[] = "libX11.so.6";

// Loads the library pszLibrary (kXlibName, or a name or path that dlopen
// takes) and fills the table with its functions: true when it has them all.
// Otherwise the table stays as it was and *pProblem says why: the library
// could not be loaded (and what the loader said), or which function it
// lacks. A library loaded stays loaded until the program ends.
bool LoadXlib(const char* pszLibrary, std::string* pProblem);

} // namespace tobrin
