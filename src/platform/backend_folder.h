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
//   .lock           taken while a run has the clipboard open.
// Names that start with a dot are the backend's own, never formats.
#pragma once

#include "platform/backend.h"

#include <string>
#include <vector>

namespace tobrin {

class FolderBackend : public PlatformBackend {
  public:
    // The desktop in folder path, which is created when missing.
    explicit FolderBackend(std::string path);
    ~FolderBackend() override;

    // Whether the folder exists (or could be made) and can be used.
    bool Usable() const { return m_bUsable; }
    const std::string& Path() const { return m_path; }

    SHORT KeyState(int nVirtKey) override;
    int ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) override;
    BOOL OpenClipboard(HWND hWndNewOwner) override;
    BOOL CloseClipboard() override;
    BOOL EmptyClipboard() override;
    HANDLE GetClipboardData(UINT uFormat) override;

  private:
    // The formats the clipboard folder holds now, as format numbers.
    std::vector<UINT> ListFormats();
    // Reads the file of uFormat into a clipboard block, or null.
    HGLOBAL LoadFormat(UINT uFormat);
    // Writes the formats in memory into a fresh folder and swaps it in.
    bool Publish();
    // Removes what an interrupted run may have left behind.
    void RemoveLeftovers();

    std::string m_path;
    bool m_bUsable = false;
    int m_lockFd = -1;
    // Formats present in the clipboard folder when it was opened, until the
    // clipboard is emptied; blocks are read from their files on request.
    std::vector<UINT> m_onDisk;
};

// The clipboard format number for a file name, and the name for a number.
// Names that are no standard format get numbers from 0xC000 on, as
// registered formats do on Windows.
UINT FolderFormatForName(const std::string& name);
std::string FolderNameForFormat(UINT uFormat);

// The folder desktop's folder: TOBRIN_DESKTOP when set and not empty, else
// $XDG_STATE_HOME/tobrin/desktop, else ~/.local/state/tobrin/desktop.
std::string DefaultDesktopFolder();

} // namespace tobrin
