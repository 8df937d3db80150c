// The X11 desktop.

#include "desktops/x11.h"

#include "desktops/x11_selection.h"
#include "system/clock.h"
#include "system/spawn.h"
#include "text/utf.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "desktops/x11_xlib_calls.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include <unistd.h>

namespace tobrin {

namespace {

SelectionAtoms g_atoms;

const WCHAR kOwnerTooSlow[] = WTEXT("The program that holds the clipboard answered too slowly.\r\n"
                                    "The clipboard was left as it was.");

// The extra time a large text gets, so that a busy machine does not make us
// give up on an owner that is still at work on it: a second for every 8 MB.
int ExtraMs(size_t size) {
    return static_cast<int>(size >> 23) * 1000;
}

// The window that an owner's line "ready WINDOW" names.
bool ReadyWindow(const char* pszLine, Window* pWindow) {
    unsigned long window = 0;
    char end = 0;
    if (std::sscanf(pszLine, "ready %lu%c", &window, &end) != 2 || end != '\n' || window == None)
        return false;
    *pWindow = window;
    return true;
}

} // namespace

std::string X11OwnerPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "tobrin-clipboard-owner";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tobrin-clipboard-owner";
}

X11Desktop::X11Desktop(std::string ownerPath, LPCWSTR pszTitle, const char* pszXlib)
    : SessionDesktop(pszTitle), m_ownerPath(std::move(ownerPath)) {
    if (!LoadXlib(pszXlib, &m_problem))
        return;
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

X11Desktop::Targets X11Desktop::QueryTargets(int timeoutMs, long long deadline) {
    m_textTarget = 0;
    std::string data;
    Atom type = None;
    int format = 0;
    SelectionResult result =
        ReadSelection(m_pDisplay, m_window, g_atoms, g_atoms.clipboard, g_atoms.targets, timeoutMs,
                      deadline, &data, &type, &format);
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
    Targets targets = QueryTargets(kX11TimeoutMs, MonotonicMs() + kX11ReadMs);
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

X11Desktop::Fetched X11Desktop::FetchText(int timeoutMs, long long deadline,
                                          std::u16string* pText) {
    Targets targets = QueryTargets(timeoutMs, deadline);
    if (targets == Targets::Silent)
        return Fetched::Silent;
    if (targets == Targets::Slow)
        return Fetched::Slow;
    std::vector<Atom> attempts;
    if (targets == Targets::Text)
        attempts.push_back(m_textTarget);
    else if (targets == Targets::Unknown)
        attempts = {g_atoms.utf8String, g_atoms.string};
    for (Atom target : attempts) {
        std::string data;
        Atom type = None;
        int format = 0;
        SelectionResult result = ReadSelection(m_pDisplay, m_window, g_atoms, g_atoms.clipboard,
                                               target, timeoutMs, deadline, &data, &type, &format);
        if (result == SelectionResult::Timeout)
            return Fetched::Silent;
        if (result == SelectionResult::TooSlow)
            return Fetched::Slow;
        if (result == SelectionResult::Ok &&
            TextOfAnswer(g_atoms, target, type, format, data, pText))
            return Fetched::Text;
    }
    return Fetched::NoText;
}

bool X11Desktop::ReadText(std::u16string* pText, bool* pbText) {
    if (!m_pDisplay)
        return false;
    if (m_owner == OwnerState::Answers) {
        // The text as it is now: the clipboard may have changed since the
        // format was asked for. One deadline for the whole reading.
        switch (FetchText(kX11TimeoutMs, MonotonicMs() + kX11ReadMs, pText)) {
        case Fetched::Text:
            *pbText = true;
            m_original = Utf16ToUtf8(pText->data(), pText->size());
            m_bHadText = true;
            break;
        case Fetched::NoText:
            break;
        case Fetched::Silent:
            m_owner = OwnerState::Silent;
            break;
        case Fetched::Slow:
            m_owner = OwnerState::Slow;
            break;
        }
    }
    if (m_owner == OwnerState::Slow) {
        // Said once: the openings tried after this one fail at once.
        m_owner = OwnerState::Silent;
        ShowBox(kOwnerTooSlow, m_pszTitle, MB_ICONWARNING);
    }
    return m_owner == OwnerState::Answers;
}

void X11Desktop::ReleaseClipboard() {
    m_original = std::string();
    m_bHadText = false;
}

bool X11Desktop::StartOwner(const std::string& text, const std::string* pAnsi, bool bGo,
                            ChildProgram* pOwner) {
    SpawnOptions options;
    options.bPipeIn = true;
    options.bPipeOut = true;
    // Its own session: closing the terminal we were started from must not
    // end the owner (and with it the clipboard).
    options.bNewSession = true;
    if (!SpawnChild(m_ownerPath, {}, options, pOwner))
        return false;
    // The length first: an owner takes only a whole text, never one cut short
    // because we died while writing it. The empty line after the parts ends
    // them.
    const std::string length = std::to_string(text.size()) + "\n";
    const std::string ansiLength = pAnsi ? std::to_string(pAnsi->size()) + "\n" : std::string();
    const std::string_view end = bGo ? "\ngo\n" : "\n";
    const std::string_view ansi = pAnsi ? std::string_view(*pAnsi) : std::string_view();
    const int timeoutMs = kX11TimeoutMs * 2 + ExtraMs(text.size() + ansi.size());
    const bool bWritten =
        bGo ? WriteToChild(pOwner, {length, text, ansiLength, ansi, end}, timeoutMs)
            : SendToChild(pOwner, {length, text, ansiLength, ansi, end}, timeoutMs);
    if (!bWritten) {
        // It cannot have the whole text, so it cannot own the selection.
        KillChild(pOwner);
        return false;
    }
    return true;
}

bool X11Desktop::WriteText(const std::string& text, const std::string* pAnsi) {
    ChildProgram owner;
    if (!StartOwner(text, pAnsi, false, &owner))
        return false;
    // Until it is told to go ahead it cannot take the selection: an owner that
    // is not ready in time is stopped, and the clipboard keeps its text.
    char szLine[64];
    const size_t size = text.size() + (pAnsi ? pAnsi->size() : 0);
    Window window = None;
    if (!ReadLineFromChild(&owner, szLine, sizeof szLine, kX11OwnerReadyMs + ExtraMs(size)) ||
        !ReadyWindow(szLine, &window)) {
        KillChild(&owner);
        return false;
    }
    // From here on it may take the selection at any moment; what it says, or
    // what the clipboard holds once it has been stopped, tells.
    if (WriteToChild(&owner, {"go\n"}, kX11TimeoutMs) &&
        ReadLineFromChild(&owner, szLine, sizeof szLine, kX11OwnerTakeMs) &&
        std::strcmp(szLine, "owned\n") == 0) {
        // It keeps running, so it is never reaped.
        ReleaseChild(&owner);
        CheckServed(text, window);
        return true;
    }
    return Recover(&owner, window, text);
}

void X11Desktop::CheckServed(const std::string& text, unsigned long window) {
    Pause(kX11SettleMs);
    const Window now = XGetSelectionOwner(m_pDisplay, g_atoms.clipboard);
    // Our owner serves the result still.
    if (now == window)
        return;
    if (now == None) {
        SayReplaced();
        return;
    }
    // Another program has taken the selection over: only what it serves
    // tells, and one that does not answer in time tells nothing.
    try {
        std::u16string served;
        Fetched fetched =
            FetchText(kX11SettleAnswerMs, MonotonicMs() + kX11SettleAnswerMs * 2, &served);
        if (fetched == Fetched::NoText ||
            (fetched == Fetched::Text && served != Utf8ToUtf16(text.data(), text.size())))
            SayReplaced();
    } catch (const std::bad_alloc&) {
        // Cannot tell.
    }
}

bool X11Desktop::Recover(ChildProgram* pOwner, unsigned long window, const std::string& text) {
    // Once the server has closed its connection down (its windows are gone
    // then), no request of it can come any more: had it taken the selection,
    // the server has let it go, and nothing it sent can take it later.
    KillChild(pOwner);
    const long long deadline = MonotonicMs() + kX11TimeoutMs;
    XWindowAttributes attributes;
    while (XGetWindowAttributes(m_pDisplay, window, &attributes) && MonotonicMs() < deadline)
        Pause(5);
    const Window now = XGetSelectionOwner(m_pDisplay, g_atoms.clipboard);
    if (now == None || now == window) {
        PutBack();
        return false;
    }
    // The old owner, or a program that took the selection over from ours
    // while it was stalled (a clipboard manager, most often).
    try {
        std::u16string served;
        return FetchText(kX11TimeoutMs, MonotonicMs() + kX11ReadMs, &served) == Fetched::Text &&
               served == Utf8ToUtf16(text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void X11Desktop::PutBack() {
    ChildProgram restorer;
    try {
        if (!m_bHadText || !StartOwner(m_original, nullptr, true, &restorer))
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    char szLine[64];
    const long long deadline = MonotonicMs() + kX11OwnerReadyMs + kX11OwnerTakeMs;
    for (;;) {
        const long long left = deadline - MonotonicMs();
        if (left <= 0 ||
            !ReadLineFromChild(&restorer, szLine, sizeof szLine, static_cast<int>(left)) ||
            std::strcmp(szLine, "owned\n") == 0)
            break;
    }
    ReleaseChild(&restorer);
}

bool X11Desktop::ClearText() {
    XSetSelectionOwner(m_pDisplay, g_atoms.clipboard, m_window, CurrentTime);
    XSync(m_pDisplay, False);
    return true;
}

} // namespace tobrin
