// Running helper programs.

#include "system/spawn.h"

#include "system/clock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts helper programs with posix_spawnp and talks to them over pipes under a deadline.
// SpawnChild fills a ChildProgram with the process id and our pipe ends; the exchange, send and
// read functions work on those descriptors, and WaitChild or KillChild reaps the process. Closed
// descriptors and a reaped pid become -1 in that shared struct, which tells later calls what is
// left to do. RunChild chains the whole path for a program that is fed, read and waited for in one
// go.
extern char** environ;

namespace tobrin {

namespace {

// The stored -1 turns a second call on the same field into nothing, so a number the system has
// handed out again meanwhile is not closed.
void CloseFd(int* pFd) {
    if (*pFd >= 0)
        close(*pFd);
    *pFd = -1;
}

// Blocks SIGPIPE for its lifetime, so that a child that stops reading gives
// EPIPE instead of ending us, and drops a SIGPIPE that came meanwhile.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Looked at before blocking: a SIGPIPE already pending was not caused by our writes, so
        // the destructor leaves it alone.
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeBlock() {
        if (!m_bWasPending) {
            // A zero timeout only takes what is pending. This must come before the old mask
            // returns, or the signal would be delivered at that moment.
            struct timespec zero = {0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_bWasPending = false;
};

#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)))
// Sets close-on-exec on every descriptor from 3 up, for C libraries whose
// posix_spawn cannot close them itself.
void MarkCloseOnExec() {
    DIR* pDir = opendir("/proc/self/fd");
    if (!pDir)
        return;
    while (struct dirent* pEntry = readdir(pDir)) {
        int fd = std::atoi(pEntry->d_name);
        // 0 to 2 are the child's standard streams. "." and ".." are skipped by the same test, as
        // atoi gives 0 for them.
        if (fd > 2 && fd != dirfd(pDir))
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(pDir);
}
#endif

// An exit code is passed on as it is and a death by signal becomes 128 plus its number: SIGKILL
// (9) gives 137.
int StatusOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

bool SpawnChild(const std::string& program, const std::vector<std::string>& args,
                const SpawnOptions& options, ChildProgram* pChild) {
    *pChild = ChildProgram();
    // Before any descriptor is made, so that an allocation failing leaves none open.
    std::vector<char*> argv;
    // Two more than the arguments: the program name and the closing null. The pointers borrow from
    // program and args, which must stay unchanged until the spawn.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    // A descriptor given in inFd wins over bPipeIn; no input pipe is made then, and pChild->inFd
    // stays -1.
    bool bPipeIn = options.bPipeIn && options.inFd < 0;
    // Close-on-exec keeps our ends out of the child. Holding the write end of its own input, it
    // would never see that input end.
    if ((bPipeIn && pipe2(inPipe, O_CLOEXEC) != 0) ||
        (options.bPipeOut && pipe2(outPipe, O_CLOEXEC) != 0)) {
        // close may overwrite errno, and the caller needs the error of pipe2.
        int saved = errno;
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) {
            if (fd >= 0)
                close(fd);
        }
        errno = saved;
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.inFd, 0);
    else if (options.bPipeIn)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.bPipeOut)
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The children's chatter (GTK warnings and the like) is not ours to show.
    if (options.errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.errFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Descriptors our own caller left open without close-on-exec must not
    // reach the child either: a background owner holding a caller's pipe
    // keeps the caller waiting for its end.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#else
    MarkCloseOnExec();
#endif

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    // Ignored signals and the signal mask survive an exec, so both are reset rather than passed on
    // from us.
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(POSIX_SPAWN_SETSID)
    if (options.bNewSession)
        flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // The error number is returned, not left in errno, hence the copy below.
    int err = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child's ends must go from our side: while we held outPipe[1], reading outPipe[0] would
    // never meet the end of the output.
    CloseFd(&inPipe[0]);
    CloseFd(&outPipe[1]);
    if (err != 0) {
        CloseFd(&inPipe[1]);
        CloseFd(&outPipe[0]);
        errno = err;
        return false;
    }
    pChild->pid = pid;
    pChild->inFd = inPipe[1];
    pChild->outFd = outPipe[0];
    return true;
}

// Writes and reads in one poll loop, because a child blocked on a full output pipe would stop
// reading while we were blocked writing to it. True means the output ended or its line came in
// time, not that the child succeeded.
bool ExchangeWithChild(ChildProgram* pChild, const std::string& input, std::string* pOutput,
                       bool bStopAtLine, int timeoutMs) {
    SigpipeBlock sigpipe;
    long long deadline = MonotonicMs() + timeoutMs;
    size_t written = 0;
    // POLLOUT promises only some room; a blocking write of a longer input could wait past the
    // deadline.
    if (pChild->inFd >= 0)
        fcntl(pChild->inFd, F_SETFL, fcntl(pChild->inFd, F_GETFL) | O_NONBLOCK);
    if (pChild->inFd >= 0 && input.empty())
        CloseFd(&pChild->inFd);
    bool bOk = true;
    while (pChild->inFd >= 0 || pChild->outFd >= 0) {
        long long left = deadline - MonotonicMs();
        if (left <= 0) {
            bOk = false;
            break;
        }
        struct pollfd fds[2];
        int n = 0;
        // The position in fds depends on what is still open: with the input closed, the output
        // sits at 0.
        int inSlot = -1;
        int outSlot = -1;
        if (pChild->inFd >= 0) {
            fds[n] = {pChild->inFd, POLLOUT, 0};
            inSlot = n++;
        }
        if (pChild->outFd >= 0) {
            fds[n] = {pChild->outFd, POLLIN, 0};
            outSlot = n++;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            bOk = false;
            break;
        }
        // Errors and hang-ups count too: the write then fails and ends the input side.
        if (inSlot >= 0 && fds[inSlot].revents) {
            ssize_t put = write(pChild->inFd, input.data() + written, input.size() - written);
            if (put > 0)
                written += static_cast<size_t>(put);
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size(); // it stopped reading; its answer tells the rest
            if (written == input.size())
                CloseFd(&pChild->inFd);
        }
        if (outSlot >= 0 && fds[outSlot].revents) {
            char buf[65536];
            ssize_t got = read(pChild->outFd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                CloseFd(&pChild->outFd);
                bOk = got == 0;
                continue;
            }
            if (pOutput)
                pOutput->append(buf, static_cast<size_t>(got));
            // This ends only the reading; the loop goes on until the input is written. Bytes after
            // the line may be in *pOutput as well.
            if (bStopAtLine && pOutput && pOutput->find('\n') != std::string::npos)
                CloseFd(&pChild->outFd);
        }
    }
    CloseFd(&pChild->inFd);
    CloseFd(&pChild->outFd);
    return bOk;
}

bool WriteToChild(ChildProgram* pChild, std::initializer_list<std::string_view> pieces,
                  int timeoutMs) {
    bool bOk = SendToChild(pChild, pieces, timeoutMs);
    CloseFd(&pChild->inFd);
    return bOk;
}

// Leaves the input open for further sends. All pieces share one deadline, and after a failure the
// remaining ones are skipped, though part may have arrived. Here a child that stopped reading is a
// failure, unlike in ExchangeWithChild.
bool SendToChild(ChildProgram* pChild, std::initializer_list<std::string_view> pieces,
                 int timeoutMs) {
    SigpipeBlock sigpipe;
    long long deadline = MonotonicMs() + timeoutMs;
    bool bOk = pChild->inFd >= 0;
    if (bOk)
        fcntl(pChild->inFd, F_SETFL, fcntl(pChild->inFd, F_GETFL) | O_NONBLOCK);
    for (std::string_view piece : pieces) {
        size_t written = 0;
        while (bOk && written < piece.size()) {
            long long left = deadline - MonotonicMs();
            if (left <= 0) {
                bOk = false;
                break;
            }
            struct pollfd fd = {pChild->inFd, POLLOUT, 0};
            int ready = poll(&fd, 1, static_cast<int>(left));
            if (ready < 0 && errno != EINTR)
                bOk = false;
            if (ready <= 0)
                continue;
            ssize_t put = write(pChild->inFd, piece.data() + written, piece.size() - written);
            if (put > 0)
                written += static_cast<size_t>(put);
            else if (put < 0 && errno != EAGAIN && errno != EINTR)
                bOk = false;
        }
    }
    return bOk;
}

// The line keeps its newline. With cchLine 4, "ab\n" fits, while "abc\n" gives false with "abc"
// stored and the newline left in the pipe.
bool ReadLineFromChild(ChildProgram* pChild, char* pszLine, size_t cchLine, int timeoutMs) {
    long long deadline = MonotonicMs() + timeoutMs;
    size_t got = 0;
    pszLine[0] = '\0';
    while (pChild->outFd >= 0 && got + 1 < cchLine) {
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        struct pollfd fd = {pChild->outFd, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        // A byte at a time: what follows the line is left in the pipe.
        ssize_t n = read(pChild->outFd, pszLine + got, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        pszLine[++got] = '\0';
        if (pszLine[got - 1] == '\n')
            return true;
    }
    return false;
}

void ReleaseChild(ChildProgram* pChild) {
    CloseFd(&pChild->inFd);
    CloseFd(&pChild->outFd);
    pChild->pid = -1;
}

// A negative timeout waits without limit; 0 looks once and kills a child still running.
int WaitChild(ChildProgram* pChild, int timeoutMs) {
    if (pChild->pid <= 0)
        return -1;
    long long deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pChild->pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (got == pChild->pid) {
            pChild->pid = -1;
            return StatusOf(status);
        }
        // The pid is dropped so that no later KillChild signals a process that is not ours to wait
        // for.
        if (got < 0 && errno != EINTR) {
            pChild->pid = -1;
            return -1;
        }
        if (timeoutMs >= 0 && MonotonicMs() >= deadline) {
            KillChild(pChild);
            return -1;
        }
        if (got == 0) {
            // waitpid has no timeout of its own, so it is asked again every 2 ms.
            struct timespec pause = {0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

void KillChild(ChildProgram* pChild) {
    CloseFd(&pChild->inFd);
    CloseFd(&pChild->outFd);
    if (pChild->pid <= 0)
        return;
    kill(pChild->pid, SIGKILL);
    // Reaps the child, so that no zombie remains.
    while (waitpid(pChild->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pChild->pid = -1;
}

int PeekChild(const ChildProgram& child) {
    if (child.pid <= 0)
        return -1;
    siginfo_t info;
    // waitid also returns 0 when the child is still running; si_pid tells the cases apart. WNOWAIT
    // leaves the status for WaitChild to collect.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != child.pid)
        return -1;
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

void KillChildGroup(ChildProgram* pChild) {
    // A negative pid addresses a process group, which has this number when the child was started
    // with bNewSession. It must come first, as KillChild resets the pid.
    if (pChild->pid > 0)
        kill(-pChild->pid, SIGKILL);
    KillChild(pChild);
}

// Returns -2 when the program cannot be started, -1 when the exchange or the wait fails or times
// out, else the status as StatusOf gives it.
int RunChild(const std::string& program, const std::vector<std::string>& args,
             const std::string& input, std::string* pOutput, int timeoutMs) {
    SpawnOptions options;
    options.bPipeIn = true;
    options.bPipeOut = pOutput != nullptr;
    ChildProgram child;
    if (!SpawnChild(program, args, options, &child))
        return -2;
    long long start = MonotonicMs();
    bool bExchanged = false;
    try {
        bExchanged = ExchangeWithChild(&child, input, pOutput, false, timeoutMs);
    } catch (...) {
        // The output could not be stored: no child or descriptor is left behind.
        KillChild(&child);
        throw;
    }
    if (!bExchanged) {
        KillChild(&child);
        return -1;
    }
    // Exchange and wait share timeoutMs: of 5000 ms, an exchange of 3200 leaves 1800. An overrun
    // becomes 0, since a negative value would wait without limit.
    long long left = timeoutMs - (MonotonicMs() - start);
    return WaitChild(&child, left > 0 ? static_cast<int>(left) : 0);
}

} // namespace tobrin
