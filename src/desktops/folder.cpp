// The folder desktop.

#include "desktops/folder.h"

#include "system/clock.h"
#include "system/files.h"
#include "platform/settings_file.h"
#include "text/scan.h"
#include "text/utf.h"
#include "emulation/win32_emulation.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

const char kClipboardDir[] = "clipboard";
const char kScrollLockFile[] = "scroll-lock";
const char kLockFile[] = ".lock";
// Folders being written, or the previous content after a swap.
const char kStagingPrefix[] = ".clipboard-";
// The previous content, moved aside by a swap made of two renames.
const char kOldPrefix[] = ".clipboard-old-";
// How long a listing of the formats waits for a run that has the clipboard
// open (as long as the program's attempts to open it take), and the pause
// between two tries of the lock.
constexpr DWORD kListingWaitMs = 500;
constexpr DWORD kLockPollMs = 2;
// Room for a staging name: the longer prefix, six letters, the terminator.
constexpr size_t kStagingNameCb = sizeof kOldPrefix + 6;

struct StandardFormat {
    UINT uFormat;
    const char* pszName;
};

const StandardFormat kStandardFormats[] = {
    {1, "CF_TEXT"},         {2, "CF_BITMAP"},       {3, "CF_METAFILEPICT"}, {4, "CF_SYLK"},
    {5, "CF_DIF"},          {6, "CF_TIFF"},         {7, "CF_OEMTEXT"},      {8, "CF_DIB"},
    {9, "CF_PALETTE"},      {10, "CF_PENDATA"},     {11, "CF_RIFF"},        {12, "CF_WAVE"},
    {13, "CF_UNICODETEXT"}, {14, "CF_ENHMETAFILE"}, {15, "CF_HDROP"},       {16, "CF_LOCALE"},
    {17, "CF_DIBV5"},
};

// Names of the formats met in this process that are no standard format.
std::map<std::string, UINT>& RegisteredFormats() {
    static std::map<std::string, UINT> s_formats;
    return s_formats;
}

// The formats the clipboard folder clipFd holds, as format numbers: its
// regular files whose names do not start with a dot.
std::vector<UINT> ListFormats(int clipFd) {
    std::vector<UINT> formats;
    if (clipFd < 0)
        return formats;
    std::vector<std::string> names = FolderEntries(clipFd);
    // Directory order is arbitrary; formats get their numbers in name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st;
        if (name[0] != '.' && fstatat(clipFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            formats.push_back(FolderFormatForName(name));
    }
    return formats;
}

// The formats of the clipboard folder in place in the desktop folder dirFd,
// read without the lock. A folder in place is never changed, only swapped
// for a whole new one and then emptied, so a reading of a folder that is
// still in place once it has been read is whole; one that was swapped out
// meanwhile is read again. Empty when there is no clipboard folder.
std::vector<UINT> ListFormatsInPlace(int dirFd) {
    std::vector<UINT> formats;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const char* pszProblem = nullptr;
        UniqueFd clipFd(OpenFolderAt(dirFd, kClipboardDir, nullptr, &pszProblem));
        if (clipFd.Get() < 0)
            break;
        formats = ListFormats(clipFd.Get());
        struct stat stRead, stInPlace;
        if (fstat(clipFd.Get(), &stRead) == 0 &&
            fstatat(dirFd, kClipboardDir, &stInPlace, AT_SYMLINK_NOFOLLOW) == 0 &&
            stRead.st_dev == stInPlace.st_dev && stRead.st_ino == stInPlace.st_ino)
            return formats;
        formats.clear();
    }
    return formats;
}

// The bytes of the cb at p that a CF_TEXT file holds: the text without its
// terminator.
size_t AnsiTextBytes(const char* p, size_t cb) {
    return BytesBeforeNul(p, cb);
}

// The same for CF_UNICODETEXT: whole units, up to the terminator. A block's
// contents are aligned for any type, and they are looked at from their start
// in stretches of whole units.
size_t WideTextBytes(const char* p, size_t cb) {
    return 2 * UnitsBeforeNul(reinterpret_cast<const WCHAR*>(p), cb / 2);
}

// A staging folder of a swap: whatever its name holds when the swap is over
// (the previous content, or a folder that was never swapped in) is removed.
struct Staging {
    explicit Staging(int dirFdIn) : dirFd(dirFdIn) {}
    ~Staging() {
        if (fd >= 0)
            close(fd);
        if (szName[0])
            RemoveTreeAt(dirFd, szName);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    int dirFd;
    int fd = -1;
    char szName[kStagingNameCb] = "";
};

} // namespace

