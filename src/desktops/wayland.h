// The Wayland desktop: the clipboard through wl-clipboard's wl-paste and
// wl-copy, message boxes through kdialog, zenity or notify-send (session.h).
//
// Wayland lets only a focused window at the clipboard, so the tools (which
// open a window of their own for a moment) do the transfers. The clipboard is
// read when it is opened (wl-paste -n -t text: the text as UTF-8), and that
// text is kept. What was placed is handed
// over when the clipboard is closed, to a wl-copy of our own that serves it in
// the foreground, in a session of its own (closing the terminal or killing
// this program's process group leaves it serving), reading the text from a
// file written beforehand (so it gets the whole text or, if this program ends
// before it starts, nothing). The close succeeds once wl-paste reads the text
// back. When it does not within kWaylandTimeoutMs, the clipboard is looked
// at while that wl-copy still runs: if it holds the new text after all, the
// close succeeds; if it holds another text or other content (the old one, or
// what another program copied meanwhile), it is left alone and the wl-copy
// stopped, so that it cannot take the clipboard after we have given up;
// otherwise (no text, or it cannot be told) the text read at opening is put
// back by another wl-copy of ours, and the failed one is stopped only once
// that one has taken the clipboard over. So the clipboard ends with the old
// text or the whole new one whenever this program is killed, and the close
// fails, which the program reports as nothing done, unless the new one is
// there. (One order is left open: the failed wl-copy taking the clipboard
// from another program's copy in the instant between the look and its stop;
// the old text then goes back, but a kill before it does leaves nothing.)
//
// A close that succeeds looks at the clipboard once more a moment later
// (kWaylandSettleMs): a clipboard manager that took the new text over serves
// it still; when something else is there, the report says so (SayReplaced).
//
// Wayland has no global key state: Scroll Lock reads as up, and as toggled
// on only where the keyboard shows its light to users in the LED folder
// (/sys/class/leds: any LED named "...::scrolllock" whose brightness is above
// 0), which the compositor lights as the key is toggled. Whether the key is
// held cannot be read at all.
//
// As on X11, a clipboard that cannot be reached (the tools missing, or not
// answering in time) reads as one that may hold text and cannot be opened, so
// the run ends leaving it as it is; missing tools are named in a box first.
//
// No allocation failure leaves a method as an exception: it counts as the
// step failing.
#pragma once

#include "desktops/session.h"
#include "system/spawn.h"

#include <string>
#include <utility>
#include <vector>

namespace tobrin {

// How long wl-paste and wl-copy may take, and a hand-over until the text
// reads back.
constexpr int kWaylandTimeoutMs = 2000;
// How long after a hand-over has read back the clipboard is looked at once
// more, for a clipboard manager's answer.
constexpr int kWaylandSettleMs = 150;

class WaylandDesktop : public SessionDesktop {
  public:
    // pszLedsFolder: the folder of the system's LEDs (/sys/class/leds), one
    // link or folder for each with its file brightness; empty for none.
    WaylandDesktop(LPCWSTR pszTitle, std::string ledsFolder)
        : SessionDesktop(pszTitle), m_ledsFolder(std::move(ledsFolder)) {}

    // VK_SCROLL: KEY_STATE_TOGGLED while a Scroll Lock LED of the folder is
    // lit (a file that is missing or cannot be read counts as dark); never
    // KEY_STATE_DOWN.
    SHORT KeyState(int nVirtKey) override;

    // Forgets the text read at opening.
    void ReleaseClipboard() override;
    // UTF-8 (65001): wl-copy serves UTF-8 for every type.
    UINT AnsiCodePage() override { return CP_UTF8; }

  protected:
    Content LookAtClipboard() override;
    bool ReadText(std::u16string* pText, bool* pbText) override;
    // Hands the text over: true once it reads back. Otherwise the clipboard
    // is left with the old text or this one. wl-copy serves the one text for
    // every type, so the CF_TEXT bytes (UTF-8 here) go unused.
    bool WriteText(const std::string& text, const std::string* pAnsi) override;
    bool ClearText() override;

  private:
    // Runs one of the tools; on ENOENT says once which package has it and
    // marks the clipboard unreachable. The tool's exit status, or -1.
    int RunTool(const char* pszTool, const std::vector<std::string>& args, const std::string& input,
                std::string* pOutput);
    // Runs wl-paste for a hand-over, within timeoutMs, for the clipboard's
    // text (bTypes: the list of its types), leaving the clipboard's
    // reachability alone. Its exit status, or -1 (also when its output cannot
    // be stored).
    int Paste(bool bTypes, std::string* pOutput, int timeoutMs);
    // Starts a wl-copy in the foreground, in a session of its own, serving
    // text (UTF-8) as the clipboard's. False when it cannot be started.
    bool StartServer(const std::string& text, ChildProgram* pServer);
    // Whether the clipboard reads as text before the deadline (MonotonicMs);
    // gives up early once the server has failed.
    bool ReadsBack(const std::string& text, const ChildProgram& server, long long deadline);
    // What the clipboard holds, seen against a text.
    enum class Holding {
        Text,    // that text
        Other,   // another text, or content without text
        Nothing, // nothing, or an empty text
        Unknown, // it cannot be told (wl-paste failing or not answering)
    };
    // Looks at the clipboard, within kWaylandTimeoutMs for each wl-paste.
    Holding Look(const std::string& text);
    // After a hand-over of text that did not read back, its server still
    // running: whether the clipboard holds the text after all. Otherwise
    // the server is stopped and, unless the clipboard holds another text or
    // other content, the text read at opening put back (PutBackOriginal).
    bool Recover(const std::string& text, ChildProgram* pServer);
    // Puts the text read at opening back with a server of its own, then
    // stops the failed server (when it still runs).
    void PutBackOriginal(ChildProgram* pServer);

    std::string m_ledsFolder;
    bool m_bUnreachable = false;
    // The clipboard's text (its bytes, as wl-paste gave them) when it was
    // opened, and whether it had one.
    std::string m_original;
    bool m_bHadText = false;
};

} // namespace tobrin
