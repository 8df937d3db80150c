// The platform calls on builds other than Windows, forwarded to the current
// emulation.

#include "platform/platform.h"

#include "platform/posix/win32_emulation.h"

#include <new>

using tobrin::CurrentWin32;

// A desktop that runs out of memory throws std::bad_alloc. No call lets it
// through: each gives the value its Windows namesake fails with (null, 0 or
// FALSE; -1 from GetPriorityClipboardFormat, as for a clipboard without the
// formats asked for; GlobalFree gives the handle back), so that the caller's
// own failure paths apply.

SHORT GetKeyState(int nVirtKey) {
    // Each call asks for the current emulation anew, so a change of emulation takes effect with
    // the next call.
    try {
        return CurrentWin32().GetKeyState(nVirtKey);
    } catch (const std::bad_alloc&) {
        // The same value as for a key that is up with its toggle off, so the caller sees no
        // failure.
        return 0;
    }
}

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    try {
        // The window handle is not passed on, so the emulation does not learn the box's owner.
        return CurrentWin32().MessageBoxW(lpText, lpCaption, uType);
    } catch (const std::bad_alloc&) {
        // Not IDOK, which is 1, so a caller can tell this from a confirmed box.
        return 0;
    }
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
    try {
        CurrentWin32().OutputDebugStringW(lpOutputString);
    } catch (const std::bad_alloc&) {
    }
}

void Sleep(DWORD dwMilliseconds) {
    try {
        CurrentWin32().Sleep(dwMilliseconds);
    } catch (const std::bad_alloc&) {
    }
}

UINT GetACP(void) {
    return CurrentWin32().GetACP();
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    try {
        return CurrentWin32().WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                                  lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                                  lpUsedDefaultChar);
    } catch (const std::bad_alloc&) {
        // Too small a buffer gives 0 as well; the caller cannot tell the two apart.
        return 0;
    }
}

int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    try {
        return CurrentWin32().GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
    } catch (const std::bad_alloc&) {
        // 0 would say that the clipboard is empty, which is not known here.
        return -1;
    }
}

BOOL OpenClipboard(HWND hWndNewOwner) {
    try {
        return CurrentWin32().OpenClipboard(hWndNewOwner);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CloseClipboard(void) {
    try {
        return CurrentWin32().CloseClipboard();
    } catch (const std::bad_alloc&) {
        // A desktop may publish the placed text only at the close, so FALSE here can mean that the
        // text did not get there.
        return FALSE;
    }
}

BOOL EmptyClipboard(void) {
    try {
        return CurrentWin32().EmptyClipboard();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

HANDLE GetClipboardData(UINT uFormat) {
    try {
        return CurrentWin32().GetClipboardData(uFormat);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    try {
        return CurrentWin32().SetClipboardData(uFormat, hMem);
    } catch (const std::bad_alloc&) {
        // By the Windows contract the clipboard owns the block only after success, so on NULL the
        // caller still has to free hMem.
        return NULL;
    }
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    try {
        return CurrentWin32().GlobalAlloc(uFlags, dwBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    try {
        return CurrentWin32().GlobalReAlloc(hMem, dwBytes, uFlags);
    } catch (const std::bad_alloc&) {
        // The old handle stays valid then, so a caller must not overwrite its only copy with this
        // result.
        return NULL;
    }
}

LPVOID GlobalLock(HGLOBAL hMem) {
    try {
        return CurrentWin32().GlobalLock(hMem);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    try {
        return CurrentWin32().GlobalUnlock(hMem);
    } catch (const std::bad_alloc&) {
        // Also the normal answer when the last lock is released.
        return FALSE;
    }
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    try {
        return CurrentWin32().GlobalSize(hMem);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    try {
        return CurrentWin32().GlobalFree(hMem);
    } catch (const std::bad_alloc&) {
        // Here NULL is success, so returning it would tell the caller that the block is gone.
        return hMem;
    }
}
