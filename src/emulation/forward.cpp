// The platform calls on builds other than Windows, forwarded to the current
// emulation.

#include "platform/platform.h"

#include "emulation/win32_emulation.h"

#include <new>
#include <type_traits>

using tobrin::CurrentWin32;

// A desktop that runs out of memory throws std::bad_alloc. No call lets it
// through: each gives the value its Windows namesake fails with (null, 0 or
// FALSE; -1 from GetPriorityClipboardFormat, as for a clipboard without the
// formats asked for; GlobalFree gives the handle back), so that the caller's
// own failure paths apply.

namespace {

// The value of call(), or failed when it runs out of memory.
template <typename Call>
std::invoke_result_t<Call> OrOnBadAlloc(std::invoke_result_t<Call> failed, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failed;
    }
}

// Runs call(); running out of memory leaves it undone.
template <typename Call> void OrOnBadAlloc(Call call) {
    try {
        call();
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

SHORT GetKeyState(int nVirtKey) {
    return OrOnBadAlloc(0, [&] { return CurrentWin32().GetKeyState(nVirtKey); });
}

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return OrOnBadAlloc(0, [&] { return CurrentWin32().MessageBoxW(lpText, lpCaption, uType); });
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
    OrOnBadAlloc([&] { CurrentWin32().OutputDebugStringW(lpOutputString); });
}

void Sleep(DWORD dwMilliseconds) {
    OrOnBadAlloc([&] { CurrentWin32().Sleep(dwMilliseconds); });
}

UINT GetACP(void) {
    return CurrentWin32().GetACP();
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    return OrOnBadAlloc(0, [&] {
        return CurrentWin32().WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                                  lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                                  lpUsedDefaultChar);
    });
}

int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    return OrOnBadAlloc(-1, [&] {
        return CurrentWin32().GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
    });
}

BOOL OpenClipboard(HWND hWndNewOwner) {
    return OrOnBadAlloc(FALSE, [&] { return CurrentWin32().OpenClipboard(hWndNewOwner); });
}

BOOL CloseClipboard(void) {
    return OrOnBadAlloc(FALSE, [&] { return CurrentWin32().CloseClipboard(); });
}

BOOL EmptyClipboard(void) {
    return OrOnBadAlloc(FALSE, [&] { return CurrentWin32().EmptyClipboard(); });
}

HANDLE GetClipboardData(UINT uFormat) {
    return OrOnBadAlloc(NULL, [&] { return CurrentWin32().GetClipboardData(uFormat); });
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    return OrOnBadAlloc(NULL, [&] { return CurrentWin32().SetClipboardData(uFormat, hMem); });
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return OrOnBadAlloc(NULL, [&] { return CurrentWin32().GlobalAlloc(uFlags, dwBytes); });
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    return OrOnBadAlloc(NULL, [&] { return CurrentWin32().GlobalReAlloc(hMem, dwBytes, uFlags); });
}

LPVOID GlobalLock(HGLOBAL hMem) {
    return OrOnBadAlloc(NULL, [&] { return CurrentWin32().GlobalLock(hMem); });
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    return OrOnBadAlloc(FALSE, [&] { return CurrentWin32().GlobalUnlock(hMem); });
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    return OrOnBadAlloc(0, [&] { return CurrentWin32().GlobalSize(hMem); });
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    return OrOnBadAlloc(hMem, [&] { return CurrentWin32().GlobalFree(hMem); });
}
