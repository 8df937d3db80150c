// The program on other systems: pick the desktop, then run as on Windows.

#include "app/convert.h"
#include "escape/escape.h"
#include "platform/desktops/start.h"

#include <cstdio>
#include <exception>
#include <new>

int main() {
    // Starting a desktop allocates; a start that fails for lack of memory
    // ends the run as any other failed start.
    bool bStarted = false;
    try {
        tobrin::EnterSettingsFolder();
        bStarted = tobrin::StartDesktop(PROGRAM_TITLE_W);
    } catch (const std::bad_alloc&) {
        std::fputs("tobrin: not enough memory to start\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tobrin: cannot start: %s\n", e.what());
    }
    if (!bStarted)
        return 1;
    int status = ConvertClipboard(NULL, NULL, NULL, 0);
    tobrin::StopDesktop();
    return status;
}
