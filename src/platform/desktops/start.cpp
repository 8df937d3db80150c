// Choosing the desktop at start-up.

#include "platform/desktops/start.h"

#include "platform/desktops/folder.h"
#include "platform/desktops/wayland.h"
#if defined(TOBRIN_HAVE_X11)
#include "platform/desktops/x11.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tobrin {

namespace {

PlatformBackend* g_pDesktop = nullptr;

bool IsSet(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue && *pszValue;
}

PlatformBackend* StartFolderDesktop(bool bSayWhere) {
    FolderBackend* pFolder = new FolderBackend(DefaultDesktopFolder());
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
    return pFolder;
}

PlatformBackend* StartX11Desktop() {
#if defined(TOBRIN_HAVE_X11)
    X11Backend* pX11 = new X11Backend(X11OwnerPath());
    if (!pX11->Usable()) {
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

bool StartDesktop(LPCWSTR pszProgramTitle) {
    if (IsSet("TOBRIN_DESKTOP"))
        g_pDesktop = StartFolderDesktop(false);
    else if (IsSet("WAYLAND_DISPLAY"))
        g_pDesktop = new WaylandBackend(pszProgramTitle);
    else if (IsSet("DISPLAY"))
        g_pDesktop = StartX11Desktop();
    else
        g_pDesktop = StartFolderDesktop(true);
    if (!g_pDesktop)
        return false;
    SetPlatformBackend(g_pDesktop);
    return true;
}

void StopDesktop() {
    SetPlatformBackend(nullptr);
    delete g_pDesktop;
    g_pDesktop = nullptr;
}

} // namespace tobrin
