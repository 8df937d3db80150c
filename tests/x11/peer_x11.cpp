// An X11 client for the tests: the other programs on tobrin's clipboard.
//
//   peer own TARGET [TYPE]
//                      reads bytes from standard input, takes CLIPBOARD and
//                      serves them as TARGET (of type TYPE, else TARGET) and
//                      TARGETS listing only that; "ready WINDOW" once it owns
//                      it
//   peer incr TARGET END CHUNK...
//                      likewise, but always in increments (INCR) of at most
//                      4 bytes: TYPE:FORMAT (8 or 32) for each chunk in turn
//                      (the last for the rest) and END for the empty chunk
//                      that ends the transfer; a format-32 chunk holds the
//                      number 1
//   peer trickle MS TARGET
//                      likewise, in increments of one byte of type TARGET,
//                      each MS milliseconds after the requestor asked for it
//   peer reclaim       reads bytes from standard input and serves them as
//                      UTF8_STRING, as own does, taking CLIPBOARD back at once
//                      whenever another client takes it (a clipboard manager
//                      that puts the old text back)
//   peer takeover      likewise, but whenever another client takes CLIPBOARD
//                      it reads that client's UTF8_STRING and takes the
//                      selection over with it (as most clipboard managers do)
//   peer stand-in HOW  plays tobrin-clipboard-owner up to the go-ahead: reads
//                      its input, says "ready WINDOW" and reads "go"; then
//                      stops itself (SIGSTOP) when HOW is "stop"; takes
//                      CLIPBOARD with WINDOW and stops itself for "take-stop";
//                      takes it and serves the text as UTF8_STRING until
//                      another client takes it for "take". It never says
//                      "owned".
//   peer mute          takes CLIPBOARD and never answers a request
//   peer owner         prints the window that owns CLIPBOARD (0: none)
//   peer manager       runs a clipboard manager: on SAVE_TARGETS it reads
//                      CLIPBOARD as UTF8_STRING, prints it and ends
//   peer multiple T... converts CLIPBOARD to the targets T at once (MULTIPLE)
//                      and prints a line "T=value" for each, "T refused" for
//                      each that the owner refused
//   peer ask CASE      sends CLIPBOARD's owner one malformed request (see
//                      Ask) and prints how it was answered
//   peer stale         starts reading CLIPBOARD (a text larger than one
//                      chunk) incrementally, then takes the selection from
//                      its owner, asks the old owner's window straight for
//                      the text, and reads the rest of the transfer; prints
//                      how the request was answered and how much was read
//
// The owning modes run until another client takes the selection (reclaim and
// takeover: until they are killed) or they are killed.

#include "desktops/x11_selection.h"
#include "desktops/x11_xlib.h"
#include "system/clock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

tobrin::SelectionAtoms g_atoms;

void Reply(Display* d, const XSelectionRequestEvent& request, Atom property) {
    tobrin::SendSelectionNotify(d, request.requestor, request.selection, request.target, property,
                                request.time);
    XFlush(d);
}

// Takes selection with window w (0: a new one): w, or 0 when it did not get it.
Window Own(Display* d, Atom selection, Window w = 0) {
    if (!w)
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, w, CurrentTime);
    if (XGetSelectionOwner(d, selection) != w)
        return 0;
    return w;
}

// A property's type and format, from "TYPE:FORMAT".
struct Shape {
    Atom type;
    int format;
};

Shape ShapeOf(Display* d, const std::string& typeAndFormat) {
    size_t colon = typeAndFormat.rfind(':');
    return {XInternAtom(d, typeAndFormat.substr(0, colon).c_str(), False),
            colon == std::string::npos ? 8 : std::stoi(typeAndFormat.substr(colon + 1))};
}

