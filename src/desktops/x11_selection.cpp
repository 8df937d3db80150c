// X11 selection transfers.

#include "desktops/x11_selection.h"
#include "system/clock.h"

#include <X11/Xatom.h>

#include "desktops/x11_xlib_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include <poll.h>

namespace tobrin {

namespace {

// The most an incremental transfer may bring: more UTF-8 than the longest
// text the program converts.
constexpr size_t kIncrMaxBytes = size_t{512} << 20;

// Xlib's Atom, Window and Time are what x11_protocol.h takes them for.
static_assert(std::is_same_v<Atom, XAtom> && std::is_same_v<Window, XWindow> &&
              std::is_same_v<Time, XTime> && None == kXNone);

// Xlib ignores the value returned; what matters is that the handler returns at all. The failed
// call then reports its error to the caller, as XGetWindowProperty does in ReadProperty.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// What ReadSelection asked for, passed to IsSelectionNotify through Xlib's untyped argument. The
// target is compared too, so that a late answer to a request for another target is not taken for
// this one's.
struct NotifyMatch {
    Window window;
    Atom selection;
    Atom target;
};

Bool IsSelectionNotify(Display*, XEvent* pEvent, XPointer arg) {
    const NotifyMatch* pMatch = reinterpret_cast<const NotifyMatch*>(arg);
    return pEvent->type == SelectionNotify && pEvent->xselection.requestor == pMatch->window &&
           pEvent->xselection.selection == pMatch->selection &&
           pEvent->xselection.target == pMatch->target;
}

struct PropertyMatch {
    Window window;
    Atom property;
};

// Deletions raise PropertyNotify as well, and ReadProperty deletes after reading; only a new value
// can mean that the owner has stored a chunk.
Bool IsNewValue(Display*, XEvent* pEvent, XPointer arg) {
    const PropertyMatch* pMatch = reinterpret_cast<const PropertyMatch*>(arg);
    return pEvent->type == PropertyNotify && pEvent->xproperty.window == pMatch->window &&
           pEvent->xproperty.atom == pMatch->property &&
           pEvent->xproperty.state == PropertyNewValue;
}

// Takes deletions as well as new values, for clearing the queue before a request.
Bool IsAnyProperty(Display*, XEvent* pEvent, XPointer arg) {
    const PropertyMatch* pMatch = reinterpret_cast<const PropertyMatch*>(arg);
    return pEvent->type == PropertyNotify && pEvent->xproperty.window == pMatch->window &&
           pEvent->xproperty.atom == pMatch->property;
}

// Waits for the owner's next answer, at most timeoutMs and never past
// deadline: Ok, Timeout, or TooSlow when the deadline came first.
SelectionResult WaitForAnswer(Display* pDisplay, Bool (*bMatch)(Display*, XEvent*, XPointer),
                              XPointer arg, int timeoutMs, long long deadline, XEvent* pEvent) {
    // The shorter of the two limits counts. With timeoutMs 1000 and 300 ms left, the wait lasts
    // 300 ms and ends as TooSlow; with 5000 ms left it lasts 1000 ms and ends as Timeout. The cast
    // to int cannot overflow, as the minimum is never above timeoutMs.
    const long long left = deadline - MonotonicMs();
    if (left <= 0)
        return SelectionResult::TooSlow;
    if (WaitForEvent(pDisplay, bMatch, arg, static_cast<int>(std::min<long long>(timeoutMs, left)),
                     pEvent))
        return SelectionResult::Ok;
    // WaitForEvent also fails when the connection is lost, which before the deadline counts as
    // Timeout.
    return MonotonicMs() >= deadline ? SelectionResult::TooSlow : SelectionResult::Timeout;
}

} // namespace

void InternSelectionAtoms(Display* pDisplay, SelectionAtoms* pAtoms) {
    // The order must match the indices below: a name put in the middle shifts every atom after it.
    const char* names[] = {"CLIPBOARD",
                           "TARGETS",
                           "TIMESTAMP",
                           "MULTIPLE",
                           "ATOM_PAIR",
                           "UTF8_STRING",
                           "text/plain;charset=utf-8",
                           "TEXT",
                           "INCR",
                           "CLIPBOARD_MANAGER",
                           "SAVE_TARGETS",
                           "TOBRIN_SELECTION",
                           "NULL"};
    Atom atoms[sizeof names / sizeof names[0]];
    // One call asks for all the names together instead of one round trip each. False has the
    // server create the atoms it does not know yet, so that none comes back as None.
    XInternAtoms(pDisplay, const_cast<char**>(names),
                 static_cast<int>(sizeof names / sizeof *names), False, atoms);
    pAtoms->clipboard = atoms[0];
    pAtoms->targets = atoms[1];
    pAtoms->timestamp = atoms[2];
    pAtoms->multiple = atoms[3];
    pAtoms->atomPair = atoms[4];
    pAtoms->utf8String = atoms[5];
    pAtoms->textPlainUtf8 = atoms[6];
    pAtoms->text = atoms[7];
    pAtoms->incr = atoms[8];
    pAtoms->clipboardManager = atoms[9];
    pAtoms->saveTargets = atoms[10];
    pAtoms->property = atoms[11];
    pAtoms->null = atoms[12];
    // These three are predefined by the X protocol with fixed values, so they need no request.
    pAtoms->string = XA_STRING;
    pAtoms->atom = XA_ATOM;
    pAtoms->integer = XA_INTEGER;
}

bool WaitForEvent(Display* pDisplay, Bool (*bMatch)(Display*, XEvent*, XPointer), XPointer arg,
                  int timeoutMs, XEvent* pEvent) {
    // Fixed once, so that events nobody here waits for, or interrupting signals, cannot stretch
    // the wait: each turn polls only for what is left.
    long long deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        // XPending flushes our requests and reads what the server has sent.
        XPending(pDisplay);
        // The queue is searched before polling, since an event Xlib has already read no longer
        // makes the socket readable. A timeoutMs of 0 therefore still checks once.
        if (XCheckIfEvent(pDisplay, pEvent, bMatch, arg))
            return true;
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        struct pollfd pfd = {ConnectionNumber(pDisplay), POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        // A signal only starts another turn; other failures of poll end the wait.
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
}

void SendSelectionNotify(Display* pDisplay, Window requestor, Atom selection, Atom target,
                         Atom property, Time time) {
    XEvent reply;
    // Zeroed so that the fields not set below do not send stray stack bytes.
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = pDisplay;
    reply.xselection.requestor = requestor;
    reply.xselection.selection = selection;
    reply.xselection.target = target;
    reply.xselection.property = property;
    reply.xselection.time = time;
    // With an empty event mask the event goes to the client that created requestor, whatever
    // events it selected. The request may stay in Xlib's buffer until something flushes it.
    XSendEvent(pDisplay, requestor, False, NoEventMask, &reply);
}

void IgnoreXErrors() {
    XSetErrorHandler(IgnoreError);
}

// Window must have selected PropertyChangeMask, else no PropertyNotify arrives and an incremental
// transfer times out. *pData is meaningful only on Ok: when a later step fails it may still hold
// the value that announced the transfer.
SelectionResult ReadSelection(Display* pDisplay, Window window, const SelectionAtoms& atoms,
                              Atom selection, Atom target, int timeoutMs, long long deadline,
                              std::string* pData, Atom* pType, int* pFormat) {
    pData->clear();
    // Asked first to tell NoOwner from Refused: a conversion without an owner is answered like a
    // refusal, with property None.
    if (XGetSelectionOwner(pDisplay, selection) == None)
        return SelectionResult::NoOwner;
    // Leftovers of an earlier transfer that timed out must not be taken for
    // this one's data.
    XDeleteProperty(pDisplay, window, atoms.property);
    // The round trip brings in the event of the deletion above, so that the loop below can remove
    // it along with older ones.
    XSync(pDisplay, False);
    XEvent event;
    PropertyMatch property = {window, atoms.property};
    while (XCheckIfEvent(pDisplay, &event, IsAnyProperty, reinterpret_cast<XPointer>(&property))) {
    }

    XConvertSelection(pDisplay, selection, target, atoms.property, window, CurrentTime);
    NotifyMatch notify = {window, selection, target};
    SelectionResult waited =
        WaitForAnswer(pDisplay, IsSelectionNotify, reinterpret_cast<XPointer>(&notify), timeoutMs,
                      deadline, &event);
    if (waited != SelectionResult::Ok)
        return waited;
    // The owner answers a refusal with the same event, naming no property.
    if (event.xselection.property == None)
        return SelectionResult::Refused;
    if (!ReadProperty(pDisplay, window, atoms.property, true, pData, pType, pFormat))
        return SelectionResult::Refused;
    // A type of INCR means that the value just read only announces the chunks and is not the data.
    if (*pType != atoms.incr)
        return SelectionResult::Ok;

    // Incremental: our deletion of the property (done by ReadProperty) asks
    // for each next chunk. An owner that sends more than any text the
    // program takes is given up like one that stopped.
    XFlush(pDisplay);
    IncrAssembly incr;
    for (;;) {
        waited = WaitForAnswer(pDisplay, IsNewValue, reinterpret_cast<XPointer>(&property),
                               timeoutMs, deadline, &event);
        if (waited != SelectionResult::Ok)
            return waited;
        std::string chunk;
        Atom type = None;
        int format = 0;
        // Nothing there is no failure: storing the INCR announcement raised a new-value event too,
        // which is still queued although that value has been read and deleted. The next turn waits
        // for the next event, still bound by the deadline.
        if (!ReadProperty(pDisplay, window, atoms.property, true, &chunk, &type, &format))
            continue;
        XFlush(pDisplay);
        const IncrStep step = AddIncrChunk(&incr, type, format, chunk, kIncrMaxBytes);
        if (step == IncrStep::Refused)
            return SelectionResult::Refused;
        if (step == IncrStep::TooLarge)
            return SelectionResult::Timeout;
        if (step == IncrStep::Done)
            break;
    }
    // Replaces the announcement's value with the assembled bytes without copying them.
    pData->swap(incr.whole);
    *pType = incr.type;
    *pFormat = incr.format;
    return SelectionResult::Ok;
}

// On false *pType and *pFormat are left alone, but *pData is already empty. A property that exists
// with no items gives true and no bytes, which is how the end of an incremental transfer is told
// from a missing property.
bool ReadProperty(Display* pDisplay, Window window, Atom property, bool bDelete, std::string* pData,
                  Atom* pType, int* pFormat) {
    pData->clear();
    Atom type = None;
    int format = 0;
    unsigned long nItems = 0;
    unsigned long bytesAfter = 0;
    unsigned char* pValue = nullptr;
    // The length is in 32-bit units: ask for everything in one request.
    if (XGetWindowProperty(pDisplay, window, property, 0, 0x1FFFFFFF, bDelete ? True : False,
                           AnyPropertyType, &type, &format, &nItems, &bytesAfter,
                           &pValue) != Success)
        return false;
    // Success with type None means that the window has no such property.
    if (type == None) {
        if (pValue)
            XFree(pValue);
        return false;
    }
    // Xlib hands out format-32 items as longs, whatever their size: where a long has 8 bytes,
    // three atoms take 24 bytes, not 12. AtomsOf counts on the same layout.
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (pValue) {
        // Freed also when the copy runs out of memory: the owner goes on
        // serving after that.
        std::unique_ptr<unsigned char, int (*)(void*)> value(pValue, XFree);
        pData->assign(reinterpret_cast<const char*>(pValue), nItems * unit);
    }
    *pType = type;
    *pFormat = format;
    return true;
}

} // namespace tobrin
