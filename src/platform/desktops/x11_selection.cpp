// X11 selection transfers.

#include "platform/desktops/x11_selection.h"
#include "platform/posix/clock.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>

namespace tobrin {

namespace {

// The longest an incremental transfer may take in all, and the most it may
// bring: more UTF-8 than the longest text the program converts.
constexpr long long kIncrTotalMs = 60 * 1000;
constexpr size_t kIncrMaxBytes = size_t{512} << 20;

// Xlib's default handler prints the error and ends the process; returning from this one lets the
// program go on.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

struct NotifyMatch {
    Window window;
    Atom selection;
    Atom target;
};

// Runs inside XCheckIfEvent, where Xlib must not be called, so it only compares fields. Comparing
// the target keeps a late answer to an earlier request for another target from being taken for
// this one. The property is left out because an owner that refuses sends None there.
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

// Our own deletion of the property raises a PropertyNotify too, with state PropertyDelete; without
// the state test it would pass for a chunk.
Bool IsNewValue(Display*, XEvent* pEvent, XPointer arg) {
    const PropertyMatch* pMatch = reinterpret_cast<const PropertyMatch*>(arg);
    return pEvent->type == PropertyNotify && pEvent->xproperty.window == pMatch->window &&
           pEvent->xproperty.atom == pMatch->property &&
           pEvent->xproperty.state == PropertyNewValue;
}

Bool IsAnyProperty(Display*, XEvent* pEvent, XPointer arg) {
    const PropertyMatch* pMatch = reinterpret_cast<const PropertyMatch*>(arg);
    return pEvent->type == PropertyNotify && pEvent->xproperty.window == pMatch->window &&
           pEvent->xproperty.atom == pMatch->property;
}

} // namespace

// One call interns the whole list and, because of False, creates the atoms the server does not
// know yet. The indexes below follow the order of names, so a name added in the middle shifts
// those after it.
void InternSelectionAtoms(Display* pDisplay, SelectionAtoms* pAtoms) {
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
                           "TOBRIN_SELECTION"};
    Atom atoms[sizeof names / sizeof names[0]];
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
    pAtoms->string = XA_STRING;
}