UINT FolderFormatForName(const std::string& name) {
    for (const StandardFormat& f : kStandardFormats) {
        if (name == f.pszName)
            return f.uFormat;
    }
    auto& registered = RegisteredFormats();
    auto it = registered.find(name);
    if (it != registered.end())
        return it->second;
    UINT uFormat = 0xC000 + static_cast<UINT>(registered.size());
    registered.emplace(name, uFormat);
    return uFormat;
}

std::string FolderNameForFormat(UINT uFormat) {
    for (const StandardFormat& f : kStandardFormats) {
        if (uFormat == f.uFormat)
            return f.pszName;
    }
    for (const auto& entry : RegisteredFormats()) {
        if (entry.second == uFormat)
            return entry.first;
    }
    return "CF_" + std::to_string(uFormat);
}

std::string DefaultDesktopFolder() {
    const char* pszDesktop = std::getenv("TOBRIN_DESKTOP");
    if (pszDesktop && *pszDesktop)
        return pszDesktop;
    std::string state = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/tobrin/desktop";
}

FolderDesktop::FolderDesktop(std::string path) : m_path(std::move(path)) {
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
    if (m_path.empty()) {
        m_problem = "no folder is named";
        return;
    }
    if (!MakeFolders(m_path)) {
        m_problem = std::string("it cannot be created (") + std::strerror(errno) + ")";
        return;
    }
    // Links in the folders above are the user's own affair; the desktop
    // folder itself and what is in it are checked.
    const char* pszProblem = nullptr;
    unsigned mode = 0;
    m_dirFd = OpenFolderAt(AT_FDCWD, m_path.c_str(), &mode, &pszProblem);
    if (m_dirFd < 0) {
        m_problem = std::string("it ") + (pszProblem ? pszProblem : "is missing");
        return;
    }
    int clipFd = OpenFolderAt(m_dirFd, kClipboardDir, &mode, &pszProblem);
    if (clipFd >= 0)
        close(clipFd);
    if (pszProblem) {
        m_problem = std::string("its clipboard folder ") + pszProblem;
        return;
    }
    struct stat st;
    if (fstatat(m_dirFd, kLockFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        m_problem = std::string("its ") + kLockFile + " is not a regular file";
        return;
    }
    m_bUsable = true;
}

FolderDesktop::~FolderDesktop() {
    if (m_clipFd >= 0)
        close(m_clipFd);
    if (m_lockFd >= 0)
        close(m_lockFd);
    if (m_dirFd >= 0)
        close(m_dirFd);
}

SHORT FolderDesktop::KeyState(int nVirtKey) {
    if (nVirtKey != VK_SCROLL || !m_bUsable)
        return 0;
    struct stat st;
    UniqueFd fd(OpenRegularAt(m_dirFd, kScrollLockFile, &st));
    if (fd.Get() < 0)
        return 0;
    // The words are picked out as the file is read: "held" and "toggled"
    // count, anything longer than the longer of them does not.
    unsigned state = 0;
    char szWord[8];
    size_t cchWord = 0;
    auto endWord = [&]() {
        if (cchWord == 4 && std::memcmp(szWord, "held", 4) == 0)
            state |= KEY_STATE_DOWN;
        else if (cchWord == 7 && std::memcmp(szWord, "toggled", 7) == 0)
            state |= KEY_STATE_TOGGLED;
        cchWord = 0;
    };
    char buf[4096];
    for (;;) {
        ssize_t got = ReadFully(fd.Get(), buf, sizeof buf);
        if (got < 0)
            return 0;
        for (ssize_t i = 0; i < got; ++i) {
            const char ch = buf[i];
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f')
                endWord();
            else if (cchWord < sizeof szWord)
                szWord[cchWord++] = ch;
        }
        if (static_cast<size_t>(got) < sizeof buf)
            break;
    }
    endWord();
    return static_cast<SHORT>(static_cast<WORD>(state));
}

int FolderDesktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    std::string out = BoxAsLines(lpText, lpCaption, uType);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return IDOK;
}

