// The folder desktop: a clipboard kept as files, Scroll Lock as a word in a
// file, message boxes on standard output.
//
// In the desktop's folder:
//   clipboard/      one file per format, named by the format (CF_TEXT,
//                   CF_UNICODETEXT, CF_BITMAP, "HTML Format", ...). Text
//                   files hold the text without its terminator: CF_TEXT in
//                   Windows-1252, CF_UNICODETEXT in UTF-16LE without a
//                   byte-order mark.
//   scroll-lock     the words "held" and/or "toggled"; missing means neither.
//   .lock           taken while a run has the clipboard open, and while it
//                   lists the formats.
// Names that start with a dot are the desktop's own, never formats.
//
// Only regular files count: a link, FIFO or device under one of these names
// is read as missing, so that nothing can make a run wait or read elsewhere.
// The desktop folder is opened once and everything in it is reached from
// there, never through a symbolic link.
#pragma once

#include "emulation/desktop.h"

#include <string>
#include <vector>

namespace tobrin {

class FolderDesktop : public Desktop {
  public:
    // The desktop in folder path, which is created (mode 0700) when missing.
    // The folder, and its clipboard folder when there is one, must be
    // folders of this user that nobody else can write to, and not symbolic
    // links: else the desktop is not usable and Problem() says why.
    explicit FolderDesktop(std::string path);
    ~FolderDesktop() override;

    // Whether the folder exists (or could be made) and can be used.
    bool Usable() const { return m_bUsable; }
    const std::string& Path() const { return m_path; }
    // Why the folder cannot be used, as the end of a sentence about it ("it
    // is a symbolic link"); empty when it is usable.
    const std::string& Problem() const { return m_problem; }

    SHORT KeyState(int nVirtKey) override;
    int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    // Lists the formats under the lock, waiting a moment for a run that has
    // the clipboard open, so that a run never sees the clipboard of another
    // that is half-way through replacing it: the old content, or the other
    // run's whole result. When that run keeps the lock longer, the folder in
    // place is listed.
    int OfferedFormat(const UINT* paFormatPriorityList, int cFormats) override;
    // Takes the lock (another run holding it fails the open), and offers the
    // regular files of the clipboard folder lazily.
    bool ReadClipboard(Win32Emulation& win) override;
    // Reads the file of uFormat straight into a clipboard block.
    HGLOBAL LoadFormat(Win32Emulation& win, UINT uFormat, bool* pbMissing) override;
    // Writes the formats into a fresh folder and swaps it in.
    bool WriteClipboard(Win32Emulation& win) override;
    // Releases the lock.
    void ReleaseClipboard() override;

  private:
    // Takes the lock, waiting up to dwWaitMs for a run that holds it, then
    // removes what an interrupted run left behind. False when the lock
    // cannot be had; ReleaseClipboard lets it go.
    bool TakeLock(DWORD dwWaitMs);
    // Removes what an interrupted run may have left behind.
    void RemoveLeftovers();

    std::string m_path;
    std::string m_problem;
    bool m_bUsable = false;
    // The desktop folder, opened once.
    int m_dirFd = -1;
    int m_lockFd = -1;
    // The clipboard folder while the clipboard is open (-1 when there is
    // none), and the permissions it had, which its successor gets.
    int m_clipFd = -1;
    unsigned m_clipMode = 0700;
};

// The clipboard format number for a file name, and the name for a number.
// Names that are no standard format get numbers from 0xC000 on, as
// registered formats do on Windows.
UINT FolderFormatForName(const std::string& name);
std::string FolderNameForFormat(UINT uFormat);

// The folder desktop's folder: TOBRIN_DESKTOP when set and not empty, else
// tobrin/desktop in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state, as XdgBaseFolder finds it). Empty when no home folder is
// known.
std::string DefaultDesktopFolder();

} // namespace tobrin
