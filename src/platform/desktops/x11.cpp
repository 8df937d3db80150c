// The X11 desktop.

#include "platform/desktops/x11.h"

#include "platform/desktops/x11_selection.h"
#include "platform/posix/clock.h"
#include "platform/posix/spawn.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <climits>
#include <cstring>

#include <unistd.h>

namespace tobrin {

namespace {

SelectionAtoms g_atoms;

const WCHAR kOwnerTooSlow[] = WTEXT("The program that holds the clipboard answered too slowly.\r\n"
                                    "The clipboard was left as it was.");

} // namespace

std::string X11OwnerPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "tobrin-clipboard-owner";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tobrin-clipboard-owner";
}

X11Desktop::X11Desktop(std::string ownerPath, LPCWSTR pszTitle)
    : SessionDesktop(pszTitle), m_ownerPath(std::move(ownerPath)) {
    m_pDisplay = XOpenDisplay(nullptr);
    if (!m_pDisplay)
        return;
    IgnoreXErrors();
    InternSelectionAtoms(m_pDisplay, &g_atoms);
    // An unmapped window to receive the selection's data on.
    m_window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m_pDisplay, m_window, PropertyChangeMask);
}

X11Desktop::~X11Desktop() {
    if (m_pDisplay) {
        XDestroyWindow(m_pDisplay, m_window);
        XCloseDisplay(m_pDisplay);
    }
}

SHORT X11Desktop::KeyState(int nVirtKey) {
    if (nVirtKey != VK_SCROLL || !m_pDisplay)
        return 0;
    unsigned state = 0;
    char keys[32];
    KeyCode code = XKeysymToKeycode(m_pDisplay, XK_Scroll_Lock);
    if (code != 0 && XQueryKeymap(m_pDisplay, keys) && (keys[code / 8] & (1 << (code % 8))) != 0)
        state |= KEY_STATE_DOWN;
    // The lock's state is its light: the keymap may tie no modifier to the
    // key, and the light is what the user sees (and what xset sets).
    Bool bOn = False;
    Atom indicator = XInternAtom(m_pDisplay, "Scroll Lock", False);
    if (XkbGetNamedIndicator(m_pDisplay, indicator, nullptr, &bOn, nullptr, nullptr) && bOn)
        state |= KEY_STATE_TOGGLED;
    return static_cast<SHORT>(static_cast<WORD>(state));
}

X11Desktop::Targets X11Desktop::QueryTargets(long long deadline) {
    m_textTarget = 0;
    std::string data;
    Atom type = None;
    int format = 0;
    SelectionResult result =
        ReadSelection(m_pDisplay, m_window, g_atoms, g_atoms.clipboard, g_atoms.targets,
                      kX11TimeoutMs, deadline, &data, &type, &format);
    if (result == SelectionResult::NoOwner)
        return Targets::Empty;
    if (result == SelectionResult::Timeout)
        return Targets::Silent;
    if (result == SelectionResult::TooSlow)
        return Targets::Slow;
    if (result == SelectionResult::Refused)
        return Targets::Unknown;
    switch (OfferOf(g_atoms, data, format, &m_textTarget)) {
    case Offer::Empty:
        return Targets::Empty;
    case Offer::Text:
        return Targets::Text;
    case Offer::NoText:
        return Targets::NoText;
    case Offer::Unknown:
        break;
    }
    return Targets::Unknown;
}

X11Desktop::Content X11Desktop::LookAtClipboard() {
    if (!m_pDisplay)
        return Content::Nothing;
    Targets targets = QueryTargets(MonotonicMs() + kX11ReadMs);
    if (targets == Targets::Empty)
        return Content::Nothing;
    if (targets == Targets::Silent)
        m_owner = OwnerState::Silent;
    if (targets == Targets::Slow)
        m_owner = OwnerState::Slow;
    if (targets == Targets::NoText)
        return Content::NoText;
    // Text, or an owner that would not say (opening will tell).
    return Content::Text;
}