int FolderDesktop::OfferedFormat(const UINT* paFormatPriorityList, int cFormats) {
    if (!m_bUsable)
        return 0;
    std::vector<UINT> formats;
    if (TakeLock(kListingWaitMs)) {
        // Read under the lock, as the clipboard is read when it opens: a run
        // that is putting the previous content away holds it, and a folder
        // opened before that run's swap would be read as it is emptied.
        struct Unlock {
            FolderDesktop* pDesktop;
            ~Unlock() { pDesktop->ReleaseClipboard(); }
        } unlock{this};
        const char* pszProblem = nullptr;
        UniqueFd clipFd(OpenFolderAt(m_dirFd, kClipboardDir, nullptr, &pszProblem));
        formats = ListFormats(clipFd.Get());
    } else {
        // The run that holds the lock takes long (over a large text), or
        // the lock cannot be had at all: the clipboard offers what it holds
        // now.
        formats = ListFormatsInPlace(m_dirFd);
    }
    if (formats.empty())
        return 0;
    for (int i = 0; i < cFormats; ++i) {
        for (UINT uFormat : formats) {
            if (uFormat == paFormatPriorityList[i])
                return static_cast<int>(uFormat);
        }
    }
    return -1;
}

void FolderDesktop::RemoveLeftovers() {
    std::vector<std::string> stale;
    for (std::string& name : FolderEntries(m_dirFd)) {
        if (name.compare(0, sizeof kStagingPrefix - 1, kStagingPrefix) == 0)
            stale.push_back(std::move(name));
    }
    // A run that died between the two renames of the swap without an atomic
    // exchange left the clipboard under its old-content name: put it back.
    struct stat st;
    if (fstatat(m_dirFd, kClipboardDir, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        for (const std::string& name : stale) {
            if (name.compare(0, sizeof kOldPrefix - 1, kOldPrefix) == 0 &&
                fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode) && renameat(m_dirFd, name.c_str(), m_dirFd, kClipboardDir) == 0)
                break;
        }
    }
    for (const std::string& name : stale)
        RemoveTreeAt(m_dirFd, name.c_str());
}

void FolderDesktop::ReleaseClipboard() {
    if (m_clipFd >= 0)
        close(m_clipFd);
    m_clipFd = -1;
    if (m_lockFd >= 0)
        close(m_lockFd);
    m_lockFd = -1;
}

bool FolderDesktop::TakeLock(DWORD dwWaitMs) {
    int fd = openat(m_dirFd, kLockFile,
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // flock has no time limit of its own: the lock is tried again after
    // short pauses until the time is up.
    const long long deadline = MonotonicMs() + dwWaitMs;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || MonotonicMs() >= deadline) {
            close(fd);
            return false;
        }
        Pause(kLockPollMs);
    }
    m_lockFd = fd;
    try {
        // A run that died while publishing left its folders; nobody else can
        // be writing them while we hold the lock.
        RemoveLeftovers();
    } catch (...) {
        ReleaseClipboard();
        throw;
    }
    return true;
}

