/*
 * Starts programs with fork and execve and collects how they ended. RunProcess feeds a child
 * through three pipes from a single poll loop and then reaps it, while StartProcess only launches
 * one, with its output in files, and leaves the reaping to WaitProcess. Both build their pointer
 * arrays with Pointers before forking, and EnvironmentWith prepares the environment a caller
 * passes in. In both, a child that fails before its program runs exits with 126, or with 127 when
 * execve itself fails, so such failures arrive as ordinary exit statuses.
 */
#include "process_util.h"

#include "system/clock.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tobrin_test {

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> p;
    // By reference, since the pointers must lead into the caller's strings; those of a loop copy
    // would dangle.
    for (const std::string& s : strings)
        p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
    // What each change replaces: the entry that starts with its "NAME=".
    std::vector<std::string> prefixes;
    // The "=" keeps a change of "HOME" from also matching "HOMEDIR=/x". For a bare NAME, find
    // gives npos and substr keeps the whole string, so "HOME" and "HOME=/a" both yield "HOME=".
    for (const std::string& change : changes)
        prefixes.push_back(change.substr(0, change.find('=')) + "=");
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        std::string entry = *p;
        bool bChanged = false;
        for (const std::string& prefix : prefixes)
            bChanged = bChanged || entry.compare(0, prefix.size(), prefix) == 0;
        if (!bChanged)
            env.push_back(entry);
    }
    // A bare NAME has done its work by dropping the old entry. "NAME=" still counts as a value and
    // sets an empty one.
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    return env;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input, int timeoutMs,
                         bool bQuiet, const ChildSetup& setup) {
    ProcessResult result;
    int in[2], out[2], err[2];
    // With close-on-exec the program keeps only the copies dup2 makes on 0, 1 and 2. Otherwise it
    // would hold the write end of its own input and never read to its end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return result;
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (bQuiet) {
            // This replaces the pipe ends on 1 and 2, and the originals close at execve. The
            // parent then sees both outputs end once the program starts, whatever a background
            // child keeps open.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        if (setup)
            setup();
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    result.pid = pid;
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a child that has closed its input must fail with EPIPE, handled below, instead of
    // killing the tests.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = in[1];
    // Closed at once so that the child reads end of file; the loop closes the input only after a
    // write.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    long long deadline = tobrin::MonotonicMs() + timeoutMs;
    while (fds[0] >= 0 || fds[1] >= 0) {
        long long left = deadline - tobrin::MonotonicMs();
        if (left <= 0) {
            result.bHung = true;
            break;
        }
        struct pollfd p[3];
        int n = 0;
        for (int fd : fds)
            p[n++] = {fd, POLLIN, 0};
        // Closed descriptors are -1, which poll skips with revents 0, so the input stays at index
        // 2 throughout.
        p[n++] = {inFd, POLLOUT, 0};
        // After EINTR the revents are still the zeros set above, so the pass does nothing and the
        // loop recomputes the time left.
        if (poll(p, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !p[i].revents)
                continue;
            char buf[65536];
            ssize_t got = read(fds[i], buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file or a real error finishes this stream; the loop ends when both are
                // finished.
                close(fds[i]);
                fds[i] = -1;
            }
        }
        if (inFd >= 0 && p[2].revents) {
            ssize_t put = write(inFd, input.data() + written, input.size() - written);
            if (put > 0)
                written += static_cast<size_t>(put);
            // A failed write drops the rest of the input without failing the run, as a program may
            // exit without reading it all.
            if (put < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    // Descriptors are left here after a timeout or a poll error, or when the outputs ended before
    // all input was written.
    for (int fd : {fds[0], fds[1], inFd}) {
        if (fd >= 0)
            close(fd);
    }
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            // Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // The deadline is the one the reading used. A child that has already exited was reaped
        // above and keeps its real status even when bHung is set.
        if (result.bHung || tobrin::MonotonicMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            result.bHung = true;
            result.status = -1;
            break;
        }
        usleep(2000);
    }
    return result;
}

pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd, const std::string& outPrefix) {
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    const std::string outPath = outPrefix.empty() ? "/dev/null" : outPrefix + ".out";
    const std::string errPath = outPrefix.empty() ? "/dev/null" : outPrefix + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative outPrefix counts from the caller's directory, not
        // from cwd.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Also here, so that a signal sent to the group at once finds it.
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

int WaitProcess(pid_t pid, int timeoutMs) {
    long long deadline = tobrin::MonotonicMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // No such child, for example one already waited for.
        if (got < 0 && errno != EINTR)
            return -1;
        if (tobrin::MonotonicMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(2000);
    }
}

} // namespace tobrin_test
