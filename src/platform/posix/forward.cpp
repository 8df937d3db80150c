// The platform calls on builds other than Windows, forwarded to the current
// backend.

#include "platform/platform.h"

#include "platform/posix/win32_emulation.h"

#include <new>

using tobrin::CurrentBackend;

// A backend that runs out of memory throws std::bad_alloc. No call lets it
// through: each gives the value its Windows namesake fails with (null, 0 or
// FALSE; -1 from GetPriorityClipboardFormat, as for a clipboard without the
// formats asked for; GlobalFree gives the handle back), so that the caller's
// own failure paths apply.

SHORT GetKeyState(int nVirtKey) {
    try {
        return CurrentBackend().KeyState(nVirtKey);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    try {
        return CurrentBackend().ShowMessageBox(lpText, lpCaption, uType);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
    try {
        CurrentBackend().DebugString(lpOutputString);
    } catch (const std::bad_alloc&) {
    }
}

void Sleep(DWORD dwMilliseconds) {
    try {
        CurrentBackend().Pause(dwMilliseconds);
    } catch (const std::bad_alloc&) {
    }
}

UINT GetACP(void) {
    return CurrentBackend().AnsiCodePage();
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    try {
        return CurrentBackend().ConvertToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                                   lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                                   lpUsedDefaultChar);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    try {
        return CurrentBackend().GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

BOOL OpenClipboard(HWND hWndNewOwner) {
    try {
        return CurrentBackend().OpenClipboard(hWndNewOwner);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CloseClipboard(void) {
    try {
        return CurrentBackend().CloseClipboard();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL EmptyClipboard(void) {
    try {
        return CurrentBackend().EmptyClipboard();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

HANDLE GetClipboardData(UINT uFormat) {
    try {
        return CurrentBackend().GetClipboardData(uFormat);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    try {
        return CurrentBackend().SetClipboardData(uFormat, hMem);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    try {
        return CurrentBackend().GlobalAlloc(uFlags, dwBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    try {
        return CurrentBackend().GlobalReAlloc(hMem, dwBytes, uFlags);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

LPVOID GlobalLock(HGLOBAL hMem) {
    try {
        return CurrentBackend().GlobalLock(hMem);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    try {
        return CurrentBackend().GlobalUnlock(hMem);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    try {
        return CurrentBackend().GlobalSize(hMem);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    try {
        return CurrentBackend().GlobalFree(hMem);
    } catch (const std::bad_alloc&) {
        return hMem;
    }
}