// Writes one chunk: data as format 8, else (format 32) the number 1.
void PutChunk(Display* d, Window window, Atom property, const Shape& shape,
              const std::string& data) {
    if (shape.format == 8) {
        XChangeProperty(d, window, property, shape.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        return;
    }
    long one[] = {1};
    XChangeProperty(d, window, property, shape.type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(one), data.empty() ? 0 : 1);
}

struct Incr {
    Window requestor = None;
    Atom property = None;
    size_t sent = 0;
    size_t chunks = 0;
    bool bDone = true;
};

// What an owning mode does when another client takes the selection.
enum class OnLoss {
    End,
    TakeBack, // takes it back at once, serving what it served
    TakeOver, // reads the new owner's UTF8_STRING and takes the selection with it
};

// What an owning mode serves: data as target; chunks empty: in one piece of
// type shape, else in increments shaped as the chunks say, end closing them.
struct Service {
    // data as target, of type target.
    Service(Atom atom, std::string bytes) : target(atom), shape{atom, 8}, data(std::move(bytes)) {}

    Atom target;
    Shape shape;
    std::string data;
    bool bMute = false;
    std::vector<Shape> chunks;
    Shape end = {};
    // The bytes of each increment, and how long after the requestor asked
    // for it each one comes.
    size_t piece = 4;
    int pauseMs = 0;
    OnLoss onLoss = OnLoss::End;
};

// Serves the selection; w (0: a window of its own, announced with "ready")
// owns it already.
int Serve(Display* d, Service service, Window w = 0) {
    tobrin::IgnoreXErrors();
    if (!w) {
        w = Own(d, g_atoms.clipboard);
        if (!w)
            return 1;
        std::printf("ready %lu\n", static_cast<unsigned long>(w));
        std::fflush(stdout);
    }
    const Atom& target = service.target;
    const Shape& shape = service.shape;
    const std::string& data = service.data;
    const std::vector<Shape>& chunks = service.chunks;
    const Shape& end = service.end;
    Incr incr;
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionClear && service.onLoss == OnLoss::End)
            return 0;
        if (event.type == SelectionClear) {
            std::string taken;
            Atom type = None;
            int format = 0;
            if (service.onLoss == OnLoss::TakeOver &&
                tobrin::ReadSelection(d, w, g_atoms, g_atoms.clipboard, g_atoms.utf8String, 2000,
                                      tobrin::MonotonicMs() + 10000, &taken, &type,
                                      &format) == tobrin::SelectionResult::Ok) {
                service = Service(g_atoms.utf8String, taken);
                service.onLoss = OnLoss::TakeOver;
            }
            XSetSelectionOwner(d, g_atoms.clipboard, w, CurrentTime);
            XFlush(d);
            continue;
        }
        if (event.type == PropertyNotify && !incr.bDone &&
            event.xproperty.window == incr.requestor && event.xproperty.atom == incr.property &&
            event.xproperty.state == PropertyDelete) {
            std::string bytes = data.substr(incr.sent, service.piece);
            const Shape& next =
                bytes.empty() ? end : chunks[std::min(incr.chunks, chunks.size() - 1)];
            if (service.pauseMs > 0)
                usleep(static_cast<useconds_t>(service.pauseMs) * 1000);
            PutChunk(d, incr.requestor, incr.property, next, bytes);
            XFlush(d);
            incr.sent += bytes.size();
            ++incr.chunks;
            incr.bDone = bytes.empty();
            continue;
        }
        if (event.type != SelectionRequest || service.bMute)
            continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        if (request.target == g_atoms.targets) {
            Atom targets[] = {g_atoms.targets, target};
            XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 2);
            Reply(d, request, request.property);
        } else if (request.target == target && chunks.empty()) {
            XChangeProperty(d, request.requestor, request.property, shape.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
            Reply(d, request, request.property);
        } else if (request.target == target) {
            long size = static_cast<long>(data.size());
            XSelectInput(d, request.requestor, PropertyChangeMask);
            XChangeProperty(d, request.requestor, request.property, g_atoms.incr, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
            incr = {request.requestor, request.property, 0, 0, false};
            Reply(d, request, request.property);
        } else {
            Reply(d, request, None);
        }
    }
}

