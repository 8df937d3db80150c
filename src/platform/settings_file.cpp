// Opening the settings file. On Windows the C library's fopen does it; on
// other systems the file is opened without waiting and only a regular file
// is read, so that a FIFO or a device under its name cannot hold the run up
// while it has the clipboard open.

// fopen shares the file with other programs the way the user expects; the
// Microsoft library's fopen_s would open it unshared.
#if defined(_MSC_VER) && !defined(_CRT_SECURE_NO_WARNINGS)
#define _CRT_SECURE_NO_WARNINGS
#endif

#include "platform/settings_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

FILE* OpenRegularFileForReading(const char* pszPath) {
#if defined(_WIN32)
    return std::fopen(pszPath, "rb");
#else
    int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int flags = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* pFile = fdopen(fd, "rb");
    if (!pFile)
        close(fd);
    return pFile;
#endif
}
