// The X11 desktop: the CLIPBOARD selection as the clipboard, Scroll Lock from
// the server, message boxes through kdialog, zenity or notify-send (session.h).
//
// The clipboard's text is read when it is opened (UTF8_STRING, else
// text/plain;charset=utf-8, else STRING, which is ISO 8859-1, else TEXT in
// whichever of these the owner answers with), and that text is kept. What is
// placed is published when the clipboard is closed: X11 serves a selection
// from a running client, so the text goes to tobrin-clipboard-owner
// (x11_owner/main.cpp), which keeps serving it after this program has ended.
// The owner takes the selection only once told to go ahead, after it has
// said that it has the whole text and is ready; so one that is not ready in
// time is stopped, and the clipboard keeps its text. One told to go ahead
// that does not say in time that it holds the selection is stopped too, and
// once the server has closed it down (it can take nothing any more), the
// clipboard is looked at: left without an owner, it gets the text read at
// opening back, from a new owner; served by another program, the close
// succeeds if that program serves the result. So the close succeeds only
// when the clipboard serves the result, and the clipboard ends with the old
// text or the whole new one.
//
// Once the owner holds the selection, the clipboard is given kX11SettleMs
// to settle and looked at again: a clipboard manager may have taken the
// selection over (most serve the same text, which is fine) or put the old
// text back. If it serves something else now, the report says so
// (SayReplaced).
//
// An owner that does not answer within kX11TimeoutMs counts as a clipboard
// that another program holds: the format question answers CF_UNICODETEXT (it
// cannot tell) and opening fails, so the run ends and the clipboard stays as
// it is. So it does for an owner that answers each time within kX11TimeoutMs
// but has not given the whole answer after kX11ReadMs (a trickle of tiny
// increments), and that is said in a box.
//
// No allocation failure leaves a method as an exception once an owner may
// take the selection.
#pragma once

#include "desktops/session.h"
#include "desktops/x11_xlib.h"
#include "system/spawn.h"

#include <string>

typedef struct _XDisplay Display;

namespace tobrin {

// How long the selection's owner may take to answer a request.
constexpr int kX11TimeoutMs = 2000;
// How long the owner may take in all to give the clipboard's text (and,
// before it, the list of its formats). Our own owner gives the longest text
// the program converts (2^27 UTF-16 units, up to 384 MiB of UTF-8) in about
// 1.2 s on a local server, xclip in about 0.9 s: ten times that leaves room
// for a busy machine and a slower owner, and a user waits no longer.
constexpr int kX11ReadMs = 10000;
// How long the owner we hand a text to may take to say that it is ready, once
// it has been given the whole text (more for a large text). Past this it is
// stopped: not told to go ahead, it cannot have taken the selection.
constexpr int kX11OwnerReadyMs = 5000;
// How long it may take, told to go ahead, to say that it holds the selection.
constexpr int kX11OwnerTakeMs = 2000;
// How long the clipboard is left to settle once the owner holds it, and how
// long another program that has taken it over may take for each step of the
// two requests that then read its text (at most about 200 ms in all, but for
// a large text that comes in increments).
constexpr int kX11SettleMs = 100;
constexpr int kX11SettleAnswerMs = 50;

class X11Desktop : public SessionDesktop {
  public:
    // Loads libX11 from pszXlib (LoadXlib) and connects to the display named
    // by DISPLAY; ownerPath is the selection owner program to hand results
    // to, and pszTitle the caption of the boxes the desktop shows of its own
    // accord (it must outlive the desktop).
    X11Desktop(std::string ownerPath, LPCWSTR pszTitle, const char* pszXlib = kXlibName);
    ~X11Desktop() override;

    // Whether the display could be opened. A library that cannot be loaded
    // leaves the desktop as unusable as a server that cannot be reached.
    bool Usable() const { return m_pDisplay != nullptr; }
    // Why the library could not be loaded; empty when it was.
    const std::string& Problem() const { return m_problem; }

    // VK_SCROLL: held from the keymap, toggled from the "Scroll Lock"
    // indicator. Other keys read as up.
    SHORT KeyState(int nVirtKey) override;
    // ISO 8859-1 (28591), what STRING carries.
    UINT AnsiCodePage() override { return 28591; }

    // Forgets the text read at opening.
    void ReleaseClipboard() override;

  protected:
    Content LookAtClipboard() override;
    bool ReadText(std::u16string* pText, bool* pbText) override;
    // Hands the text to a new owner process, with the CF_TEXT bytes for
    // STRING when there are some: true once the clipboard serves it (from
    // that owner, or from another program that took it over from the owner
    // while it was stalled). False leaves the clipboard with the old text, or
    // with what another program has put there meanwhile.
    bool WriteText(const std::string& text, const std::string* pAnsi) override;
    // Takes the selection with our own window, so that it has no owner once
    // this program ends.
    bool ClearText() override;

  private:
    enum class Targets { Empty, Text, NoText, Unknown, Silent, Slow };
    // Whether the selection's owner answers: Silent when it did not in time,
    // Slow when it answered each time but not the whole by the deadline
    // (which the next opening says in a box); the clipboard cannot be opened
    // then.
    enum class OwnerState { Answers, Silent, Slow };

    // What the selection's owner offers, each request answered within
    // timeoutMs and the whole before deadline (MonotonicMs).
    Targets QueryTargets(int timeoutMs, long long deadline);
    enum class Fetched { Text, NoText, Silent, Slow };
    // The clipboard's text as it is now, each request answered within
    // timeoutMs and the whole before deadline: Silent when its owner does
    // not answer in time, Slow when it does not give the whole in time.
    Fetched FetchText(int timeoutMs, long long deadline, std::u16string* pText);
    // Starts an owner and writes it text (UTF-8), pAnsi (the CF_TEXT bytes,
    // null when none) and, when bGo, the go-ahead. False, with the owner
    // stopped, when it cannot be started or does not take its input in time.
    bool StartOwner(const std::string& text, const std::string* pAnsi, bool bGo,
                    ChildProgram* pOwner);
    // After the owner, at window, has said that it holds the selection: lets
    // the clipboard settle and says when it no longer serves text
    // (SayReplaced).
    void CheckServed(const std::string& text, unsigned long window);
    // After the owner, at window, was told to go ahead and did not say in
    // time that it holds the selection: stops it, waits until the server has
    // closed it down, and looks at the clipboard. Without an owner now, it
    // gets the text read at opening back. True when another program serves
    // text there.
    bool Recover(ChildProgram* pOwner, unsigned long window, const std::string& text);
    // Hands the text read at opening to a new owner, told to go ahead at
    // once, and waits a while for it to hold the selection. It is left
    // running whatever it answers: it can only bring back the user's own
    // text.
    void PutBack();

    std::string m_ownerPath;
    std::string m_problem;
    Display* m_pDisplay = nullptr;
    unsigned long m_window = 0;
    OwnerState m_owner = OwnerState::Answers;
    // Set by the last QueryTargets: the text target to ask for.
    unsigned long m_textTarget = 0;
    // The clipboard's text (UTF-8) when it was opened, and whether it had one.
    std::string m_original;
    bool m_bHadText = false;
};

// The selection owner program beside the running executable.
std::string X11OwnerPath();

} // namespace tobrin
