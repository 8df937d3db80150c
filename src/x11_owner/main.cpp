// tobrin-clipboard-owner: serves a text as the X11 CLIPBOARD selection after
// the program that placed it has ended.
//
// Its standard input holds the text in one of these forms, then the go-ahead:
//
//   COUNT LF TEXT LF
//   COUNT LF TEXT COUNT LF LATIN1 LF
//
// Each COUNT is the length of the part after it in bytes, in decimal digits
// (at most 18); TEXT is UTF-8 and LATIN1 ISO 8859-1, exactly COUNT bytes of
// each, and the empty line after the last part ends them. Parts that end
// early (their writer died halfway, say), lack a count line or are not
// followed by that empty line are refused: the program ends with status 2 and
// leaves the selection alone, so that a text cut short never replaces the
// clipboard.
//
// With the whole text it connects to the display and writes "ready", a space,
// its window (in decimal) and a line end, and waits for the line "go" on its
// standard input. Until then it never takes the selection, so its caller may
// stop it at any moment and know that the clipboard keeps its text; an input
// that ends, or brings anything else, ends it with status 2 without taking
// the selection. Told to go ahead it takes the selection, writes "owned" and
// a line end to standard output once the server has confirmed that it owns
// it, and from then on runs detached (all three standard descriptors on
// /dev/null; its own session comes from the caller). Having taken the
// selection it serves it whatever becomes of the caller: a caller that is
// gone before the answer (the write fails) changes nothing.
//
// It serves the text as serve.h says (STRING: LATIN1 exactly as given, or
// without it the text in ISO 8859-1 with "?" for each character it lacks),
// offers it to a clipboard manager (CLIPBOARD_MANAGER, SAVE_TARGETS) when one
// runs, and ends once another program has taken the selection and the
// transfers then in progress are finished or given up.
//
// Exit status 0 when it has served the text until then (or until the X
// server ended), 1 when it cannot take the selection, 2 when the input is
// refused or does not go ahead, and 3 when memory runs out: reading or converting the text (the
// selection is left alone), or, while it serves, when Xlib cannot get the
// memory for an event. A request there is not the memory to answer is only
// refused.

#include "desktops/x11_selection.h"
#include "desktops/x11_xlib.h"
#include "system/clock.h"
#include "text/utf.h"
#include "x11_owner/serve.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using tobrin::MonotonicMs;
using tobrin::SelectionAtoms;

namespace {

// The exit status when memory runs out.
constexpr int kStatusNoMemory = 3;

// The selection served (serve.h), and the display and window it is served
// with.
struct Owner : tobrin::SelectionServer {
    Display* pDisplay = nullptr;
    Window window = 0;
};

// The X calls of the answers, through Xlib.
class XlibPort : public tobrin::SelectionPort {
  public:
    explicit XlibPort(Display* pDisplay) : m_pDisplay(pDisplay) {}
    bool ReadProperty(Window window, Atom property, std::string* pData, Atom* pType,
                      int* pFormat) override {
        return tobrin::ReadProperty(m_pDisplay, window, property, false, pData, pType, pFormat);
    }
    void ChangeProperty(Window window, Atom property, Atom type, int format, const void* pValues,
                        size_t count) override {
        XChangeProperty(m_pDisplay, window, property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(pValues), static_cast<int>(count));
    }
    void WatchProperties(Window window) override {
        XSelectInput(m_pDisplay, window, PropertyChangeMask);
    }
    void Notify(const tobrin::ConversionRequest& request, Atom property) override {
        tobrin::SendSelectionNotify(m_pDisplay, request.requestor, request.selection,
                                    request.target, property, request.time);
    }

