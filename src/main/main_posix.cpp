// The program on other systems: look at the arguments, pick the desktop, then
// run as on Windows.

#include "app/command_line.h"
#include "app/convert.h"
#include "desktops/key_bindings.h"
#include "escape/escape.h"
#include "main/start.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {

// --bind-keys and --unbind-keys.
int BindKeysCommand(BOOL bUnbind, FILE* pOut, FILE* pErr) {
    try {
        return tobrin::BindKeys(bUnbind != FALSE, pOut, pErr);
    } catch (const std::exception& e) {
        std::fprintf(pErr, "tobrin: cannot bind the keys: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: asking for help must not touch the clipboard.
    int nStatus = 1;
    if (HandleCommandLine(argc, argv, stdout, stderr, &nStatus, &BindKeysCommand))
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
