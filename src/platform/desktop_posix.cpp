// Choosing the desktop at start-up.

#include "platform/desktop.h"

#include "platform/backend_folder.h"

#include <cstdio>
#include <cstring>

namespace tobrin {

namespace {
// Creates the folder backend, registers it through SetPlatformBackend and owns it until
// StopDesktop, which unregisters it before deleting it so that the registered pointer never
// dangles. An unusable folder leaves nothing registered.
PlatformBackend* g_pDesktop = nullptr;
} // namespace

bool StartDesktop() {
    FolderBackend* pFolder = new FolderBackend(DefaultDesktopFolder());
    if (!pFolder->Usable()) {
        std::fprintf(stderr, "tobrin: cannot use the desktop folder %s\n", pFolder->Path().c_str());
        delete pFolder;
        return false;
    }
    g_pDesktop = pFolder;
    SetPlatformBackend(g_pDesktop);
    return true;
}

void StopDesktop() {
    SetPlatformBackend(nullptr);
    delete g_pDesktop;
    g_pDesktop = nullptr;
}

} // namespace tobrin