  private:
    Display* m_pDisplay;
};

// The most digits of the count line.
constexpr size_t kMaxCountDigits = 18;

// How far the input read so far goes.
enum class Parts {
    Whole,     // all its parts and the empty line after them
    Partial,   // the start of such an input
    Malformed, // neither
};

// Where the parts lie in the input.
struct PartsLayout {
    size_t textStart = 0;
    size_t textSize = 0;
    bool bLatin1 = false;
    size_t latin1Start = 0;
    size_t latin1Size = 0;
    size_t end = 0; // just past the empty line that ends them
};

// Takes one counted part, from *pPos on: Whole with its start in *pStart and
// its length in *pSize, and *pPos moved past it.
Parts TakePart(const std::string& input, size_t* pPos, size_t* pStart, size_t* pSize) {
    const size_t end = input.find('\n', *pPos);
    const size_t digitsEnd = end == std::string::npos ? input.size() : end;
    if (digitsEnd - *pPos > kMaxCountDigits)
        return Parts::Malformed;
    size_t count = 0;
    for (size_t i = *pPos; i < digitsEnd; ++i) {
        if (input[i] < '0' || input[i] > '9')
            return Parts::Malformed;
        count = count * 10 + static_cast<size_t>(input[i] - '0');
    }
    // A count line still coming is refused once it cannot be one.
    if (end == std::string::npos)
        return Parts::Partial;
    if (end == *pPos)
        return Parts::Malformed;
    const size_t start = end + 1;
    if (input.size() - start < count)
        return Parts::Partial;
    *pStart = start;
    *pSize = count;
    *pPos = start + count;
    return Parts::Whole;
}

// Parses the input read so far, in a form described above (the go-ahead
// aside): on Whole, *pLayout tells where the parts lie.
Parts ParseParts(const std::string& input, PartsLayout* pLayout) {
    size_t pos = 0;
    Parts parts = TakePart(input, &pos, &pLayout->textStart, &pLayout->textSize);
    if (parts != Parts::Whole)
        return parts;
    pLayout->bLatin1 = false;
    if (pos < input.size() && input[pos] != '\n') {
        parts = TakePart(input, &pos, &pLayout->latin1Start, &pLayout->latin1Size);
        if (parts != Parts::Whole)
            return parts;
        pLayout->bLatin1 = true;
    }
    if (pos == input.size())
        return Parts::Partial;
    if (input[pos] != '\n')
        return Parts::Malformed;
    pLayout->end = pos + 1;
    return Parts::Whole;
}

// Reads the parts, in a form described above, from fd: the text goes to
// *pText, the Latin-1 part to *pLatin1 (*pbLatin1 tells whether there is
// one), and what was read past them to *pRest. False when the input is not
// in one of those forms.
bool ReadParts(int fd, std::string* pText, std::string* pLatin1, bool* pbLatin1,
               std::string* pRest) {
    std::string input;
    PartsLayout layout;
    char buf[65536];
    for (;;) {
        const Parts parts = ParseParts(input, &layout);
        if (parts == Parts::Malformed)
            return false;
        if (parts == Parts::Whole)
            break;
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        input.append(buf, static_cast<size_t>(got));
    }
    pText->assign(input, layout.textStart, layout.textSize);
    *pbLatin1 = layout.bLatin1;
    if (layout.bLatin1)
        pLatin1->assign(input, layout.latin1Start, layout.latin1Size);
    pRest->assign(input, layout.end, std::string::npos);
    return true;
}

// Reads the rest of the go-ahead line from fd, after rest (what came with
// the parts): whether it is "go".
bool GoesAhead(int fd, std::string rest) {
    const std::string kGo = "go\n";
    while (rest.size() < kGo.size() && rest == kGo.substr(0, rest.size())) {
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        rest.push_back(c);
    }
    return rest.compare(0, kGo.size(), kGo) == 0;
}

// ISO 8859-1 for STRING: "?" for each character beyond U+00FF.
std::string Latin1Of(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        out.push_back(u <= 0xFF ? static_cast<char>(u) : '?');
    }
    return out;
}

Bool IsPropertyNotify(Display*, XEvent* pEvent, XPointer arg) {
    return pEvent->type == PropertyNotify &&
           pEvent->xproperty.window == *reinterpret_cast<Window*>(arg);
}

// A server timestamp: the time of a property change on our window. Taking
// the selection at CurrentTime could lose to a request already on its way.
Time ServerTime(Owner* pOwner) {
    unsigned char none = 0;
    XChangeProperty(pOwner->pDisplay, pOwner->window, pOwner->atoms.property, XA_STRING, 8,
                    PropModeAppend, &none, 0);
    XEvent event;
    if (!tobrin::WaitForEvent(pOwner->pDisplay, IsPropertyNotify,
                              reinterpret_cast<XPointer>(&pOwner->window), 2000, &event))
        return CurrentTime;
    return event.xproperty.time;
}

// Handles the events queued so far.
void HandleEvents(Owner* pOwner) {
    Display* d = pOwner->pDisplay;
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        const long long now = MonotonicMs();
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& r = event.xselectionrequest;
            tobrin::AnswerRequest(pOwner, {r.requestor, r.selection, r.target, r.property, r.time},
                                  now);
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            tobrin::PropertyDeleted(pOwner, event.xproperty.window, event.xproperty.atom, now);
        } else if (event.type == SelectionClear &&
                   event.xselectionclear.selection == pOwner->atoms.clipboard) {
            tobrin::LoseSelection(pOwner, now);
        }
    }
}

// Xlib calls this when the connection breaks, and when it cannot get the
// memory for an event (errno is ENOMEM then); it must not return. Either way
// the selection is gone with the connection.
int EndOnLostConnection(Display*) {
    std::_Exit(errno == ENOMEM ? kStatusNoMemory : 0);
}

