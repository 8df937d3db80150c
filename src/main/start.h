// Choosing the desktop the program runs on, on builds other than Windows.
#pragma once

#include "platform/platform.h"

namespace tobrin {

// Picks and starts the desktop for this run, which then serves the platform
// calls: the folder desktop when TOBRIN_DESKTOP names a folder; else Wayland
// when WAYLAND_DISPLAY is set and its socket takes a connection; else X11
// when DISPLAY is set and the display opens; else the folder desktop in
// $XDG_STATE_HOME/tobrin/desktop (~/.local/state/tobrin/desktop), which it
// names on standard error (no desktop at all when no home folder is known). Each display that does
// not answer is said on standard error before the next is tried. Returns false, after saying why on
// standard error, when no desktop can be had. pszProgramTitle is the caption
// of the boxes a desktop shows of its own accord (it must outlive the
// desktop).
bool StartDesktop(LPCWSTR pszProgramTitle);
// Makes the file FindSettingsFile finds the "tobrin.ini" that the run reads:
// when it lies in the user's configuration folder, changes into that folder,
// after finding the folder desktop's folder (DefaultDesktopFolder) from the
// current directory, so that a relative TOBRIN_DESKTOP still names the same
// folder. Called before StartDesktop. When the folder cannot be entered the
// run reads no settings file (said on standard error).
void EnterSettingsFolder();
// Ends the desktop StartDesktop started.
void StopDesktop();

} // namespace tobrin
