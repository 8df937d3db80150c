// What a desktop serves the Win32 emulation, on builds other than Windows.
//
// The emulation (win32_emulation.h) serves every platform call, and keeps the
// clipboard's state, its blocks and movable memory itself; it asks its
// desktop only for what differs from one desktop to the next. This class is
// a complete desktop of its own, the one that serves the platform calls until
// another is started (tobrin-filter runs on it): keys up, boxes and debug
// lines on standard error, and no clipboard: it holds nothing and cannot be
// opened. The desktops of a session are in desktops/; the test desktop,
// whose clipboard is kept in memory, in testing/.
#pragma once

#if defined(_WIN32)
#error "desktop.h is for builds other than Windows; there the system serves platform.h."
#endif

#include "platform/platform.h"

#include <string>

namespace tobrin {

class Win32Emulation;

// A box as a terminal shows it (UTF-8): "[caption] icon", the text with every
// line break as LF and a line end at its end, then an empty line.
std::string BoxAsLines(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

class Desktop {
  public:
    Desktop() = default;
    virtual ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The GetKeyState word of a key (KEY_STATE_DOWN held down, KEY_STATE_TOGGLED on).
    virtual SHORT KeyState(int nVirtKey);
    // A modal box; returns the button pressed (IDOK), 0 when it cannot be
    // shown. Here: BoxAsLines on standard error.
    virtual int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
    // One write to the debugger channel; here on standard error, every line
    // break as LF.
    virtual void WriteDebugLine(LPCWSTR lpOutputString);
    virtual void Pause(DWORD dwMilliseconds);
    // The ANSI code page GetACP names: 1252 here.
    virtual UINT AnsiCodePage();

    // The clipboard is the desktop's; the emulation holds its content only
    // while it is open: it asks ReadClipboard as the clipboard opens,
    // WriteClipboard as it closes having changed, and ends every close and
    // every failed open with ReleaseClipboard. Here the clipboard holds
    // nothing, and opening it fails.

    // While the clipboard is closed: the first format of the priority list
    // that it offers, -1 when it offers none of them, 0 when it holds nothing
    // (GetPriorityClipboardFormat's answer).
    virtual int OfferedFormat(const UINT* paFormatPriorityList, int cFormats);
    // Reads the clipboard into win as it opens: formats held at once
    // (Win32Emulation::HoldCopy), or named to be read on request
    // (Win32Emulation::OfferLazily). False when it cannot be opened.
    virtual bool ReadClipboard(Win32Emulation& win);
    // The block of a format named with OfferLazily, read from the desktop on
    // its first request and before a changed clipboard is written. Null when
    // it cannot be had, with *pbMissing telling whether the format has gone
    // meanwhile (a changed clipboard is then written without it).
    virtual HGLOBAL LoadFormat(Win32Emulation& win, UINT uFormat, bool* pbMissing);
    // Writes the content of the clipboard, which has changed since it was
    // opened, to the desktop (win.HeldFormats(), never none: a clipboard
    // emptied and given nothing since is not written). False leaves the
    // desktop's clipboard as it was.
    virtual bool WriteClipboard(Win32Emulation& win);
    // Lets go of what the desktop held while the clipboard was open.
    virtual void ReleaseClipboard();

    // The run is over (called once, before the desktop is stopped): says
    // what the desktop still owes the user. Here: nothing.
    virtual void EndRun();
};

} // namespace tobrin
