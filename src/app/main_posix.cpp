// The program on other systems: pick the desktop, then run as on Windows.

#include "app/convert.h"
#include "platform/desktop.h"

int main() {
    if (!tobrin::StartDesktop())
        return 1;
    int status = ConvertClipboard(NULL, NULL, NULL, 0);
    tobrin::StopDesktop();
    return status;
}
