// An in-memory desktop for tests: it answers every platform call the way the
// built-in desktop does, records each call, and can make any of them fail.
// Made, it serves the platform calls; gone, it gives them back to the
// emulation that served them before.
//
// Calls that can fail (opening, reading, emptying, setting and closing the
// clipboard, allocating, resizing and locking memory, converting text,
// showing a box) are numbered from 1 in the order they are made; FailCall(n)
// makes the nth fail once or, with bFromThenOn, every one from the nth on. A
// failing call returns what the Windows call returns on failure (null, 0 or
// FALSE) and changes nothing. Closing fails the way a desktop that cannot
// write the clipboard out does: the clipboard is closed all the same and
// keeps what it held when it was opened. Freeing memory never fails.
#pragma once

#include "emulation/desktop.h"
#include "emulation/win32_emulation.h"

#include <string>
#include <utility>
#include <vector>

namespace tobrin {

struct FakeBox {
    std::u16string text;
    std::u16string caption;
    UINT type;
    bool bClipboardOpen; // whether the clipboard was open while it showed
};

class FakeDesktop : public Desktop {
  public:
    FakeDesktop();
    ~FakeDesktop() override;

    // Scroll Lock as the keyboard reports it.
    void SetScrollLock(bool bHeld, bool bToggled);
    // The ANSI code page: 1252 (the default), 28591 or CP_UTF8.
    void SetAnsiCodePage(UINT uCodePage) { m_codePage = uCodePage; }

    // Makes call number n (counted from 1) fail; from then on with bFromThenOn.
    void FailCall(long n, bool bFromThenOn = false);
    // Every platform call that reached the desktop, by name, in order.
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The calls that can fail, in order: FailCall(n) aims at the nth.
    const std::vector<std::string>& FailableCalls() const { return m_failableCalls; }
    // Every box shown and every debug line written, in order.
    const std::vector<FakeBox>& Boxes() const { return m_boxes; }
    // Every box the program asked for, shown or failed.
    const std::vector<FakeBox>& BoxAttempts() const { return m_boxAttempts; }
    const std::vector<std::u16string>& DebugLines() const { return m_debug; }

    // The clipboard as a test sets it up and reads it back, bypassing the
    // platform calls (nothing is recorded and nothing fails).
    void PutFormat(UINT uFormat, const void* pData, SIZE_T cb);
    bool HasFormat(UINT uFormat) const { return m_win.HeldFormats().count(uFormat) != 0; }
    // The bytes of a format's block (empty when the format is missing).
    std::string FormatBytes(UINT uFormat) const;
    // The formats the clipboard holds, in ascending order.
    std::vector<UINT> Formats() const;
    // Formats in the order SetClipboardData placed them since the last open.
    const std::vector<UINT>& PlacedOrder() const { return m_placed; }
    bool IsOpen() const { return m_win.IsOpen(); }
    // How often OpenClipboard succeeded and CloseClipboard was called.
    int OpenCount() const { return m_opens; }
    int CloseCount() const { return m_closes; }
    // The flags of each successful GlobalAlloc, in order.
    const std::vector<UINT>& AllocFlags() const { return m_allocFlags; }
    // Sleeps asked for, in milliseconds (the fake never sleeps).
    const std::vector<DWORD>& Pauses() const { return m_pauses; }
    // Another process holds the clipboard: OpenClipboard fails while set.
    void SetClipboardBusy(bool bBusy) { m_bBusy = bBusy; }
    // Blocks of global memory that are still allocated.
    long LiveGlobalBlocks() const { return m_win.LiveGlobalBlocks(); }

    SHORT KeyState(int nVirtKey) override;
    int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    void WriteDebugLine(LPCWSTR lpOutputString) override;
    void Pause(DWORD dwMilliseconds) override;
    UINT AnsiCodePage() override { return m_codePage; }

  private:
    // The emulation with the fake's records and failures in front of its
    // calls.
    class FaultyWin32 : public Win32Emulation {
      public:
        explicit FaultyWin32(FakeDesktop& fake) : Win32Emulation(fake), m_fake(fake) {}

        int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                                LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                                LPBOOL lpUsedDefaultChar) override;
        int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) override;
        BOOL OpenClipboard(HWND hWndNewOwner) override;
        BOOL CloseClipboard() override;
        BOOL EmptyClipboard() override;
        HANDLE GetClipboardData(UINT uFormat) override;
        HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) override;
        HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) override;
        HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) override;
        LPVOID GlobalLock(HGLOBAL hMem) override;
        BOOL GlobalUnlock(HGLOBAL hMem) override;
        HGLOBAL GlobalFree(HGLOBAL hMem) override;

      private:
        FakeDesktop& m_fake;
    };

    // Records a call that can fail and tells whether it must fail.
    bool Fails(const char* pszName);

    SHORT m_scrollLock = 0;
    UINT m_codePage = 1252;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_failableCalls;
    long m_failAt = 0;
    bool m_bFailFromThenOn = false;
    std::vector<FakeBox> m_boxes;
    std::vector<FakeBox> m_boxAttempts;
    // The clipboard's content when it was opened, for a failing close.
    std::vector<std::pair<UINT, std::string>> m_atOpen;
    std::vector<std::u16string> m_debug;
    std::vector<UINT> m_placed;
    std::vector<DWORD> m_pauses;
    std::vector<UINT> m_allocFlags;
    int m_opens = 0;
    int m_closes = 0;
    bool m_bBusy = false;
    FaultyWin32 m_win;
    Win32Emulation* m_pPrevious = nullptr;
};

} // namespace tobrin
