#include "desktop_util.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tobrin_test {

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (const std::string& s : strings)
        p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input, int timeoutMs,
                         bool bQuiet) {
    ProcessResult result;
    int in[2], out[2], err[2];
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
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    result.pid = pid;
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    long long deadline = NowMs() + timeoutMs;
    while (fds[0] >= 0 || fds[1] >= 0) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            result.bHung = true;
            break;
        }
        struct pollfd p[3];
        int n = 0;
        for (int fd : fds)
            p[n++] = {fd, POLLIN, 0};
        p[n++] = {inFd, POLLOUT, 0};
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
                close(fds[i]);
                fds[i] = -1;
            }
        }
        if (inFd >= 0 && p[2].revents) {
            ssize_t put = write(inFd, input.data() + written, input.size() - written);
            if (put > 0)
                written += static_cast<size_t>(put);
            if (put < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    for (int fd : {fds[0], fds[1], inFd}) {
        if (fd >= 0)
            close(fd);
    }
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (result.bHung || NowMs() > deadline) {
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
                   const std::string& cwd) {
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Also here, so that a signal sent to the group at once finds it.
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

int WaitProcess(pid_t pid, int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0 && errno != EINTR)
            return -1;
        if (NowMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(2000);
    }
}

namespace {

void WriteStub(const std::string& path, const std::string& name, int status) {
    std::ofstream f(path);
    f << "#!/bin/sh\n"
         "printf '%s\\0' "
      << name
      << " >> \"$TOBRIN_TEST_BOXES\"\n"
         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$TOBRIN_TEST_BOXES\"\n"
         "printf '\\n' >> \"$TOBRIN_TEST_BOXES\"\n"
         "exit "
      << status << "\n";
    f.close();
    chmod(path.c_str(), 0700);
}

} // namespace

BoxRecorder::BoxRecorder(const std::string& folder) : m_folder(folder) {
    mkdir(m_folder.c_str(), 0700);
    WriteStub(m_folder + "/zenity", "zenity", 0);
}

void BoxRecorder::AddNotifySend() const {
    WriteStub(m_folder + "/notify-send", "notify-send", 0);
}

void BoxRecorder::BreakZenity() const {
    WriteStub(m_folder + "/zenity", "zenity", 255);
}

std::string BoxRecorder::Path() const {
    const char* pszPath = std::getenv("PATH");
    return "PATH=" + m_folder + ":" + (pszPath ? pszPath : "/usr/bin:/bin");
}

std::string BoxRecorder::EnvEntry() const {
    return "TOBRIN_TEST_BOXES=" + m_folder + "/boxes";
}

std::vector<std::vector<std::string>> BoxRecorder::Boxes() const {
    std::ifstream f(m_folder + "/boxes", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string all = s.str();
    std::vector<std::vector<std::string>> boxes;
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < all.size()) {
        if (all[pos] == '\n') {
            boxes.push_back(args);
            args.clear();
            ++pos;
            continue;
        }
        size_t end = all.find('\0', pos);
        if (end == std::string::npos)
            break;
        args.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return boxes;
}

XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        // -noreset: without it the server resets whenever its last client
        // leaves, and lights and held keys are lost between our clients.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen",
               "0", "1280x1024x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;
    // The server writes its display number once it accepts clients.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    long long deadline = NowMs() + 20000;
    while (NowMs() < deadline && poll(&p, 1, 1000) >= 0) {
        char c;
        if (!p.revents)
            continue;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XServer::~XServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

WaylandCompositor::WaylandCompositor() {
    char folder[] = "/tmp/tobrin-wayland-XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_runtime = folder;
    bool bRoot = geteuid() == 0;
    uid_t nobody = 65534;
    if (bRoot && chown(folder, nobody, nobody) != 0)
        return;
    std::string config = m_runtime + "/config";
    std::ofstream(config).put('\n');
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "HOME=" + m_runtime, "XDG_RUNTIME_DIR=" + m_runtime,
            // No screens, no input devices, no GPU.
            "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
        std::vector<std::string> argv = {"/usr/bin/sway", "-c", config};
        if (bRoot)
            argv.insert(argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::vector<char*> args = Pointers(argv);
        std::vector<char*> envp = Pointers(env);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    m_pid = pid;
    // The socket appears once the compositor accepts clients.
    for (int i = 0; i < 400 && m_socket.empty(); ++i) {
        for (int n = 0; n < 10; ++n) {
            std::string socket = m_runtime + "/wayland-" + std::to_string(n);
            struct stat st;
            if (stat((socket + ".lock").c_str(), &st) == 0 && stat(socket.c_str(), &st) == 0 &&
                S_ISSOCK(st.st_mode))
                m_socket = socket;
        }
        if (m_socket.empty())
            usleep(50000);
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
    }
}

WaylandCompositor::~WaylandCompositor() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
    }
}

} // namespace tobrin_test
