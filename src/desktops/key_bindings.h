// The program's three shortcuts in the user's Linux desktop: Ctrl+Alt+H runs
// tobrin, Ctrl+Alt+Shift+H "tobrin --refs=non-ascii", Ctrl+Alt+Shift+U
// "tobrin --refs=unrepresentable" (the keys of the Windows installer's
// shortcuts too).
//
// GNOME: three custom shortcuts of the settings daemon, at paths of our own
// (.../custom-keybindings/tobrin/, tobrin-non-ascii/, tobrin-unrepresentable/)
// appended to the user's list through gsettings; the command is the program's
// own absolute path. KDE Plasma: the shortcuts of the desktop entry
// tobrin.desktop and its two actions in kglobalshortcutsrc, in the format of
// the running Plasma (KDE_SESSION_VERSION): Plasma 6 reads the group
// [services][tobrin.desktop] with one key list an entry (_launch=Ctrl+Alt+H),
// Plasma 5 the group [tobrin.desktop] with "keys,default keys,name" entries
// (_launch=Ctrl+Alt+H,none,tobrin). Everywhere else (sway, i3, Hyprland, Xfce,
// a desktop that cannot be told) the lines to add are printed and nothing is
// changed.
#pragma once

#include <cstdio>

namespace tobrin {

// Binds the shortcuts in the desktop the session names (XDG_CURRENT_DESKTOP,
// else XDG_SESSION_DESKTOP or DESKTOP_SESSION, else SWAYSOCK, I3SOCK or
// HYPRLAND_INSTANCE_SIGNATURE), or with bUnbind removes exactly what binding
// them added, nothing of the user's. Says on pOut what it did, one line a
// shortcut (or prints the lines to add), and on pErr each step that failed.
// Returns the exit status: 0, or 1 when a step failed.
int BindKeys(bool bUnbind, std::FILE* pOut, std::FILE* pErr);

} // namespace tobrin
