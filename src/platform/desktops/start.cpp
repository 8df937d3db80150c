// Choosing the desktop at start-up.

#include "platform/desktops/start.h"

#include "platform/desktops/folder.h"
#include "platform/desktops/wayland.h"
#if defined(TOBRIN_HAVE_X11)
#include "platform/desktops/x11.h"
#endif

#include "platform/posix/win32_emulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tobrin {

namespace {

// Picks one desktop from the environment, builds the Win32Emulation on top of it and makes that
// the current one. Both objects are owned here from StartDesktop to StopDesktop. The emulation is
// built on a reference to the desktop, so it is created second and deleted first.
Desktop* g_pDesktop = nullptr;
Win32Emulation* g_pWin32 = nullptr;

// A variable set to an empty string counts as unset, so TOBRIN_DESKTOP="" falls through to the
// next choice.
bool IsSet(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue && *pszValue;
}

Desktop* StartFolderDesktop(bool bSayWhere) {
    FolderDesktop* pFolder = new FolderDesktop(DefaultDesktopFolder());
    if (!pFolder->Usable()) {
        // Said once, before anything is read: the clipboard stays as it is.
        std::fprintf(stderr, "tobrin: cannot use the desktop folder %s: %s\n",
                     pFolder->Path().c_str(), pFolder->Problem().c_str());
        delete pFolder;
        return nullptr;
    }
    // Said so that nobody takes the folder for the desktop's clipboard.
    if (bSayWhere)
        std::fprintf(stderr,
                     "tobrin: no desktop found (DISPLAY and WAYLAND_DISPLAY unset); "
                     "using the clipboard in the folder %s\n",
                     pFolder->Path().c_str());
    // The caller owns the returned desktop.
    return pFolder;
}

Desktop* StartX11Desktop() {
#if defined(TOBRIN_HAVE_X11)
    X11Desktop* pX11 = new X11Desktop(X11OwnerPath());
    if (!pX11->Usable()) {
        // DISPLAY cannot be null here, since StartDesktop comes this way only after
        // IsSet("DISPLAY").
        std::fprintf(stderr, "tobrin: cannot open the X display %s\n", std::getenv("DISPLAY"));
        delete pX11;
        return nullptr;
    }
    return pX11;
#else
    std::fprintf(stderr, "tobrin: built without X11 support; set TOBRIN_DESKTOP to use the "
                         "folder desktop\n");
    return nullptr;
#endif
}

} // namespace

// The order matters: a Wayland session often sets DISPLAY as well, for XWayland, and must still
// get the Wayland desktop. That one is not probed here, so missing tools show up only at the first
// clipboard access.
bool StartDesktop(LPCWSTR pszProgramTitle) {
    if (IsSet("TOBRIN_DESKTOP"))
        g_pDesktop = StartFolderDesktop(false);
    else if (IsSet("WAYLAND_DISPLAY"))
        g_pDesktop = new WaylandDesktop(pszProgramTitle);
    else if (IsSet("DISPLAY"))
        g_pDesktop = StartX11Desktop();
    else
        g_pDesktop = StartFolderDesktop(true);
    if (!g_pDesktop)
        return false;
    try {
        g_pWin32 = new Win32Emulation(*g_pDesktop);
    } catch (...) {
        // Deleted and nulled before the exception goes on, so that a later StopDesktop does not
        // delete it twice.
        delete g_pDesktop;
        g_pDesktop = nullptr;
        throw;
    }
    SetCurrentWin32(g_pWin32);
    return true;
}

void StopDesktop() {
    // Unregistered first, so nothing reaches the emulation while it is torn down. After a failed
    // start both pointers are null and the deletes do nothing.
    SetCurrentWin32(nullptr);
    delete g_pWin32;
    g_pWin32 = nullptr;
    delete g_pDesktop;
    g_pDesktop = nullptr;
}

} // namespace tobrin
