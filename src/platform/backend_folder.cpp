// The folder desktop.

#include "platform/backend_folder.h"

#include "platform/text_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tobrin {

namespace {

// Keeps a clipboard as a folder holding one file per format, next to a lock file and a file that
// stands in for the Scroll Lock key. OpenClipboard takes the lock, clears what a dead run left and
// lists the formats; GetClipboardData loads a format's bytes only when asked. CloseClipboard has a
// changed clipboard written to a fresh staging folder, which then takes the clipboard folder's
// place as a whole, and releases the lock last. File names and format numbers are matched through
// a fixed table and a registry shared by the whole process.
const char kClipboardDir[] = "clipboard";
const char kScrollLockFile[] = "scroll-lock";
const char kLockFile[] = ".lock";
// Folders being written, or the previous content after a swap.
const char kStagingPrefix[] = ".clipboard-";
// After the prefix: the previous content, moved aside by a swap made of two
// renames.
const char kOldInfix[] = "old-";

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
    // Entries are added but not removed, so a name keeps its number as long as the process runs.
    static std::map<std::string, UINT> s_formats;
    return s_formats;
}

std::string Join(const std::string& a, const char* b) {
    return a + "/" + b;
}

// Reads until end of file; the size from fstat only reserves room, so a file that grows or shrinks
// meanwhile still reads correctly. On a read error *pBytes may hold a part, so callers must check
// the result.
bool ReadWholeFile(const std::string& path, std::string* pBytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    pBytes->clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        pBytes->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        pBytes->append(buf, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// O_EXCL makes an existing file an error instead of overwriting it. With cb 0 the loop is skipped,
// p is not touched, and an empty file results.
bool WriteWholeFile(const std::string& path, const char* p, size_t cb) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    while (cb > 0) {
        ssize_t put = write(fd, p, cb);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            close(fd);
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += put;
        cb -= static_cast<size_t>(put);
    }
    // The file must be whole on disk before the folder that holds it is
    // swapped in: a crash right after the swap must not leave it short.
    bool bOk = fsync(fd) == 0;
    return close(fd) == 0 && bOk;
}

// Makes the names in a folder durable, which syncing the files themselves does not promise.
// Failures are ignored: the content is in place either way.
void SyncFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Deletes depth first, since rmdir only takes an empty folder. Errors are passed over, so a path
// that no longer exists does no harm.
void RemoveTree(const std::string& path) {
    DIR* pDir = opendir(path.c_str());
    if (pDir) {
        while (struct dirent* pEntry = readdir(pDir)) {
            if (!std::strcmp(pEntry->d_name, ".") || !std::strcmp(pEntry->d_name, ".."))
                continue;
            std::string child = Join(path, pEntry->d_name);
            struct stat st;
            // lstat does not follow links: a symbolic link to a folder is unlinked itself, and the
            // folder it points to keeps its content.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(pDir);
    }
    rmdir(path.c_str());
}

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". EEXIST also comes back for a
// plain file of that name, hence the final check that the path is a folder.
bool MakeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Swaps two paths in one step.
int ExchangePaths(const std::string& a, const std::string& b) {
#if defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#elif defined(SYS_renameat2)
    const unsigned kRenameExchange = 2; // RENAME_EXCHANGE of <linux/fs.h>
    return static_cast<int>(
        syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kRenameExchange));
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

// Standard names give their fixed numbers. Other names get the next free number from 0xC000 up on
// first sight: with two names registered, a third gets 0xC002. These numbers hold for this process
// only; on disk the name is what counts.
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

// The reverse of FolderFormatForName. A number neither table knows still gets a usable file name:
// 99 becomes "CF_99".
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

// TOBRIN_DESKTOP wins and is returned just as it stands, even when relative; XDG_STATE_HOME comes
// next.
std::string DefaultDesktopFolder() {
    const char* pszDesktop = std::getenv("TOBRIN_DESKTOP");
    if (pszDesktop && *pszDesktop)
        return pszDesktop;
    const char* pszState = std::getenv("XDG_STATE_HOME");
    // Relative paths in XDG variables are invalid and must be ignored.
    if (pszState && pszState[0] == '/')
        return std::string(pszState) + "/tobrin/desktop";
    const char* pszHome = std::getenv("HOME");
    std::string home = pszHome && *pszHome ? pszHome : "";
    if (home.empty()) {
        struct passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home + "/.local/state/tobrin/desktop";
}

// Trailing slashes are dropped, so "/data/desk//" becomes "/data/desk", but a lone "/" stays. An
// empty path, or folders that cannot be made, leave the backend unusable, and OpenClipboard then
// fails.
FolderBackend::FolderBackend(std::string path) : m_path(std::move(path)) {
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
    m_bUsable = !m_path.empty() && MakeFolders(m_path);
}

// Closing the descriptor also drops the lock if the clipboard is still open; nothing is published
// then.
FolderBackend::~FolderBackend() {
    if (m_lockFd >= 0)
        close(m_lockFd);
}

// Reads the file afresh on each call, so an edit shows at the next one. The words may come in
// either order and are combined: "held toggled" gives 0x8001. A missing file means neither held
// nor toggled.
SHORT FolderBackend::KeyState(int nVirtKey) {
    if (nVirtKey != VK_SCROLL)
        return 0;
    std::string words;
    if (!ReadWholeFile(Join(m_path, kScrollLockFile), &words))
        return 0;
    unsigned state = 0;
    size_t pos = 0;
    const char* pszSpace = " \t\r\n\v\f";
    while ((pos = words.find_first_not_of(pszSpace, pos)) != std::string::npos) {
        size_t end = words.find_first_of(pszSpace, pos);
        std::string word = words.substr(pos, end == std::string::npos ? end : end - pos);
        if (word == "held")
            state |= 0x8000;
        else if (word == "toggled")
            state |= 0x0001;
        // After the last word this is npos, from which the next search finds nothing and the loop
        // ends.
        pos = end;
    }
    return static_cast<SHORT>(static_cast<WORD>(state));
}

// Prints the box to standard output as a caption line, the text and a blank line, and returns IDOK
// at once without waiting for an answer.
int FolderBackend::ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    UINT uIcon = uType & MB_ICONMASK;
    const char* pszIcon = uIcon == MB_ICONWARNING ? "warning"
                          : uIcon == 0x10         ? "error"
                          : uIcon == 0x20         ? "question"
                                                  : "information";
    std::string out = "[" + Utf16ToUtf8(lpCaption, static_cast<size_t>(lstrlenW(lpCaption))) +
                      "] " + pszIcon + "\n";
    // Every kind of line break becomes a line end of the terminal.
    std::string body;
    LPCWSTR p = lpText ? lpText : WTEXT("");
    LPCWSTR pLine = p;
    for (; *p; ++p) {
        if (*p != u'\r' && *p != u'\n')
            continue;
        body += Utf16ToUtf8(pLine, static_cast<size_t>(p - pLine));
        body += '\n';
        // CR LF counts as one break: "a\r\nb" prints as two lines with no empty one between.
        // Looking at p[1] stays within the text, as the terminator follows at the latest.
        if (*p == u'\r' && p[1] == u'\n')
            ++p;
        pLine = p + 1;
    }
    body += Utf16ToUtf8(pLine, static_cast<size_t>(p - pLine));
    if (body.empty() || body.back() != '\n')
        body += '\n';
    out += body + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return IDOK;
}

// Lists by name without opening the files. Names starting with a dot are skipped, and a missing
// clipboard folder reads as an empty clipboard.
std::vector<UINT> FolderBackend::ListFormats() {
    std::vector<UINT> formats;
    DIR* pDir = opendir(Join(m_path, kClipboardDir).c_str());
    if (!pDir)
        return formats;
    std::vector<std::string> names;
    while (struct dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] != '.')
            names.emplace_back(pEntry->d_name);
    }
    closedir(pDir);
    // Directory order is arbitrary; formats get their numbers in name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        formats.push_back(FolderFormatForName(name));
    return formats;
}