// Takes the first matching event out of the queue and leaves the others there for later calls. The
// deadline is fixed at entry, so unrelated events wake the loop without lengthening the wait.
bool WaitForEvent(Display* pDisplay, Bool (*bMatch)(Display*, XEvent*, XPointer), XPointer arg,
                  int timeoutMs, XEvent* pEvent) {
    long long deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        // XPending flushes our requests and reads what the server has sent.
        XPending(pDisplay);
        if (XCheckIfEvent(pDisplay, pEvent, bMatch, arg))
            return true;
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        struct pollfd pfd = {ConnectionNumber(pDisplay), POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
}

void IgnoreXErrors() {
    XSetErrorHandler(IgnoreError);
}

// The outputs count only after Ok: a transfer given up midway can leave the INCR property's bytes
// and type in them. The window must have PropertyChangeMask selected, or the chunks of an
// incremental transfer go unnoticed.
SelectionResult ReadSelection(Display* pDisplay, Window window, const SelectionAtoms& atoms,
                              Atom selection, Atom target, int timeoutMs, std::string* pData,
                              Atom* pType, int* pFormat) {
    pData->clear();
    if (XGetSelectionOwner(pDisplay, selection) == None)
        return SelectionResult::NoOwner;
    // Leftovers of an earlier transfer that timed out must not be taken for
    // this one's data.
    XDeleteProperty(pDisplay, window, atoms.property);
    // The round trip brings in the events raised up to the deletion, so that the loop below can
    // drop them before the new request is made.
    XSync(pDisplay, False);
    XEvent event;
    PropertyMatch property = {window, atoms.property};
    while (XCheckIfEvent(pDisplay, &event, IsAnyProperty, reinterpret_cast<XPointer>(&property))) {
    }

    XConvertSelection(pDisplay, selection, target, atoms.property, window, CurrentTime);
    NotifyMatch notify = {window, selection, target};
    if (!WaitForEvent(pDisplay, IsSelectionNotify, reinterpret_cast<XPointer>(&notify), timeoutMs,
                      &event))
        return SelectionResult::Timeout;
    if (event.xselection.property == None)
        return SelectionResult::Refused;
    if (!ReadProperty(pDisplay, window, atoms.property, true, pData, pType, pFormat))
        return SelectionResult::Refused;
    if (*pType != atoms.incr)
        return SelectionResult::Ok;

    // Incremental: our deletion of the property (done by ReadProperty) asks
    // for each next chunk; an empty chunk ends the transfer. Every chunk has
    // the first one's type and format, which stand for the whole; a transfer
    // that changes them is refused. An owner that keeps sending for too long,
    // or more than any text the program takes, is given up like one that
    // stopped.
    XFlush(pDisplay);
    std::string whole;
    bool bFirst = true;
    const long long deadline = MonotonicMs() + kIncrTotalMs;
    for (;;) {
        // timeoutMs limits the gap between chunks, this limits the sum: an owner sending a few
        // bytes every 1.5 s stays within a timeout of 2000 ms but is given up after 60 s. The size
        // is tested before the next chunk is read, so whole may pass the limit by one chunk.
        if (MonotonicMs() > deadline || whole.size() > kIncrMaxBytes)
            return SelectionResult::Timeout;
        if (!WaitForEvent(pDisplay, IsNewValue, reinterpret_cast<XPointer>(&property), timeoutMs,
                          &event))
            return SelectionResult::Timeout;
        std::string chunk;
        Atom type = None;
        int format = 0;
        // The event raised when the owner stored the INCR property can still be queued at the
        // first pass, while that property is already deleted. Finding nothing is therefore normal
        // and means waiting on.
        if (!ReadProperty(pDisplay, window, atoms.property, true, &chunk, &type, &format))
            continue;
        XFlush(pDisplay);
        if (bFirst) {
            *pType = type;
            *pFormat = format;
            bFirst = false;
        } else if (type != *pType || format != *pFormat) {
            return SelectionResult::Refused;
        }
        if (chunk.empty())
            break;
        whole += chunk;
    }
    pData->swap(whole);
    return SelectionResult::Ok;
}

bool ReadProperty(Display* pDisplay, Window window, Atom property, bool bDelete, std::string* pData,
                  Atom* pType, int* pFormat) {
    pData->clear();
    Atom type = None;
    int format = 0;
    unsigned long nItems = 0;
    // The request covers 0x1FFFFFFF * 4 = 2,147,483,644 bytes. The server deletes the property
    // only when nothing is left after the part read.
    unsigned long bytesAfter = 0;
    unsigned char* pValue = nullptr;
    // The length is in 32-bit units: ask for everything in one request.
    if (XGetWindowProperty(pDisplay, window, property, 0, 0x1FFFFFFF, bDelete ? True : False,
                           AnyPropertyType, &type, &format, &nItems, &bytesAfter,
                           &pValue) != Success)
        return false;
    // A missing property has type None; an existing one with no items passes and gives empty data,
    // which is how ReadSelection sees the end of a transfer.
    if (type == None) {
        if (pValue)
            XFree(pValue);
        return false;
    }
    // Xlib hands out 32-bit items as long: where long has 8 bytes, three atoms take 24 bytes, not
    // 12.
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (pValue) {
        pData->assign(reinterpret_cast<const char*>(pValue), nItems * unit);
        XFree(pValue);
    }
    *pType = type;
    *pFormat = format;
    return true;
}

// Takes format 32 data as ReadProperty stores it, one long per atom. Bytes short of a whole atom
// are dropped: with an 8-byte long, 20 bytes give two atoms.
std::vector<Atom> AtomsOf(const std::string& data) {
    std::vector<Atom> atoms(data.size() / sizeof(unsigned long));
    for (size_t i = 0; i < atoms.size(); ++i) {
        unsigned long value;
        std::memcpy(&value, data.data() + i * sizeof value, sizeof value);
        atoms[i] = static_cast<Atom>(value);
    }
    return atoms;
}

} // namespace tobrin
