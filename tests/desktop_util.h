// Running the built programs on a real desktop session in the tests: a stub
// zenity that records its boxes, a headless X server and a headless Wayland
// compositor. The programs themselves run through process_util.h.
#pragma once

#include "process_util.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace tobrin_test {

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
    // Adds a stub kdialog that records its boxes alike.
    void AddKdialog() const;
    // Makes the stub zenity fail as zenity does without a usable display.
    void BreakZenity() const;
    // Makes the stub zenity end as zenity does when the user closes its box.
    void CloseZenityBoxes() const;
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