// Returns 0 for an empty clipboard and -1 when it holds none of the formats asked for. While open
// it goes by the list taken at opening plus the formats in memory; otherwise it looks at the
// folder, without the lock.
int FolderBackend::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    std::vector<UINT> formats = m_bOpen ? m_onDisk : ListFormats();
    if (m_bOpen) {
        for (const auto& entry : m_formats)
            formats.push_back(entry.first);
    }
    if (formats.empty())
        return 0;
    // The caller's list is the outer loop, so its order decides, not that of the clipboard. A
    // format present both on disk and in memory changes nothing.
    for (int i = 0; i < cFormats; ++i) {
        for (UINT uFormat : formats) {
            if (uFormat == paFormatPriorityList[i])
                return static_cast<int>(uFormat);
        }
    }
    return -1;
}

// Must run with the lock held, or it could delete the staging folder of a run that is still
// publishing.
void FolderBackend::RemoveLeftovers() {
    DIR* pDir = opendir(m_path.c_str());
    if (!pDir)
        return;
    std::vector<std::string> stale;
    while (struct dirent* pEntry = readdir(pDir)) {
        if (!std::strncmp(pEntry->d_name, kStagingPrefix, sizeof kStagingPrefix - 1))
            stale.emplace_back(pEntry->d_name);
    }
    closedir(pDir);
    // A run that died between the two renames of the swap without an atomic
    // exchange left the clipboard under its old-content name: put it back.
    std::string clipboard = Join(m_path, kClipboardDir);
    struct stat st;
    // Only a missing clipboard folder calls for the old content; if there is one, the swap got far
    // enough and the old folder is just waste.
    if (lstat(clipboard.c_str(), &st) != 0) {
        const std::string oldPrefix = std::string(kStagingPrefix) + kOldInfix;
        for (const std::string& name : stale) {
            if (name.compare(0, oldPrefix.size(), oldPrefix) == 0 &&
                rename(Join(m_path, name.c_str()).c_str(), clipboard.c_str()) == 0)
                break;
        }
    }
    // A folder renamed back above is still in the list, but its old path is gone, so RemoveTree
    // finds nothing there.
    for (const std::string& name : stale)
        RemoveTree(Join(m_path, name.c_str()));
}