bool X11Desktop::ReadText(std::u16string* pText, bool* pbText) {
    if (!m_pDisplay)
        return false;
    if (m_owner == OwnerState::Answers)
        m_owner = ReadOwnersText(pText, pbText);
    if (m_owner == OwnerState::Slow) {
        // Said once: the openings tried after this one fail at once.
        m_owner = OwnerState::Silent;
        ShowBox(kOwnerTooSlow, m_pszTitle, MB_ICONWARNING);
    }
    return m_owner == OwnerState::Answers;
}

X11Desktop::OwnerState X11Desktop::ReadOwnersText(std::u16string* pText, bool* pbText) {
    // The text as it is now: the clipboard may have changed since the
    // format was asked for. One deadline for the whole reading.
    const long long deadline = MonotonicMs() + kX11ReadMs;
    Targets targets = QueryTargets(deadline);
    if (targets == Targets::Silent)
        return OwnerState::Silent;
    if (targets == Targets::Slow)
        return OwnerState::Slow;
    std::vector<Atom> attempts;
    if (targets == Targets::Text)
        attempts.push_back(m_textTarget);
    else if (targets == Targets::Unknown)
        attempts = {g_atoms.utf8String, g_atoms.string};
    for (Atom target : attempts) {
        std::string data;
        Atom type = None;
        int format = 0;
        SelectionResult result =
            ReadSelection(m_pDisplay, m_window, g_atoms, g_atoms.clipboard, target, kX11TimeoutMs,
                          deadline, &data, &type, &format);
        if (result == SelectionResult::Timeout)
            return OwnerState::Silent;
        if (result == SelectionResult::TooSlow)
            return OwnerState::Slow;
        if (result == SelectionResult::Ok &&
            TextOfAnswer(g_atoms, target, type, format, data, pText)) {
            *pbText = true;
            break;
        }
    }
    return OwnerState::Answers;
}

bool X11Desktop::WriteText(const std::string& text, const std::string* pAnsi) {
    SpawnOptions options;
    options.bPipeIn = true;
    options.bPipeOut = true;
    // Its own session: closing the terminal we were started from must not
    // end the owner (and with it the clipboard).
    options.bNewSession = true;
    ChildProgram owner;
    if (!SpawnChild(m_ownerPath, {}, options, &owner))
        return false;
    // The length first: an owner takes only a whole text, never one cut short
    // because we died while writing it. A large text gets more time (a
    // second more for every 8 MB), so that a busy machine does not make us
    // give up on an owner that is reading.
    const size_t size = text.size() + (pAnsi ? pAnsi->size() : 0);
    const int extraMs = static_cast<int>(size >> 23) * 1000;
    const std::string length = std::to_string(text.size()) + "\n";
    const int timeoutMs = kX11TimeoutMs * 2 + extraMs;
    // The CF_TEXT bytes, when there are some, as a second counted part.
    const bool bWritten =
        pAnsi ? WriteToChild(&owner, {length, text, std::to_string(pAnsi->size()) + "\n", *pAnsi},
                             timeoutMs)
              : WriteToChild(&owner, {length, text}, timeoutMs);
    if (!bWritten) {
        // It cannot have the whole text, so it cannot own the selection.
        KillChild(&owner);
        return false;
    }
    // From here on it may take the selection at any moment, and stopping it
    // then would leave the clipboard without an owner: it is never stopped,
    // only waited for. It converts the text, takes the selection and says
    // "owned", or ends; it then keeps running, so it is never reaped.
    std::string answer;
    return ExchangeWithChild(&owner, std::string(), &answer, true, kX11OwnerAnswerMs + extraMs) &&
           answer == "owned\n";
}

bool X11Desktop::ClearText() {
    XSetSelectionOwner(m_pDisplay, g_atoms.clipboard, m_window, CurrentTime);
    XSync(m_pDisplay, False);
    return true;
}

} // namespace tobrin