// Plays tobrin-clipboard-owner up to the go-ahead: reads its input, says
// "ready WINDOW" and reads "go"; then does as how says, and never says
// "owned".
int StandIn(Display* d, const std::string& how) {
    std::string text;
    // Count lines and their parts, up to the empty line; the first is the text.
    for (bool bFirst = true;; bFirst = false) {
        std::string line;
        if (!std::getline(std::cin, line))
            return 2;
        if (line.empty())
            break;
        std::string part(std::stoul(line), '\0');
        if (!std::cin.read(part.data(), static_cast<std::streamsize>(part.size())))
            return 2;
        if (bFirst)
            text = part;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSync(d, False);
    std::printf("ready %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go) || go != "go")
        return 2;
    if (how == "stop") {
        raise(SIGSTOP);
        return 0;
    }
    if (!Own(d, g_atoms.clipboard, w))
        return 1;
    if (how == "take-stop") {
        raise(SIGSTOP);
        return 0;
    }
    Service service(g_atoms.utf8String, text);
    return Serve(d, service, w);
}

int Manage(Display* d) {
    Window w = Own(d, g_atoms.clipboardManager);
    if (!w)
        return 1;
    XSelectInput(d, w, PropertyChangeMask);
    std::printf("ready %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        if (request.target != g_atoms.saveTargets) {
            Reply(d, request, None);
            continue;
        }
        std::string saved;
        Atom type = None;
        int format = 0;
        tobrin::SelectionResult result =
            tobrin::ReadSelection(d, w, g_atoms, g_atoms.clipboard, g_atoms.utf8String, 2000,
                                  tobrin::MonotonicMs() + 10000, &saved, &type, &format);
        Reply(d, request, result == tobrin::SelectionResult::Ok ? request.property : None);
        std::fwrite(saved.data(), 1, saved.size(), stdout);
        return result == tobrin::SelectionResult::Ok ? 0 : 1;
    }
}

Bool IsNotify(Display*, XEvent* pEvent, XPointer) {
    return pEvent->type == SelectionNotify;
}

// The atoms of a format-32 property of window (deleted once read).
std::vector<Atom> ReadAtoms(Display* d, Window window, Atom property) {
    std::string data;
    Atom type = None;
    int format = 0;
    if (!tobrin::ReadProperty(d, window, property, true, &data, &type, &format) || format != 32)
        return {};
    return tobrin::AtomsOf(data);
}

std::string NameOf(Display* d, Atom atom) {
    if (atom == None)
        return "None";
    char* pName = XGetAtomName(d, atom);
    std::string name = pName ? pName : "?";
    if (pName)
        XFree(pName);
    return name;
}

int Multiple(Display* d, char** targets, int count) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    std::vector<Atom> pairs;
    for (int i = 0; i < count; ++i) {
        pairs.push_back(XInternAtom(d, targets[i], False));
        pairs.push_back(XInternAtom(d, ("TOBRIN_PEER_" + std::to_string(i)).c_str(), False));
    }
    XChangeProperty(d, w, g_atoms.property, g_atoms.atomPair, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    XConvertSelection(d, g_atoms.clipboard, g_atoms.multiple, g_atoms.property, w, CurrentTime);
    XEvent event;
    if (!tobrin::WaitForEvent(d, IsNotify, nullptr, 5000, &event) ||
        event.xselection.property == None)
        return 1;
    std::vector<Atom> answered = ReadAtoms(d, w, g_atoms.property);
    for (int i = 0; i < count && static_cast<size_t>(2 * i + 1) < answered.size(); ++i) {
        if (answered[2 * i + 1] == None) {
            std::printf("%s refused\n", targets[i]);
            continue;
        }
        std::string value;
        Atom type = None;
        int format = 0;
        tobrin::ReadProperty(d, w, answered[2 * i + 1], true, &value, &type, &format);
        std::printf("%s=%s\n", targets[i], value.c_str());
    }
    return 0;
}

// Sends a request for CLIPBOARD as target into property of requestor straight
// to the owner's window, the way the server would pass one on, whoever owns
// the selection now.
void SendRequest(Display* d, Window owner, Window requestor, Atom target, Atom property) {
    XEvent request;
    std::memset(&request, 0, sizeof request);
    request.xselectionrequest.type = SelectionRequest;
    request.xselectionrequest.owner = owner;
    request.xselectionrequest.requestor = requestor;
    request.xselectionrequest.selection = g_atoms.clipboard;
    request.xselectionrequest.target = target;
    request.xselectionrequest.property = property;
    request.xselectionrequest.time = CurrentTime;
    XSendEvent(d, owner, False, NoEventMask, &request);
}

// Sends the owner of CLIPBOARD a request it must refuse or answer without
// harm, and prints "refused", "answered" with the pairs of a MULTIPLE answer,
// or "sent" when no answer can come (the requestor is gone). Cases: empty,
// odd (an odd number of atoms), format8, format16, integer (type INTEGER),
// missing (no property at all), nested (MULTIPLE inside MULTIPLE), no-pair-
// property (a pair whose property is None), self (a pair naming the
// request's own property), no-property (the request names none), gone and
// gone-multiple (sent straight to the owner's window for a requestor window
// that no longer exists).
int Ask(Display* d, const std::string& name) {
    tobrin::IgnoreXErrors();
    Window owner = XGetSelectionOwner(d, g_atoms.clipboard);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom p0 = XInternAtom(d, "TOBRIN_PEER_0", False);
    Atom p1 = XInternAtom(d, "TOBRIN_PEER_1", False);
    Atom property = g_atoms.property;
    auto put32 = [&](Atom type, std::vector<Atom> atoms) {
        XChangeProperty(d, w, property, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
    };
    Atom target = g_atoms.multiple;
    if (name == "empty") {
        put32(g_atoms.atomPair, {});
    } else if (name == "odd") {
        put32(g_atoms.atomPair, {g_atoms.utf8String, p0, g_atoms.string});
    } else if (name == "format8") {
        XChangeProperty(d, w, property, g_atoms.atomPair, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("12345678abcdefgh"), 16);
    } else if (name == "format16") {
        short values[] = {1, 2, 3, 4};
        XChangeProperty(d, w, property, g_atoms.atomPair, 16, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values), 4);
    } else if (name == "integer") {
        put32(XA_INTEGER, {g_atoms.utf8String, p0});
    } else if (name == "missing") {
        XDeleteProperty(d, w, property);
    } else if (name == "nested") {
        put32(g_atoms.atomPair, {g_atoms.multiple, p0, g_atoms.utf8String, p1});
        std::vector<Atom> inner = {g_atoms.multiple, p1};
        XChangeProperty(d, w, p0, g_atoms.atomPair, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(inner.data()), 2);
    } else if (name == "no-pair-property") {
        put32(g_atoms.atomPair, {g_atoms.utf8String, None, g_atoms.string, p1});
    } else if (name == "self") {
        put32(g_atoms.atomPair, {g_atoms.utf8String, property});
    } else if (name == "no-property") {
        property = None;
    } else if (name == "gone" || name == "gone-multiple") {
        // A window of ours that no longer exists.
        Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(d, gone);
        SendRequest(d, owner, gone, name == "gone" ? g_atoms.utf8String : g_atoms.multiple,
                    property);
        XSync(d, False);
        std::printf("sent\n");
        return 0;
    } else {
        return 2;
    }
    XConvertSelection(d, g_atoms.clipboard, target, property, w, CurrentTime);
    XEvent event;
    if (!tobrin::WaitForEvent(d, IsNotify, nullptr, 5000, &event)) {
        std::printf("no answer\n");
        return 0;
    }
    if (event.xselection.property == None) {
        std::printf("refused\n");
        return 0;
    }
    std::printf("answered");
    for (Atom atom : ReadAtoms(d, w, event.xselection.property))
        std::printf(" %s", NameOf(d, atom).c_str());
    std::printf("\n");
    return 0;
}

struct PropertyState {
    Window window;
    Atom property;
    int state; // -1: either
};

Bool IsPropertyState(Display*, XEvent* pEvent, XPointer arg) {
    const PropertyState* pMatch = reinterpret_cast<const PropertyState*>(arg);
    return pEvent->type == PropertyNotify && pEvent->xproperty.window == pMatch->window &&
           pEvent->xproperty.atom == pMatch->property &&
           (pMatch->state < 0 || pEvent->xproperty.state == pMatch->state);
}

int Stale(Display* d) {
    tobrin::IgnoreXErrors();
    Window owner = XGetSelectionOwner(d, g_atoms.clipboard);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    Atom chunkProperty = g_atoms.property;
    XConvertSelection(d, g_atoms.clipboard, g_atoms.utf8String, chunkProperty, w, CurrentTime);
    XEvent event;
    if (!tobrin::WaitForEvent(d, IsNotify, nullptr, 5000, &event) ||
        event.xselection.property == None)
        return 1;
    // Deleting the size asks for the first chunk: the first new value after
    // that deletion (in the order the server sent them) is the chunk.
    std::vector<Atom> size = ReadAtoms(d, w, chunkProperty);
    if (size.size() != 1)
        return 1;
    bool bDeleted = false;
    for (;;) {
        PropertyState any = {w, chunkProperty, -1};
        if (!tobrin::WaitForEvent(d, IsPropertyState, reinterpret_cast<XPointer>(&any), 5000,
                                  &event))
            return 1;
        if (event.xproperty.state == PropertyDelete)
            bDeleted = true;
        else if (bDeleted)
            break;
    }
    std::string chunk;
    Atom type = None;
    int format = 0;
    if (!tobrin::ReadProperty(d, w, chunkProperty, false, &chunk, &type, &format))
        return 1;
    size_t read = chunk.size();

    // Another program takes the selection; then the old owner is asked
    // straight for the text, and the transfer goes on: deleting the chunk
    // asks for the next.
    Window next = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, g_atoms.clipboard, next, CurrentTime);
    Atom asked = XInternAtom(d, "TOBRIN_PEER_0", False);
    SendRequest(d, owner, w, g_atoms.utf8String, asked);
    XDeleteProperty(d, w, chunkProperty);
    XFlush(d);

    std::string answer = "unanswered";
    bool bEnded = false;
    PropertyState chunks = {w, chunkProperty, PropertyNewValue};
    long long deadline = tobrin::MonotonicMs() + 2000;
    while (tobrin::MonotonicMs() < deadline && !bEnded) {
        if (tobrin::WaitForEvent(d, IsNotify, nullptr, 10, &event))
            answer = event.xselection.property == None ? "refused" : "served";
        if (!tobrin::WaitForEvent(d, IsPropertyState, reinterpret_cast<XPointer>(&chunks), 50,
                                  &event) ||
            !tobrin::ReadProperty(d, w, chunkProperty, true, &chunk, &type, &format))
            continue;
        read += chunk.size();
        bEnded = chunk.empty();
        deadline = tobrin::MonotonicMs() + 2000;
    }
    std::printf("asked: %s\nread: %zu bytes, %s\n", answer.c_str(), read,
                bEnded ? "ended" : "cut off");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string problem;
    if (!tobrin::LoadXlib(tobrin::kXlibName, &problem))
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d || argc < 2)
        return 2;
    tobrin::InternSelectionAtoms(d, &g_atoms);
    std::string mode = argv[1];
    int status = 2;
    if ((mode == "own" && (argc == 3 || argc == 4)) || (mode == "incr" && argc >= 5) ||
        (mode == "trickle" && argc == 4) ||
        ((mode == "reclaim" || mode == "takeover") && argc == 2)) {
        std::string data((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
        Atom target =
            argc > 2 ? XInternAtom(d, argv[mode == "trickle" ? 3 : 2], False) : g_atoms.utf8String;
        Service service(target, data);
        if (mode == "trickle") {
            service.chunks = {service.shape};
            service.end = service.shape;
            service.piece = 1;
            service.pauseMs = std::stoi(argv[2]);
        } else if (mode == "own" && argc == 4) {
            service.shape.type = XInternAtom(d, argv[3], False);
        } else if (mode == "incr") {
            for (int i = 4; i < argc; ++i)
                service.chunks.push_back(ShapeOf(d, argv[i]));
            service.end = ShapeOf(d, argv[3]);
        } else if (mode != "own") {
            service.onLoss = mode == "reclaim" ? OnLoss::TakeBack : OnLoss::TakeOver;
        }
        status = Serve(d, service);
    } else if (mode == "stand-in" && argc == 3) {
        status = StandIn(d, argv[2]);
    } else if (mode == "mute") {
        Service service(XA_STRING, "");
        service.bMute = true;
        status = Serve(d, service);
    } else if (mode == "owner") {
        std::printf("%lu\n", static_cast<unsigned long>(XGetSelectionOwner(d, g_atoms.clipboard)));
        status = 0;
    } else if (mode == "manager") {
        status = Manage(d);
    } else if (mode == "multiple") {
        status = Multiple(d, argv + 2, argc - 2);
    } else if (mode == "ask" && argc == 3) {
        status = Ask(d, argv[2]);
    } else if (mode == "stale") {
        status = Stale(d);
    }
    XCloseDisplay(d);
    return status;
}