bool FolderDesktop::ReadClipboard(Win32Emulation& win) {
    // Another run has the clipboard open: fail as Windows does, and let the
    // caller decide whether to try again.
    if (!m_bUsable || !TakeLock(0))
        return false;
    try {
        const char* pszProblem = nullptr;
        m_clipMode = 0700;
        m_clipFd = OpenFolderAt(m_dirFd, kClipboardDir, &m_clipMode, &pszProblem);
        if (pszProblem)
            return false;
        win.OfferLazily(ListFormats(m_clipFd));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

HGLOBAL FolderDesktop::LoadFormat(Win32Emulation& win, UINT uFormat, bool* pbMissing) {
    *pbMissing = true;
    if (m_clipFd < 0)
        return NULL;
    struct stat st;
    UniqueFd fd(OpenRegularAt(m_clipFd, FolderNameForFormat(uFormat).c_str(), &st));
    if (fd.Get() < 0)
        return NULL;
    *pbMissing = false;
    // One block of the file's size and room for a text's terminator; a
    // UTF-16 file of odd length ends before its last byte.
    const SIZE_T cbTerminator = uFormat == CF_UNICODETEXT ? 2 : uFormat == CF_TEXT ? 1 : 0;
    if (static_cast<uintmax_t>(st.st_size) > SIZE_MAX / 2)
        return NULL;
    SIZE_T cbData = static_cast<SIZE_T>(st.st_size);
    if (uFormat == CF_UNICODETEXT)
        cbData &= ~static_cast<SIZE_T>(1);
    HGLOBAL hMem = win.GlobalAlloc(GMEM_MOVEABLE, cbData + cbTerminator);
    char* p = hMem ? static_cast<char*>(win.GlobalLock(hMem)) : nullptr;
    if (!p) {
        if (hMem)
            win.GlobalFree(hMem);
        return NULL;
    }
    ssize_t got = ReadFully(fd.Get(), p, cbData);
    if (got < 0) {
        win.GlobalUnlock(hMem);
        win.GlobalFree(hMem);
        return NULL;
    }
    // A file that shrank since it was measured gives what it still holds.
    SIZE_T cbGot = static_cast<SIZE_T>(got);
    if (uFormat == CF_UNICODETEXT)
        cbGot &= ~static_cast<SIZE_T>(1);
    std::memset(p + cbGot, 0, cbData + cbTerminator - cbGot);
    win.GlobalUnlock(hMem);
    if (cbGot < cbData) {
        if (HGLOBAL hSmall = win.GlobalReAlloc(hMem, cbGot + cbTerminator, GMEM_MOVEABLE))
            hMem = hSmall;
    }
    // The program copies the text and leaves the block: its pages need not
    // stay while the copy is converted, as the file holds them. Where that
    // cannot be had the block simply stays.
    win.LetPagesGo(hMem, fd.Get(), cbGot);
    return hMem;
}

bool FolderDesktop::WriteClipboard(Win32Emulation& win) {
    Staging staging(m_dirFd);
    if (!MakeUniqueFolder(m_dirFd, kStagingPrefix, staging.szName))
        return false;
    staging.fd = openat(m_dirFd, staging.szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staging.fd < 0)
        return false;
    // Every file is written first and synced afterwards, so that they go to
    // disk together (WriteTextFileBeginAt).
    struct Written {
        std::vector<int> fds;
        ~Written() {
            for (int fd : fds)
                close(fd);
        }
    } written;
    for (const auto& entry : win.HeldFormats()) {
        SIZE_T cb = win.GlobalSize(entry.second);
        const char* p = static_cast<const char*>(win.GlobalLock(entry.second));
        if (!p && cb)
            return false;
        // Text files hold the text without its terminator.
        size_t (*pfnTextBytes)(const char*, size_t) = entry.first == CF_TEXT ? AnsiTextBytes
                                                      : entry.first == CF_UNICODETEXT
                                                          ? WideTextBytes
                                                          : nullptr;
        int fd = -1;
        try {
            written.fds.reserve(written.fds.size() + 1);
            fd = WriteTextFileBeginAt(staging.fd, FolderNameForFormat(entry.first).c_str(), p, cb,
                                      pfnTextBytes);
        } catch (const std::bad_alloc&) {
        }
        win.GlobalUnlock(entry.second);
        if (fd < 0)
            return false;
        written.fds.push_back(fd);
    }
    // The new folder keeps the permissions the user gave the clipboard
    // folder (0700 for the first one), given once its files are in (it may
    // be read-only) and before they are synced, whose commit then holds it.
    if (fchmod(staging.fd, static_cast<mode_t>(m_clipMode)) != 0)
        return false;
    bool bSynced = true;
    for (int fd : written.fds)
        bSynced = SyncAndClose(fd) && bSynced;
    written.fds.clear();
    if (!bSynced)
        return false;
    fsync(staging.fd);

    struct stat st;
    if (fstatat(m_dirFd, kClipboardDir, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (renameat(m_dirFd, staging.szName, m_dirFd, kClipboardDir) != 0)
            return false;
        staging.szName[0] = '\0';
    } else if (ExchangeAt(m_dirFd, staging.szName, kClipboardDir) != 0) {
        // Without an atomic exchange (an old kernel, or a file system that
        // lacks it) there is a moment without a clipboard folder, which reads
        // as an empty clipboard, never as a partial one.
        char szOld[kStagingNameCb];
        if (!MakeUniqueFolder(m_dirFd, kOldPrefix, szOld))
            return false;
        unlinkat(m_dirFd, szOld, AT_REMOVEDIR);
        if (renameat(m_dirFd, kClipboardDir, m_dirFd, szOld) != 0)
            return false;
        if (renameat(m_dirFd, staging.szName, m_dirFd, kClipboardDir) != 0) {
            renameat(m_dirFd, szOld, m_dirFd, kClipboardDir);
            return false;
        }
        std::memcpy(staging.szName, szOld, sizeof szOld);
    }
    fsync(m_dirFd);
    // The staging name now holds the previous content, which goes with it.
    return true;
}

} // namespace tobrin
