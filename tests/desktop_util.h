// Running the built programs on a real desktop session in the tests: a
// process with a chosen environment, a stub zenity that records its boxes,
// and a headless X server.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tobrin_test {

struct ProcessResult {
    int status = -1;    // exit status, 128 + signal, -1 when it hung
    bool bHung = false; // its output did not end or it did not exit in time
    std::string out;
    std::string err;
    pid_t pid = -1; // also its process group's
};

// Runs argv[0] (a path), in a process group of its own, with exactly the
// environment env, in directory cwd,
// input on its standard input, and reads its standard output and error to
// their ends. A run that takes longer than timeoutMs is killed and marked hung:
// so is one whose output stays open because a background child kept it.
// bQuiet sends its output to /dev/null instead, for programs that leave such a
// child by design.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input, int timeoutMs,
                         bool bQuiet = false);

// Starts argv[0] (a path) as RunProcess does, its output going to /dev/null,
// and returns at once: its process number, which is also its process
// group's, or -1 when it cannot be started.
pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd);
// Waits for a process that StartProcess started: its exit status (128 +
// signal), or -1 when it has not ended within timeoutMs (it is then killed).
int WaitProcess(pid_t pid, int timeoutMs);

// A folder on PATH with a zenity that records each box it is asked for in a
// file: one record per box, its arguments NUL-terminated.
class BoxRecorder {
  public:
    explicit BoxRecorder(const std::string& folder);
    // PATH with the stub first.
    std::string Path() const;
    // The environment entry that tells the stub where to record.
    std::string EnvEntry() const;
    // Adds a stub notify-send that records its notifications alike.
    void AddNotifySend() const;
    // Makes the stub zenity fail as zenity does without a usable display.
    void BreakZenity() const;
    // The boxes shown so far, each as its argument list.
    std::vector<std::vector<std::string>> Boxes() const;

  private:
    std::string m_folder;
};

// A headless X server (Xvfb) of its own: it picks a free display itself and
// keeps its state between clients.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", empty when the server did not start.
    const std::string& Display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A headless Wayland compositor (sway) of its own. Run as root, it runs as
// the user nobody, as sway refuses to run as root.
class WaylandCompositor {
  public:
    WaylandCompositor();
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;
    // The compositor's socket as a path, for WAYLAND_DISPLAY; empty when it
    // did not start.
    const std::string& Socket() const { return m_socket; }
    // Its runtime folder, for XDG_RUNTIME_DIR.
    const std::string& RuntimeDir() const { return m_runtime; }

  private:
    pid_t m_pid = -1;
    std::string m_runtime;
    std::string m_socket;
};

} // namespace tobrin_test