// Asks a running clipboard manager to save our text, so that it outlives us.
void OfferToManager(Owner* pOwner) {
    const SelectionAtoms& a = pOwner->atoms;
    if (XGetSelectionOwner(pOwner->pDisplay, a.clipboardManager) == None)
        return;
    Atom saved[] = {a.utf8String, a.textPlainUtf8, a.string};
    XChangeProperty(pOwner->pDisplay, pOwner->window, a.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(saved),
                    static_cast<int>(sizeof saved / sizeof *saved));
    XConvertSelection(pOwner->pDisplay, a.clipboardManager, a.saveTargets, a.property,
                      pOwner->window, pOwner->since);
}

void Detach() {
    static_cast<void>(chdir("/") == 0); // keeps no folder busy
    int null = open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2)
        close(null);
}

} // namespace

// Running out of memory anywhere ends the program with its own status (no
// std::bad_alloc reaches the C++ runtime, which would abort).
int main() try {
    // The caller's terminal may close, and its pipe with it.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    Owner owner;
    std::string rest;
    {
        // Made valid (an unpaired surrogate or stray byte as U+FFFD) once,
        // here; only the two encodings served are kept.
        std::string input;
        bool bLatin1 = false;
        if (!ReadParts(0, &input, &owner.latin1, &bLatin1, &rest))
            return 2;
        std::u16string text = tobrin::Utf8ToUtf16(input.data(), input.size());
        owner.utf8 = tobrin::Utf16ToUtf8(text.data(), text.size());
        if (!bLatin1)
            owner.latin1 = Latin1Of(text);
    }

    // The selection transfers reach Xlib through the table that the loading
    // fills, though this program links the library itself.
    std::string problem;
    if (!tobrin::LoadXlib(tobrin::kXlibName, &problem))
        return 1;
    owner.pDisplay = XOpenDisplay(nullptr);
    if (!owner.pDisplay)
        return 1;
    Display* d = owner.pDisplay;
    tobrin::IgnoreXErrors();
    tobrin::InternSelectionAtoms(d, &owner.atoms);
    long maxRequest = XExtendedMaxRequestSize(d);
    if (maxRequest == 0)
        maxRequest = XMaxRequestSize(d);
    // Chunks well inside one request (its size counts 4-byte units), and
    // small enough for readers that never use big requests.
    // A request holds at least 4,096 bytes (1,024 units, the least a server
    // may take); keep 64 of them for the request's own fields.
    size_t cbRequest = static_cast<size_t>(std::max(maxRequest, 1024L)) * 4;
    owner.chunk = std::min<size_t>(cbRequest - 64, 256 * 1024);
    owner.window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, owner.window, PropertyChangeMask);
    // The window exists on the server before it is named.
    XSync(d, False);

    // Ready: the caller may still stop us, or send anything but the
    // go-ahead, and the clipboard stays as it is.
    char szReady[40];
    int cchReady = std::snprintf(szReady, sizeof szReady, "ready %lu\n",
                                 static_cast<unsigned long>(owner.window));
    if (write(1, szReady, static_cast<size_t>(cchReady)) < 0) {
        // Nobody to tell: the go-ahead, or the end of the input, decides all
        // the same.
    }
    if (!GoesAhead(0, std::move(rest))) {
        XCloseDisplay(d);
        return 2;
    }

    owner.since = ServerTime(&owner);
    XSetSelectionOwner(d, owner.atoms.clipboard, owner.window, owner.since);
    if (XGetSelectionOwner(d, owner.atoms.clipboard) != owner.window) {
        XCloseDisplay(d);
        return 1;
    }

    // The selection is ours now, and the text with it: the caller may have
    // gone meanwhile (the write fails), but the clipboard must not go with it.
    const char kOwned[] = "owned\n";
    if (write(1, kOwned, sizeof kOwned - 1) < 0) {
        // Nobody to tell; serve all the same.
    }
    Detach();
    OfferToManager(&owner);

    XlibPort port(d);
    owner.pPort = &port;
    XSetIOErrorHandler(EndOnLostConnection);
    bool bServerGone = false;
    for (;;) {
        XFlush(d);
        HandleEvents(&owner);
        XFlush(d);
        // The selection lost, and the transfers then in progress finished
        // or given up.
        if (tobrin::ExpireTransfers(&owner, MonotonicMs()))
            break;
        struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
        // The connection closed: the server is gone, and the selection with it.
        if (poll(&pfd, 1, 1000) > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            bServerGone = true;
            break;
        }
    }
    if (!bServerGone) {
        // Another program owns the selection now. Requests already on their
        // way (the round trip brings them all in) are refused, not left
        // waiting.
        XSync(d, False);
        HandleEvents(&owner);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return 0;
} catch (const std::bad_alloc&) {
    return kStatusNoMemory;
}
