// The Windows API of platform.h on builds other than Windows.
//
// Every platform call goes to the current emulation (forward.cpp), which
// serves it over its desktop (desktop.h): the keyboard, boxes, the debugger
// channel, pauses and the code page are the desktop's; the clipboard's state
// (open or not, changed or not, its formats and the blocks it owns) and
// movable global memory (blocks, their sizes and lock counts) are kept here,
// the same for every desktop. The clipboard's content is the desktop's: it
// is read as the clipboard opens and written as it closes having changed.
#pragma once

#if defined(_WIN32)
#error "win32_emulation.h is for builds other than Windows; there the system serves platform.h."
#endif

#include "platform/platform.h"

#include <map>
#include <string>
#include <vector>

namespace tobrin {

class Desktop;

class Win32Emulation {
  public:
    // The emulation over desktop, which must outlive it.
    explicit Win32Emulation(Desktop& desktop);
    virtual ~Win32Emulation();
    Win32Emulation(const Win32Emulation&) = delete;
    Win32Emulation& operator=(const Win32Emulation&) = delete;

    // The calls of platform.h, with its contract. They are virtual so that
    // the test desktop can record them and make any of them fail; a desktop
    // changes what they do only through Desktop.

    // The desktop services, which the desktop serves.
    virtual SHORT GetKeyState(int nVirtKey);
    virtual int MessageBoxW(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
    virtual void OutputDebugStringW(LPCWSTR lpOutputString);
    virtual void Sleep(DWORD dwMilliseconds);
    UINT GetACP();

    // The calls served here.
    virtual int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                    int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                    LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);
    // A block placed with SetClipboardData belongs to the clipboard from then
    // on and is freed when the clipboard is emptied, the format is replaced
    // or the clipboard is closed (its content is the desktop's then).
    virtual int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats);
    // Reads the desktop's clipboard (Desktop::ReadClipboard); FALSE when it
    // cannot be opened.
    virtual BOOL OpenClipboard(HWND hWndNewOwner);
    // Writes a changed clipboard to the desktop, and lets the desktop go.
    // FALSE when the desktop keeps what it held when the clipboard was
    // opened: it could not write the content, or the clipboard was emptied
    // and has been given nothing since. The program empties the clipboard
    // only to fill it, so such a clipboard is one it could not fill, and
    // committing it would lose the user's content for nothing.
    virtual BOOL CloseClipboard();
    virtual BOOL EmptyClipboard();
    virtual HANDLE GetClipboardData(UINT uFormat);
    virtual HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
    // A handle names a block that stays where it is; GlobalLock counts locks
    // and GlobalUnlock returns FALSE once the count is back to zero.
    virtual HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    virtual HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    virtual LPVOID GlobalLock(HGLOBAL hMem);
    virtual BOOL GlobalUnlock(HGLOBAL hMem);
    virtual SIZE_T GlobalSize(HGLOBAL hMem);
    virtual HGLOBAL GlobalFree(HGLOBAL hMem);

    // Whether the clipboard is open in this process.
    bool IsOpen() const { return m_bOpen; }
    // Blocks of global memory that are still allocated.
    long LiveGlobalBlocks() const { return m_liveGlobal; }

    // The procedures below make none of the overridable calls: what a
    // desktop does through them is no call of the program's.

    // The clipboard's formats, each with the block it owns: what a desktop
    // writes out, or what a test looks at.
    const std::map<UINT, HGLOBAL>& HeldFormats() const { return m_formats; }
    // Puts hMem on the clipboard as uFormat: the clipboard takes the block
    // over and frees the one it held for the format. False, the block
    // staying the caller's, when it cannot be held.
    bool HoldFormat(UINT uFormat, HGLOBAL hMem);
    // Puts a copy of the cb bytes at pData on the clipboard as uFormat, in a
    // block of its own; false when no block can be had.
    bool HoldCopy(UINT uFormat, const void* pData, SIZE_T cb);
    // The bytes of the block hMem; empty when it is none.
    std::string BlockBytes(HGLOBAL hMem) const;
    // Formats the desktop has and reads with Desktop::LoadFormat when they are
    // asked for, until the clipboard is emptied or closed.
    void OfferLazily(std::vector<UINT> formats);
    // The text placed on the clipboard: its CF_UNICODETEXT, else its CF_TEXT
    // read in the desktop's ANSI code page, up to the first NUL or the
    // block's end. False when neither format is there.
    bool PlacedText(std::u16string* pText);
    // The bytes of the CF_TEXT placed, up to the first NUL or the block's
    // end. False when there is none.
    bool PlacedAnsiText(std::string* pBytes);
    // Frees every block the clipboard owns and forgets its formats.
    void DiscardFormats();
    // Lets the block hMem, whose first cb bytes are what the open file fd
    // holds from its start and whose other bytes are zero, give its pages
    // back whenever no lock holds it: the program reads a clipboard's block
    // once, copies it, and leaves it, so that the text need not stay in
    // memory twice. The next GlobalLock reads the bytes again from the file;
    // it fails (and the block stays as it is) when the file has changed
    // since (another size or time of its last write, or it reads short), and
    // a file replaced or removed by its name is still read as it was. The emulation keeps
    // a descriptor of its own until the block is freed or reallocated. False,
    // the block staying resident as before, when that cannot be had.
    bool LetPagesGo(HGLOBAL hMem, int fd, SIZE_T cb);
    // Whether the block hMem has given its pages back and waits to be read
    // again from its file.
    bool PagesLetGo(HGLOBAL hMem) const;

  protected:
    // Ends an open, or a failed opening, without writing the clipboard out:
    // forgets the content, and the desktop lets go of its hold, keeping what
    // it held.
    void Release();

  private:
    // The block of uFormat: held, or read from the desktop now. Null with
    // *pbMissing when the clipboard has no such format.
    HGLOBAL HeldOrLoaded(UINT uFormat, bool* pbMissing);
    // Writes a changed clipboard to the desktop: the formats still only
    // there go along unchanged, all of them or the clipboard stays as it is
    // (one that has gone meanwhile is dropped).
    bool WriteOut();
    // Frees a block without asking the overridable calls.
    void FreeBlock(HGLOBAL hMem);
    // Reads the block hMem again from its file if it has let its pages go;
    // false when that cannot be done (the file has changed).
    bool ReadBack(HGLOBAL hMem) const;
    // Closes the file of a block let go, which keeps its pages from now on.
    void KeepPages(HGLOBAL hMem);

    // A block that may give its pages back, and where they are read again:
    // its file, the bytes it holds, and what the file was like (for telling
    // a change).
    struct FileBacking {
        int fd;
        SIZE_T cb;
        long long size, mtimeNs;
        bool bGone;
    };

    Desktop& m_desktop;
    bool m_bOpen = false;
    // Whether it has been emptied or given a format since it was opened.
    bool m_bChanged = false;
    // The clipboard's content: format -> block owned by the clipboard.
    std::map<UINT, HGLOBAL> m_formats;
    // Formats the desktop offered lazily.
    std::vector<UINT> m_lazy;
    long m_liveGlobal = 0;
    // The blocks that may give their pages back (LetPagesGo); mutable, as
    // reading a block again changes no contents.
    mutable std::map<HGLOBAL, FileBacking> m_backing;
};

// The emulation the platform calls go to. Never null: until one is set, an
// emulation over a plain Desktop serves them.
Win32Emulation& CurrentWin32();
// Makes pWin32 the current emulation (null restores the built-in one) and
// returns the previous one. The caller keeps ownership.
Win32Emulation* SetCurrentWin32(Win32Emulation* pWin32);

} // namespace tobrin
