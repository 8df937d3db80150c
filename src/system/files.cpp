// Safe file operations under one folder descriptor.

#include "system/files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tobrin {

UniqueFd::~UniqueFd() {
    if (m_fd >= 0)
        close(m_fd);
}

int OpenRegularAt(int dirFd, const char* pszName, struct stat* pSt) {
    if (fstatat(dirFd, pszName, pSt, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(pSt->st_mode))
        return -1;
    int fd = openat(dirFd, pszName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, pSt) != 0 || !S_ISREG(pSt->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

ssize_t ReadFully(int fd, char* p, size_t cb) {
    size_t got = 0;
    while (got < cb) {
        ssize_t n = read(fd, p + got, cb - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool WriteFileAt(int dirFd, const char* pszName, const char* p, size_t cb) {
    return WriteTextFileAt(dirFd, pszName, p, cb, nullptr);
}

bool WriteTextFileAt(int dirFd, const char* pszName, const char* p, size_t cb,
                     size_t (*pfnTextBytes)(const char* q, size_t cbQ)) {
    const int fd = WriteTextFileBeginAt(dirFd, pszName, p, cb, pfnTextBytes);
    return fd >= 0 && SyncAndClose(fd);
}

int WriteTextFileBeginAt(int dirFd, const char* pszName, const char* p, size_t cb,
                         size_t (*pfnTextBytes)(const char* q, size_t cbQ)) {
    int fd = openat(dirFd, pszName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A stretch the cache keeps from the look at it to its write.
    constexpr size_t kStretchCb = 256 << 10;
    // How much is written before its writing to disk is begun: the disk
    // works on the beginning of a long file while the rest is written.
    constexpr size_t kBeginCb = 4 << 20;
    size_t cbWritten = 0;
    size_t cbBegun = 0;
    bool bEnd = false;
    while (cb > 0 && !bEnd) {
        size_t cbPart = cb < kStretchCb ? cb : kStretchCb;
        if (pfnTextBytes) {
            const size_t cbText = pfnTextBytes(p, cbPart);
            bEnd = cbText < cbPart;
            cbPart = cbText;
        }
        cb -= cbPart;
        while (cbPart > 0) {
            ssize_t put = write(fd, p, cbPart);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                close(fd);
                return -1;
            }
            p += put;
            cbPart -= static_cast<size_t>(put);
            cbWritten += static_cast<size_t>(put);
        }
#if defined(SYNC_FILE_RANGE_WRITE)
        if (cbWritten - cbBegun >= kBeginCb) {
            sync_file_range(fd, static_cast<off_t>(cbBegun),
                            static_cast<off_t>(cbWritten - cbBegun), SYNC_FILE_RANGE_WRITE);
            cbBegun = cbWritten;
        }
#endif
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    // Linux: the writing to disk begins now rather than at the fsync, so
    // that the disk space of every file written before the first fsync is
    // taken at once, and that fsync commits it for all of them (ext4 commits
    // its journal at each fsync that finds something of the file not yet
    // committed). A failure here only leaves the writing to the fsync.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return fd;
}

bool SyncAndClose(int fd) {
    // The file must be whole on disk before the folder that holds it is
    // swapped in: a crash right after the swap must not leave it short.
    bool bOk = fsync(fd) == 0;
    return close(fd) == 0 && bOk;
}

void RemoveTreeAt(int dirFd, const char* pszName) {
    if (unlinkat(dirFd, pszName, 0) == 0 || errno == ENOENT)
        return;
    // A folder (or something that cannot be removed at all).
    int fd = openat(dirFd, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // A folder of ours that the user made read-only is emptied all the same.
        fchmod(fd, S_IRWXU);
        if (DIR* pDir = fdopendir(fd)) {
            while (struct dirent* pEntry = readdir(pDir)) {
                if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                    RemoveTreeAt(dirfd(pDir), pEntry->d_name);
            }
            closedir(pDir);
        } else {
            close(fd);
        }
    }
    unlinkat(dirFd, pszName, AT_REMOVEDIR);
}

std::vector<std::string> FolderEntries(int dirFd) {
    std::vector<std::string> names;
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* pDir = fdopendir(fd);
    if (!pDir) {
        close(fd);
        return names;
    }
    try {
        while (struct dirent* pEntry = readdir(pDir)) {
            if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                names.emplace_back(pEntry->d_name);
        }
    } catch (...) {
        closedir(pDir);
        throw;
    }
    closedir(pDir);
    return names;
}

bool MakeFolders(const std::string& path) {
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string partial = path.substr(0, pos);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

const char* FolderProblem(int fd, unsigned* pMode) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "cannot be examined";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != geteuid())
        return "belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "can be written by group or others (chmod go-w)";
    if (pMode)
        *pMode = static_cast<unsigned>(st.st_mode & 07777);
    return nullptr;
}

int OpenFolderAt(int dirFd, const char* pszName, unsigned* pMode, const char** ppszProblem) {
    *ppszProblem = nullptr;
    int fd = openat(dirFd, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        if (error == ENOENT)
            return -1;
        if (fstatat(dirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *ppszProblem = "is a symbolic link";
        else if (error == ENOTDIR)
            *ppszProblem = "is not a folder";
        else
            *ppszProblem = "cannot be opened";
        return -1;
    }
    *ppszProblem = FolderProblem(fd, pMode);
    if (*ppszProblem) {
        close(fd);
        return -1;
    }
    return fd;
}

bool MakeUniqueFolder(int dirFd, const char* pszPrefix, char* pszName) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t s_state = 0;
    if (s_state == 0) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        s_state = (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(ts.tv_sec) ^
                  (static_cast<uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ull;
    }
    const size_t cchPrefix = std::strlen(pszPrefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(pszName, pszPrefix, cchPrefix);
        for (size_t i = 0; i < 6; ++i) {
            // xorshift64
            s_state ^= s_state << 13;
            s_state ^= s_state >> 7;
            s_state ^= s_state << 17;
            pszName[cchPrefix + i] = kLetters[s_state % (sizeof kLetters - 1)];
        }
        pszName[cchPrefix + 6] = '\0';
        if (mkdirat(dirFd, pszName, 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

int ExchangeAt(int dirFd, const char* pszA, const char* pszB) {
#if defined(RENAME_EXCHANGE)
    return renameat2(dirFd, pszA, dirFd, pszB, RENAME_EXCHANGE);
#elif defined(SYS_renameat2)
    const unsigned kRenameExchange = 2; // RENAME_EXCHANGE of <linux/fs.h>
    return static_cast<int>(syscall(SYS_renameat2, dirFd, pszA, dirFd, pszB, kRenameExchange));
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace tobrin
