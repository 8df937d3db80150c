// Choosing the desktop the program runs on, on builds other than Windows.
#pragma once

namespace tobrin {

// Picks and starts the backend for this run: the folder desktop in the
// folder named by TOBRIN_DESKTOP, else in $XDG_STATE_HOME/tobrin/desktop
// (~/.local/state/tobrin/desktop). Returns false, after saying why on
// standard error, when no desktop can be had.
bool StartDesktop();
// Ends the backend StartDesktop started.
void StopDesktop();

} // namespace tobrin
