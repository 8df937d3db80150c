// The X11 desktop: the CLIPBOARD selection as the clipboard, Scroll Lock from
// the server, message boxes through kdialog, zenity or notify-send (session.h).
//
// The clipboard's text is read when it is opened (UTF8_STRING, else
// text/plain;charset=utf-8, else STRING, which is ISO 8859-1, else TEXT in
// whichever of these the owner answers with). What is placed is published
// when the clipboard is closed: X11 serves a selection from a running client,
// so the text goes to tobrin-clipboard-owner (x11_owner/main.cpp), which
// keeps serving it after this program has ended, and the close succeeds only
// once the owner has said it holds the selection.
//
// An owner that does not answer within kX11TimeoutMs counts as a clipboard
// that another program holds: the format question answers CF_UNICODETEXT (it
// cannot tell) and opening fails, so the run ends and the clipboard stays as
// it is. So it does for an owner that answers each time within kX11TimeoutMs
// but has not given the whole answer after kX11ReadMs (a trickle of tiny
// increments), and that is said in a box.
#pragma once

#include "platform/desktops/session.h"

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
// How long the owner we hand a text to may take to say that it holds the
// selection, once it has the whole text (more for a large text). It is never
// stopped then: past this we stop waiting and report nothing, and it goes on
// to hold the selection or to end.
constexpr int kX11OwnerAnswerMs = 30000;

class X11Desktop : public SessionDesktop {
  public:
    // Connects to the display named by DISPLAY; ownerPath is the selection
    // owner program to hand results to, and pszTitle the caption of the boxes
    // the desktop shows of its own accord (it must outlive the desktop).
    X11Desktop(std::string ownerPath, LPCWSTR pszTitle);
    ~X11Desktop() override;

    // Whether the display could be opened.
    bool Usable() const { return m_pDisplay != nullptr; }

    // VK_SCROLL: held from the keymap, toggled from the "Scroll Lock"
    // indicator. Other keys read as up.
    SHORT KeyState(int nVirtKey) override;
    // ISO 8859-1 (28591), what STRING carries.
    UINT AnsiCodePage() override { return 28591; }

  protected:
    Content LookAtClipboard() override;
    bool ReadText(std::u16string* pText, bool* pbText) override;
    // Hands the text to a new owner process, with the CF_TEXT bytes for
    // STRING when there are some; true once it holds the selection. The
    // owner is stopped only while it is still being given the text (it is
    // too slow to read it).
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

    // What the selection's owner offers, asked before deadline (MonotonicMs).
    Targets QueryTargets(long long deadline);
    // Reads the clipboard's text into *pText (*pbText true) if it has one,
    // and tells whether its owner answered.
    OwnerState ReadOwnersText(std::u16string* pText, bool* pbText);

    std::string m_ownerPath;
    Display* m_pDisplay = nullptr;
    unsigned long m_window = 0;
    OwnerState m_owner = OwnerState::Answers;
    // Set by the last QueryTargets: the text target to ask for.
    unsigned long m_textTarget = 0;
};

// The selection owner program beside the running executable.
std::string X11OwnerPath();

} // namespace tobrin
