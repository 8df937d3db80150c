// The Wayland desktop: the clipboard through wl-clipboard's wl-paste and
// wl-copy, message boxes through zenity (boxes_posix.h).
//
// Wayland lets only a focused window at the clipboard, so the tools (which
// open a window of their own for a moment) do the transfers. The clipboard is
// read when it is opened (wl-paste -n -t text: the text as UTF-8, which
// becomes CF_UNICODETEXT) and what was placed is handed to wl-copy when it is
// closed; the close succeeds once wl-paste reads that text back, since wl-copy
// serves it from a background process that may not have taken the clipboard
// when wl-copy returns.
//
// Wayland has no global key state: Scroll Lock reads as up and off.
//
// As on X11, a clipboard that cannot be reached (the tools missing, or not
// answering in time) reads as one that may hold text and cannot be opened, so
// the run ends leaving it as it is; missing tools are named in a box first.
#pragma once

#include "platform/backend.h"

#include <string>
#include <vector>

namespace tobrin {

// How long wl-paste and wl-copy may take.
constexpr int kWaylandTimeoutMs = 2000;

class WaylandBackend : public PlatformBackend {
  public:
    WaylandBackend() = default;

    int ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    int GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) override;
    BOOL OpenClipboard(HWND hWndNewOwner) override;
    BOOL CloseClipboard() override;

  private:
    // Runs one of the tools; on ENOENT says once which package has it and
    // marks the clipboard unreachable. The tool's exit status, or -1.
    int RunTool(const char* pszTool, const std::vector<std::string>& args, const std::string& input,
                std::string* pOutput);

    bool m_bUnreachable = false;
};

} // namespace tobrin
