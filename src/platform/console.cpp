// The standard streams of a console program.

#include "platform/console.h"

#include <cerrno>
#include <climits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace tobrin {

void PrepareStandardStreams() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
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
