/*
 * Replaces dialog programs with shell scripts that log their arguments, and runs private display
 * servers as child processes. A script appends to the file named in TOBRIN_TEST_BOXES and Boxes
 * parses it back, so a program under test needs both Path and EnvEntry in its environment. The
 * server constructors fork, then block until the child is ready, dead or out of time; the
 * destructors end the child and reap it.
 */
#include "desktop_util.h"

#include "system/clock.h"
#include "test_util.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tobrin_test {

namespace {

// A run appends its name and arguments, a NUL after each, then a newline: zenity --info leaves
// zenity, NUL, --info, NUL, newline. Writing to an existing path replaces the script, which is how
// a later call changes a stub's behaviour.
void WriteStub(const std::string& path, const std::string& name, int status,
               const std::string& errors = "") {
    std::ofstream f(path);
    f << "#!/bin/sh\n"
         "printf '%s\\0' "
      << name
      << " >> \"$TOBRIN_TEST_BOXES\"\n"
         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$TOBRIN_TEST_BOXES\"\n"
         "printf '\\n' >> \"$TOBRIN_TEST_BOXES\"\n";
    // The text lands between single quotes in the script, so it must not hold one itself.
    if (!errors.empty())
        f << "printf '%s\\n' '" << errors << "' >&2\n";
    f << "exit " << status << "\n";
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
    // zenity's status when the user closes the box, too.
    WriteStub(m_folder + "/zenity", "zenity", 1,
              "(zenity:4242): Gtk-WARNING **: 11:17:55.048: cannot open display: ");
}

void BoxRecorder::AddKdialog() const {
    WriteStub(m_folder + "/kdialog", "kdialog", 0);
}

void BoxRecorder::CloseZenityBoxes() const {
    WriteStub(m_folder + "/zenity", "zenity", 1);
}

std::string BoxRecorder::Path() const {
    const char* pszPath = std::getenv("PATH");
    return "PATH=" + m_folder + ":" + (pszPath ? pszPath : "/usr/bin:/bin");
}

std::string BoxRecorder::EnvEntry() const {
    return "TOBRIN_TEST_BOXES=" + m_folder + "/boxes";
}

std::vector<std::vector<std::string>> BoxRecorder::Boxes() const {
    const std::string all = ReadFileBytes(m_folder + "/boxes");
    std::vector<std::vector<std::string>> boxes;
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < all.size()) {
        // A newline ends a record only where an argument would begin; one further inside an
        // argument is passed over by the search for the NUL below and stays in the text.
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
    // With the parent's write end closed, a child that dies makes the read below return 0, instead
    // of leaving the loop to wait out its 20 seconds.
    close(fds[1]);
    m_pid = pid;
    // The server writes its display number once it accepts clients.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    long long deadline = tobrin::MonotonicMs() + 20000;
    // Bytes come one at a time up to the newline: 9, 9, newline gives :99. The poll timeout of one
    // second lets the deadline be checked while nothing arrives.
    while (tobrin::MonotonicMs() < deadline && poll(&p, 1, 1000) >= 0) {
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
        // execve gets this list as the whole environment, so no DISPLAY or WAYLAND_DISPLAY of the
        // session around the tests reaches sway.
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
        // A child that has exited is reaped here, and m_pid goes back to -1 so that the destructor
        // does not signal a number the system may have given to another process.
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
    // The compositor has been waited for by now, so it cannot add files during the removal. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
    }
}

} // namespace tobrin_test
