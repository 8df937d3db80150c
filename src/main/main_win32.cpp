// The Windows program: the system calls the GUI entry, which is the whole run.

#include "app/convert.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd) {
    return ConvertClipboard(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}
