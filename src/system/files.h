// Safe file operations under one folder descriptor: everything is reached
// from a folder opened once, never through a symbolic link, and only regular
// files are read, so that nothing planted in the folder can make a caller
// wait, read elsewhere or write elsewhere.
#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace tobrin {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

// Opens name in the folder dirFd for reading when it is a regular file, and
// fills *pSt; -1 for anything else. A link is never followed, and a FIFO or
// device is never waited on: O_NONBLOCK covers one swapped in after the
// first look.
int OpenRegularAt(int dirFd, const char* pszName, struct stat* pSt);

// Reads up to cb bytes into p; the number read, or -1 on a read error.
ssize_t ReadFully(int fd, char* p, size_t cb);

// Writes the cb bytes at p into a new file name (mode 0600) of the folder
// dirFd, and makes it whole on disk (fsync) before it returns true. An entry
// of that name already there, a link included, fails it.
bool WriteFileAt(int dirFd, const char* pszName, const char* p, size_t cb);
// WriteFileAt of the bytes at p that a text holds among the cb bytes there:
// pfnTextBytes(q, cbQ) tells how many of the cbQ bytes at q belong to it
// (cbQ when all do; the text ends where it tells fewer). It is asked a
// stretch at a time just before the stretch is written, so that the bytes
// are read from memory once.
bool WriteTextFileAt(int dirFd, const char* pszName, const char* p, size_t cb,
                     size_t (*pfnTextBytes)(const char* q, size_t cbQ));
// WriteTextFileAt up to the wait for the disk: the new file is written whole
// and its writing to disk begun, and its descriptor returned (-1 when it
// cannot be made or written: nothing is left open). SyncAndClose then makes
// it whole on disk. The files of one folder written this way first and
// synced afterwards go to disk together: the first sync commits what all of
// them need, and the others find it done.
int WriteTextFileBeginAt(int dirFd, const char* pszName, const char* p, size_t cb,
                         size_t (*pfnTextBytes)(const char* q, size_t cbQ));
// Makes the file fd whole on disk (fsync) and closes it; true when both work.
bool SyncAndClose(int fd);

// Removes name from the folder dirFd, with everything in it when it is a
// folder. A symbolic link is removed as a link, never followed.
void RemoveTreeAt(int dirFd, const char* pszName);

// The names in the folder dirFd but "." and "..", in directory order (a
// fresh reading each time).
std::vector<std::string> FolderEntries(int dirFd);

// Creates every missing folder of path, mode 0700; false when one cannot be
// made. What is there already is examined afterwards.
bool MakeFolders(const std::string& path);

// What makes the opened folder fd unfit to work in, or null: it must be a
// folder of this user that nobody else can write to, as anyone who can
// write to it could plant links there for us to follow. *pMode (when not
// null) gets its permission bits.
const char* FolderProblem(int fd, unsigned* pMode);

// Opens the folder name in the folder dirFd and checks it (FolderProblem).
// Returns its descriptor; else -1, with *ppszProblem null when there is no
// such entry and saying what is wrong otherwise ("is a symbolic link").
int OpenFolderAt(int dirFd, const char* pszName, unsigned* pMode, const char** ppszProblem);

// Creates a folder (mode 0700) named pszPrefix and six random letters in
// dirFd, and writes its name into pszName, which has room for the prefix,
// the letters and a terminator.
bool MakeUniqueFolder(int dirFd, const char* pszPrefix, char* pszName);

// Swaps two names of the folder dirFd in one step (renameat2 with
// RENAME_EXCHANGE); -1 with errno ENOSYS where the system has no such call.
int ExchangeAt(int dirFd, const char* pszA, const char* pszB);

} // namespace tobrin
