// The desktop behind the platform layer, on builds other than Windows.
//
// Every desktop service of platform.h (keyboard, message boxes, debugger
// channel, code page, clipboard, memory) forwards to the current backend
// (forward.cpp). The base class is a complete, usable desktop of its own:
// keys up, boxes and debug lines on standard error, an in-process clipboard
// that holds nothing until something is placed on it, and movable memory
// from the heap. Backends override what they serve differently: the folder
// desktop, X11 and Wayland (desktops/) and the test fake (testing/fake.h).
#pragma once

#if defined(_WIN32)
#error "win32_emulation.h is for builds other than Windows; there the system serves platform.h."
#endif

#include "platform/platform.h"

#include <map>
#include <string>

namespace tobrin {

class PlatformBackend {
  public:
    PlatformBackend() = default;
    virtual ~PlatformBackend();
    PlatformBackend(const PlatformBackend&) = delete;
    PlatformBackend& operator=(const PlatformBackend&) = delete;

    // Keyboard: the GetKeyState word (0x8000 held down, 0x0001 toggled on).
    virtual SHORT KeyState(int nVirtKey);
    // A modal box; returns the button pressed (IDOK), 0 when it cannot be shown.
    virtual int ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
    // One write to the debugger channel.
    virtual void DebugString(LPCWSTR lpOutputString);
    virtual void Pause(DWORD dwMilliseconds);

    // The ANSI code page (GetACP): 1252 in the base class.
    virtual UINT AnsiCodePage();
    // UTF-16 to 8-bit conversion; the base class converts as platform.h says.
    virtual int ConvertToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                   int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                   LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);

    // Clipboard, with the Windows contract of the calls of the same names.
    // The base class keeps the formats in memory (m_formats): a block placed
    // with SetClipboardData belongs to the clipboard from then on and is freed
    // when the clipboard is emptied or the format is replaced.
    virtual int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats);
    virtual BOOL OpenClipboard(HWND hWndNewOwner);
    virtual BOOL CloseClipboard();
    virtual BOOL EmptyClipboard();
    virtual HANDLE GetClipboardData(UINT uFormat);
    virtual HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);

    // Movable global memory: a handle names a block that stays where it is;
    // GlobalLock counts locks and GlobalUnlock returns FALSE once the count is
    // back to zero, as on Windows.
    virtual HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    virtual HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    virtual LPVOID GlobalLock(HGLOBAL hMem);
    virtual BOOL GlobalUnlock(HGLOBAL hMem);
    virtual SIZE_T GlobalSize(HGLOBAL hMem);
    virtual HGLOBAL GlobalFree(HGLOBAL hMem);

    // Blocks of global memory that are still allocated.
    long LiveGlobalBlocks() const { return m_liveGlobal; }

  protected:
    // Whether the clipboard is open in this process.
    bool m_bOpen = false;
    // Whether it has been emptied or given a format since it was opened;
    // a backend that opens the clipboard itself clears it.
    bool m_bChanged = false;
    // The text placed on the clipboard: its CF_UNICODETEXT, else its CF_TEXT
    // read as Windows-1252, up to the first NUL or the block's end. False
    // when neither format is there.
    bool PlacedText(std::u16string* pText);
    // Puts text on the clipboard as its CF_UNICODETEXT, as a desktop that
    // read it from elsewhere offers it; false when no block can be had.
    bool HoldUnicodeText(const std::u16string& text);
    // The clipboard's content: format -> block owned by the clipboard.
    std::map<UINT, HGLOBAL> m_formats;
    // Frees every block the clipboard owns and forgets the formats.
    void DiscardFormats();

  private:
    long m_liveGlobal = 0;
};

// The backend the platform calls go to. Never null: until a backend is set,
// a base PlatformBackend serves them.
PlatformBackend& CurrentBackend();
// Makes pBackend the current backend (null restores the built-in one) and
// returns the previous one. The caller keeps ownership.
PlatformBackend* SetPlatformBackend(PlatformBackend* pBackend);

} // namespace tobrin
