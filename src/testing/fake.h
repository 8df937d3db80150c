// An in-memory desktop for tests: it answers every platform call the way the
// built-in desktop does, with a clipboard of its own kept in memory (read as
// the clipboard opens, written as it closes changed, as every desktop's
// is), records each call, and can make any of them fail. Made, it serves the
// platform calls; gone, it gives them back to the emulation that served them
// before.
//
// The records and the failures are the emulation's (FaultyWin32), which
// serves them as well over any other desktop.
#pragma once

#include "emulation/desktop.h"
#include "emulation/win32_emulation.h"

#include <map>
#include <string>
#include <vector>

namespace tobrin {

struct FakeBox {
    std::u16string text;
    std::u16string caption;
    UINT type;
    bool bClipboardOpen; // whether the clipboard was open while it showed
};

// The emulation over a desktop, with records of the calls in front of it
// and failures on demand.
//
// Calls that can fail (opening, reading, emptying, setting and closing the
// clipboard, allocating, resizing and locking memory, converting text,
// showing a box) are numbered from 1 in the order they are made; FailCall(n)
// makes the nth fail once, every one from the nth on, or the nth and every
// later one of its name. A failing call returns what the Windows call
// returns on failure (null, 0 or FALSE) and changes nothing. Closing fails
// the way a desktop that cannot write the clipboard out does: the clipboard
// is closed all the same, and the desktop keeps what it held when it was
// opened. Freeing memory never fails. What the desktop does to read and
// write the clipboard counts only through the calls it makes here.
class FaultyWin32 : public Win32Emulation {
  public:
    explicit FaultyWin32(Desktop& desktop) : Win32Emulation(desktop) {}

    // Makes call number n (counted from 1) fail; from then on with bFromThenOn.
    void FailCall(long n, bool bFromThenOn = false);
    // Makes call number n fail, and every later call of the same name: a
    // desktop that keeps refusing one thing and does all else.
    void FailCallsLike(long n);
    // Every platform call, by name, in order.
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The calls that can fail, in order: FailCall(n) aims at the nth.
    const std::vector<std::string>& FailableCalls() const { return m_failableCalls; }
    // Every box the program asked for, shown or failed.
    const std::vector<FakeBox>& BoxAttempts() const { return m_boxAttempts; }
    // Formats in the order SetClipboardData placed them since the last open.
    const std::vector<UINT>& PlacedOrder() const { return m_placed; }
    // How often OpenClipboard succeeded and CloseClipboard was called.
    int OpenCount() const { return m_opens; }
    int CloseCount() const { return m_closes; }
    // The flags of each successful GlobalAlloc, in order.
    const std::vector<UINT>& AllocFlags() const { return m_allocFlags; }

    SHORT GetKeyState(int nVirtKey) override;
    int MessageBoxW(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    void OutputDebugStringW(LPCWSTR lpOutputString) override;
    void Sleep(DWORD dwMilliseconds) override;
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

    // A call that can fail: its name, and the value it returns failing.
    template <typename Result> struct FailableCall {
        const char* pszName;
        Result failed;
    };

  private:
    enum class Failing { Once, FromThenOn, ItsNameFromThenOn };

    // Records a call that can fail and tells whether it must fail.
    bool Fails(const char* pszName);
    // call.failed when the call must fail, else what serve() returns.
    template <typename Result, typename Serve>
    Result Attempt(const FailableCall<Result>& call, Serve serve) {
        return Fails(call.pszName) ? call.failed : serve();
    }

    std::vector<std::string> m_calls;
    std::vector<std::string> m_failableCalls;
    long m_failAt = 0;
    Failing m_failing = Failing::Once;
    std::vector<FakeBox> m_boxAttempts;
    std::vector<UINT> m_placed;
    std::vector<UINT> m_allocFlags;
    int m_opens = 0;
    int m_closes = 0;
};

class FakeDesktop : public Desktop {
  public:
    FakeDesktop();
    ~FakeDesktop() override;

    // Scroll Lock as the keyboard reports it.
    void SetScrollLock(bool bHeld, bool bToggled);
    // The ANSI code page: 1252 (the default), 28591 or CP_UTF8.
    void SetAnsiCodePage(UINT uCodePage) { m_codePage = uCodePage; }

    // The emulation that serves the platform calls over this desktop.
    FaultyWin32& Win32() { return m_win; }
    // Its records and failures (FaultyWin32).
    void FailCall(long n, bool bFromThenOn = false) { m_win.FailCall(n, bFromThenOn); }
    void FailCallsLike(long n) { m_win.FailCallsLike(n); }
    const std::vector<std::string>& Calls() const { return m_win.Calls(); }
    const std::vector<std::string>& FailableCalls() const { return m_win.FailableCalls(); }
    const std::vector<FakeBox>& BoxAttempts() const { return m_win.BoxAttempts(); }
    const std::vector<UINT>& PlacedOrder() const { return m_win.PlacedOrder(); }
    int OpenCount() const { return m_win.OpenCount(); }
    int CloseCount() const { return m_win.CloseCount(); }
    const std::vector<UINT>& AllocFlags() const { return m_win.AllocFlags(); }
    bool IsOpen() const { return m_win.IsOpen(); }
    // Blocks of global memory that are still allocated.
    long LiveGlobalBlocks() const { return m_win.LiveGlobalBlocks(); }

    // Every box shown and every debug line written, in order.
    const std::vector<FakeBox>& Boxes() const { return m_boxes; }
    const std::vector<std::u16string>& DebugLines() const { return m_debug; }
    // Sleeps asked for, in milliseconds (the fake never sleeps).
    const std::vector<DWORD>& Pauses() const { return m_pauses; }

    // The desktop's clipboard as a test sets it up and reads it back,
    // bypassing the platform calls (nothing is recorded and nothing fails):
    // what a run reads as it opens the clipboard, and what it wrote when it
    // last closed it changed.
    void PutFormat(UINT uFormat, const void* pData, SIZE_T cb);
    bool HasFormat(UINT uFormat) const { return m_clipboard.count(uFormat) != 0; }
    // The bytes of a format's block (empty when the format is missing).
    std::string FormatBytes(UINT uFormat) const;
    // The formats the clipboard holds, in ascending order.
    std::vector<UINT> Formats() const;
    // Another process holds the clipboard: OpenClipboard fails while set.
    void SetClipboardBusy(bool bBusy) { m_bBusy = bBusy; }

    SHORT KeyState(int nVirtKey) override;
    int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    void WriteDebugLine(LPCWSTR lpOutputString) override;
    void Pause(DWORD dwMilliseconds) override;
    UINT AnsiCodePage() override { return m_codePage; }
    // The clipboard kept in memory: each format offered, read as a copy of
    // its bytes (opening fails while the clipboard is busy), and replaced
    // whole as it is written.
    int OfferedFormat(const UINT* paFormatPriorityList, int cFormats) override;
    bool ReadClipboard(Win32Emulation& win) override;
    bool WriteClipboard(Win32Emulation& win) override;

  private:
    // Each format's block, as bytes.
    std::map<UINT, std::string> m_clipboard;
    SHORT m_scrollLock = 0;
    UINT m_codePage = 1252;
    std::vector<FakeBox> m_boxes;
    std::vector<std::u16string> m_debug;
    std::vector<DWORD> m_pauses;
    bool m_bBusy = false;
    FaultyWin32 m_win;
    Win32Emulation* m_pPrevious = nullptr;
};

} // namespace tobrin
