// Choosing the desktop at start-up.

#include "main/start.h"

#include "desktops/folder.h"
#include "desktops/wayland.h"
#if defined(TOBRIN_HAVE_X11)
#include "desktops/x11.h"
#endif

#include "emulation/win32_emulation.h"
#include "platform/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tobrin {

namespace {

// The desktop of this run and the emulation over it, from StartDesktop to
// StopDesktop.
std::unique_ptr<Desktop> g_desktop;
std::unique_ptr<Win32Emulation> g_win32;
// The folder desktop's folder as an absolute path, found before the run
// left the directory it was started in; empty until then.
std::string g_desktopFolder;

bool IsSet(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue && *pszValue;
}

// Whether the Wayland compositor WAYLAND_DISPLAY names takes a connection:
// the socket $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, or the absolute path it names.
bool WaylandAnswers() {
    const char* pszName = std::getenv("WAYLAND_DISPLAY");
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (pszName[0] == '/') {
        path = pszName;
    } else if (pszRuntime && *pszRuntime) {
        path = pszRuntime;
        path += '/';
        path += pszName;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool bAnswers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bAnswers;
}

// pszWhy: why the folder desktop is used, said with the folder's name; null
// when it was asked for.
std::unique_ptr<Desktop> StartFolderDesktop(const char* pszWhy) {
    const std::string folder = g_desktopFolder.empty() ? DefaultDesktopFolder() : g_desktopFolder;
    if (folder.empty()) {
        std::fprintf(stderr, "tobrin: no folder for the desktop: no home folder is known (HOME is "
                             "unset or relative, and the user's account has none)\n");
        return nullptr;
    }
    auto pFolder = std::make_unique<FolderDesktop>(folder);
    if (!pFolder->Usable()) {
        // Said once, before anything is read: the clipboard stays as it is.
        std::fprintf(stderr, "tobrin: cannot use the desktop folder %s: %s\n",
                     pFolder->Path().c_str(), pFolder->Problem().c_str());
        return nullptr;
    }
    // Said so that nobody takes the folder for the desktop's clipboard.
    if (pszWhy)
        std::fprintf(stderr, "tobrin: %s; using the clipboard in the folder %s\n", pszWhy,
                     pFolder->Path().c_str());
    return pFolder;
}

std::unique_ptr<Desktop> StartX11Desktop(LPCWSTR pszProgramTitle) {
#if defined(TOBRIN_HAVE_X11)
    auto pX11 = std::make_unique<X11Desktop>(X11OwnerPath(), pszProgramTitle);
    if (!pX11->Usable()) {
        // Without libX11 the display is as good as unreachable: the run goes
        // on the same way, and says which library failed it.
        if (pX11->Problem().empty())
            std::fprintf(stderr, "tobrin: cannot open the X display %s\n", std::getenv("DISPLAY"));
        else
            std::fprintf(stderr, "tobrin: cannot open the X display %s: %s\n",
                         std::getenv("DISPLAY"), pX11->Problem().c_str());
        return nullptr;
    }
    return pX11;
#else
    static_cast<void>(pszProgramTitle);
    std::fprintf(stderr, "tobrin: built without X11 support\n");
    return nullptr;
#endif
}

} // namespace

void EnterSettingsFolder() {
    std::string path = FindSettingsFile();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return; // in the current directory, or none at all
    std::string folder = path.substr(0, slash);
    // A relative desktop folder names one from here: it is made absolute
    // before the run leaves.
    std::string desktopFolder = DefaultDesktopFolder();
    if (!desktopFolder.empty() && desktopFolder[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            // Without the current directory's name the desktop folder could
            // not be found again from the other one: stay, without settings.
            std::fprintf(stderr, "tobrin: cannot use the settings folder %s: %s\n", folder.c_str(),
                         std::strerror(errno));
            return;
        }
        desktopFolder = std::string(cwd) + "/" + desktopFolder;
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "tobrin: cannot use the settings folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return;
    }
    g_desktopFolder = desktopFolder;
}

bool StartDesktop(LPCWSTR pszProgramTitle) {
    if (IsSet("TOBRIN_DESKTOP")) {
        g_desktop = StartFolderDesktop(nullptr);
    } else {
        // Each display named is tried in turn; one that does not answer (a
        // variable left over from an earlier session) is said and passed.
        bool bNamed = false;
        if (IsSet("WAYLAND_DISPLAY")) {
            bNamed = true;
            if (WaylandAnswers())
                g_desktop = std::make_unique<WaylandDesktop>(pszProgramTitle, "/sys/class/leds");
            else
                std::fprintf(stderr, "tobrin: the Wayland display %s does not answer\n",
                             std::getenv("WAYLAND_DISPLAY"));
        }
        if (!g_desktop && IsSet("DISPLAY")) {
            bNamed = true;
            g_desktop = StartX11Desktop(pszProgramTitle);
        }
        if (!g_desktop)
            g_desktop =
                StartFolderDesktop(bNamed ? "no desktop answers"
                                          : "no desktop found (DISPLAY and WAYLAND_DISPLAY unset)");
    }
    if (!g_desktop)
        return false;
    try {
        g_win32 = std::make_unique<Win32Emulation>(*g_desktop);
    } catch (...) {
        g_desktop.reset();
        throw;
    }
    SetCurrentWin32(g_win32.get());
    return true;
}

void StopDesktop() {
    if (g_desktop) {
        try {
            g_desktop->EndRun();
        } catch (const std::bad_alloc&) {
            // What it had to say cannot be said.
        }
    }
    SetCurrentWin32(nullptr);
    g_win32.reset();
    g_desktop.reset();
}

} // namespace tobrin