// Opening again while open succeeds without a second lock and keeps the state, so a single
// CloseClipboard ends it.
BOOL FolderBackend::OpenClipboard(HWND) {
    if (m_bOpen)
        return TRUE;
    if (!m_bUsable)
        return FALSE;
    // The file's content does not matter, only the lock on it. The system drops that lock when the
    // process ends, so a run that dies does not block later ones.
    int fd = open(Join(m_path, kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return FALSE;
    // Another run has the clipboard open: fail as Windows does, and let the
    // caller decide whether to try again.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return FALSE;
    }
    m_lockFd = fd;
    m_bOpen = true;
    m_bChanged = false;
    // A run that died while publishing left its folders; nobody else can be
    // writing them while we hold the lock.
    RemoveLeftovers();
    m_onDisk = ListFormats();
    return TRUE;
}

// Returns a new memory block with the file's bytes, plus the terminator that text files leave out.
HGLOBAL FolderBackend::LoadFormat(UINT uFormat) {
    std::string bytes;
    if (!ReadWholeFile(Join(m_path, kClipboardDir) + "/" + FolderNameForFormat(uFormat), &bytes))
        return NULL;
    if (uFormat == CF_UNICODETEXT) {
        // A UTF-16 file of odd length ends before its last byte.
        bytes.resize(bytes.size() & ~static_cast<size_t>(1));
        // Two zero bytes make one UTF-16 terminator: a file of 5 bytes is cut to 4 and gives a
        // block of 6.
        bytes.append(2, '\0');
    } else if (uFormat == CF_TEXT) {
        bytes.push_back('\0');
    }
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    LPVOID p = hMem ? GlobalLock(hMem) : NULL;
    if (!p) {
        if (hMem)
            GlobalFree(hMem);
        return NULL;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(hMem);
    return hMem;
}

// The first request for a format reads its file and keeps the handle in m_formats; later ones get
// that same handle.
HANDLE FolderBackend::GetClipboardData(UINT uFormat) {
    if (!m_bOpen)
        return NULL;
    auto it = m_formats.find(uFormat);
    if (it != m_formats.end())
        return it->second;
    for (UINT uOnDisk : m_onDisk) {
        if (uOnDisk == uFormat) {
            HGLOBAL hMem = LoadFormat(uFormat);
            if (hMem)
                m_formats.emplace(uFormat, hMem);
            return hMem;
        }
    }
    return NULL;
}

// Forgetting the list from disk keeps Publish from carrying the emptied formats over. The files
// themselves stay until the clipboard is published.
BOOL FolderBackend::EmptyClipboard() {
    if (!PlatformBackend::EmptyClipboard())
        return FALSE;
    m_onDisk.clear();
    return TRUE;
}

// Needs the clipboard still open, because GetClipboardData refuses otherwise. Until the swap the
// clipboard folder is not touched, so a failed write leaves the previous content in place.
bool FolderBackend::Publish() {
    // Formats still only on disk go along unchanged.
    for (UINT uFormat : m_onDisk)
        GetClipboardData(uFormat);

    std::string staging = Join(m_path, kStagingPrefix) + "XXXXXX";
    if (!mkdtemp(staging.data()))
        return false;
    for (const auto& entry : m_formats) {
        SIZE_T cb = GlobalSize(entry.second);
        const char* p = static_cast<const char*>(GlobalLock(entry.second));
        // A null pointer is an error only if there are bytes to write; an empty block becomes an
        // empty file.
        if (!p && cb) {
            RemoveTree(staging);
            return false;
        }
        // Text files hold the text without its terminator.
        if (entry.first == CF_TEXT) {
            // Stops at the first zero byte, or takes the whole block if there is none.
            cb = static_cast<SIZE_T>(std::find(p, p + cb, '\0') - p);
        } else if (entry.first == CF_UNICODETEXT) {
            SIZE_T cch = cb / 2;
            SIZE_T i = 0;
            // Both bytes of a unit must be zero to end the text, since "a" in UTF-16 already has
            // one: 61 00 00 00 gives i = 1, so 2 bytes are written.
            while (i < cch && (p[2 * i] != 0 || p[2 * i + 1] != 0))
                ++i;
            cb = 2 * i;
        }
        bool bOk = WriteWholeFile(staging + "/" + FolderNameForFormat(entry.first), p, cb);
        GlobalUnlock(entry.second);
        if (!bOk) {
            RemoveTree(staging);
            return false;
        }
    }
    SyncFolder(staging);

    std::string clipboard = Join(m_path, kClipboardDir);
    struct stat st;
    // With no clipboard folder yet there is nothing to exchange, and a plain rename puts the new
    // one in place.
    if (lstat(clipboard.c_str(), &st) != 0) {
        if (rename(staging.c_str(), clipboard.c_str()) != 0) {
            RemoveTree(staging);
            return false;
        }
    } else if (ExchangePaths(staging, clipboard) != 0) {
        // Without an atomic exchange (an old kernel, or a file system that
        // lacks it) there is a moment without a clipboard folder, which reads
        // as an empty clipboard, never as a partial one.
        std::string old = Join(m_path, kStagingPrefix) + kOldInfix + "XXXXXX";
        if (!mkdtemp(old.data())) {
            RemoveTree(staging);
            return false;
        }
        // mkdtemp served only to find an unused name; the empty folder makes way for the rename.
        rmdir(old.c_str());
        if (rename(clipboard.c_str(), old.c_str()) != 0) {
            RemoveTree(staging);
            return false;
        }
        if (rename(staging.c_str(), clipboard.c_str()) != 0) {
            // Puts the previous content back, so that a failed swap does not cost the user the
            // clipboard.
            rename(old.c_str(), clipboard.c_str());
            RemoveTree(staging);
            return false;
        }
        // The previous content lies under this name here, so the cleanup below removes the right
        // folder on both paths.
        staging = old;
    }
    // Comes before the removal, so that the swap is on disk before the previous content is
    // deleted.
    SyncFolder(m_path);
    // The staging name now holds the previous content.
    RemoveTree(staging);
    return true;
}

// The clipboard ends up closed even when publishing fails; FALSE then tells that the changes were
// not stored.
BOOL FolderBackend::CloseClipboard() {
    if (!m_bOpen)
        return FALSE;
    // An unchanged clipboard is not rewritten. Publishing comes before DiscardFormats because it
    // writes from the handles in m_formats.
    bool bOk = !m_bChanged || Publish();
    DiscardFormats();
    m_onDisk.clear();
    m_bChanged = false;
    m_bOpen = false;
    // Releases the lock, only now that the folder is in its final state.
    close(m_lockFd);
    m_lockFd = -1;
    return bOk ? TRUE : FALSE;
}

} // namespace tobrin
