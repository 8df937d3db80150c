// The program on other systems: look at the arguments, pick the desktop, then
// run as on Windows.

#include "app/command_line.h"
#include "app/convert.h"
#include "escape/escape.h"
#include "main/start.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv) {
    // Before anything else: asking for help must not touch the clipboard.
    int nStatus = 1;
    if (HandleCommandLine(argc, argv, stdout, stderr, &nStatus))
        return nStatus;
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
    nStatus = ConvertClipboard(NULL, NULL, NULL, 0);
    tobrin::StopDesktop();
    return nStatus;
}
