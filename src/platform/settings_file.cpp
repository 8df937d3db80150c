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

#if defined(_WIN32)
#include <sys/stat.h>
#else
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kSettingsName[] = "tobrin.ini";

#if !defined(_WIN32)
// The user's home folder: $HOME when it is an absolute path, else the home
// folder of the user's account when that is one; empty when neither is. A
// relative one would name a different folder from each current directory.
std::string UserHome() {
    const char* pszHome = std::getenv("HOME");
    if (pszHome && pszHome[0] == '/')
        return pszHome;
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}
#endif

} // namespace

#if !defined(_WIN32)
std::string XdgBaseFolder(const char* pszVariable, const char* pszInHome) {
    // Relative paths in XDG variables are invalid and must be ignored.
    const char* pszFolder = std::getenv(pszVariable);
    if (pszFolder && pszFolder[0] == '/')
        return pszFolder;
    std::string home = UserHome();
    return home.empty() ? home : home + "/" + pszInHome;
}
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

std::string FindSettingsFile() {
#if defined(_WIN32)
    struct _stat st;
    if (_stat(kSettingsName, &st) == 0)
        return kSettingsName;
#else
    // lstat: a link of that name counts as there, even one that leads nowhere.
    struct stat st;
    if (lstat(kSettingsName, &st) == 0)
        return kSettingsName;
    std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (!configHome.empty()) {
        std::string path = configHome + "/tobrin/" + kSettingsName;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
#endif
    return std::string();
}
