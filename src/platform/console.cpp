// The standard streams of a console program.

#include "platform/console.h"

#include <cerrno>
#include <climits>
#include <initializer_list>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tobrin {

#if defined(F_SETPIPE_SZ)
namespace {

// The size the pipes of standard input and output are given (see
// PrepareStandardStreams).
constexpr int kPipeBytes = 1 << 20;

} // namespace
#endif

void PrepareStandardStreams() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#if defined(F_SETPIPE_SZ)
    // Linux gives a pipe 64 KiB: a program that reads and writes whole
    // pieces then waits for the other end at every one of them. Larger pipes
    // let the programs on both sides work side by side; where the system's
    // limits (/proc/sys/fs/pipe-max-size, pipe-user-pages-soft) refuse the
    // size, or a stream is no pipe, nothing changes.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
            fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    }
#endif
#endif
}

long ReadAvailable(FILE* pFile, void* pBuffer, std::size_t cb) {
    if (cb > INT_MAX)
        cb = INT_MAX;
#if defined(_WIN32)
    return _read(_fileno(pFile), pBuffer, static_cast<unsigned>(cb));
#else
    for (;;) {
        const ssize_t cbRead = read(fileno(pFile), pBuffer, cb);
        // Retry: a signal may come in while the read waits.
        if (cbRead >= 0 || errno != EINTR)
            return static_cast<long>(cbRead);
    }
#endif
}

bool LinesEndWithCrLf() {
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

} // namespace tobrin
