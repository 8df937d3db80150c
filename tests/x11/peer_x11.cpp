// An X11 client for the tests: the other programs on tobrin's clipboard.
//
//   peer own TARGET    reads bytes from standard input, takes CLIPBOARD and
//                      serves them as TARGET (of type TARGET) and TARGETS
//                      listing only that; "ready WINDOW" once it owns it
//   peer mute          takes CLIPBOARD and never answers a request
//   peer owner         prints the window that owns CLIPBOARD (0: none)
//   peer manager       runs a clipboard manager: on SAVE_TARGETS it reads
//                      CLIPBOARD as UTF8_STRING, prints it and ends
//   peer multiple T... converts CLIPBOARD to the targets T at once (MULTIPLE)
//                      and prints a line "T=value" for each, "T refused" for
//                      each that the owner refused
//
// The owning modes run until another client takes the selection or they are
// killed.

#include "platform/selection_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

tobrin::SelectionAtoms g_atoms;

void Reply(Display* d, const XSelectionRequestEvent& request, Atom property) {
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

Window Own(Display* d, Atom selection) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, w, CurrentTime);
    if (XGetSelectionOwner(d, selection) != w)
        return 0;
    return w;
}

int Serve(Display* d, Atom target, const std::string& data, bool bMute) {
    Window w = Own(d, g_atoms.clipboard);
    if (!w)
        return 1;
    std::printf("ready %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionClear)
            return 0;
        if (event.type != SelectionRequest || bMute)
            continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        if (request.target == g_atoms.targets) {
            Atom targets[] = {g_atoms.targets, target};
            XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 2);
            Reply(d, request, request.property);
        } else if (request.target == target) {
            XChangeProperty(d, request.requestor, request.property, target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
            Reply(d, request, request.property);
        } else {
            Reply(d, request, None);
        }
    }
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
        tobrin::SelectionResult result = tobrin::ReadSelection(
            d, w, g_atoms, g_atoms.clipboard, g_atoms.utf8String, 2000, &saved, &type, &format);
        Reply(d, request, result == tobrin::SelectionResult::Ok ? request.property : None);
        std::fwrite(saved.data(), 1, saved.size(), stdout);
        return result == tobrin::SelectionResult::Ok ? 0 : 1;
    }
}

Bool IsNotify(Display*, XEvent* pEvent, XPointer) {
    return pEvent->type == SelectionNotify;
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
    Atom type = None;
    int format = 0;
    unsigned long nItems = 0;
    unsigned long after = 0;
    unsigned char* pValue = nullptr;
    XGetWindowProperty(d, w, g_atoms.property, 0, 1024, False, AnyPropertyType, &type, &format,
                       &nItems, &after, &pValue);
    std::vector<Atom> answered(nItems);
    if (pValue) {
        std::memcpy(answered.data(), pValue, nItems * sizeof(Atom));
        XFree(pValue);
    }
    for (int i = 0; i < count && static_cast<size_t>(2 * i + 1) < answered.size(); ++i) {
        if (answered[2 * i + 1] == None) {
            std::printf("%s refused\n", targets[i]);
            continue;
        }
        pValue = nullptr;
        XGetWindowProperty(d, w, answered[2 * i + 1], 0, 0x1FFFFFFF, True, AnyPropertyType, &type,
                           &format, &nItems, &after, &pValue);
        std::printf("%s=%.*s\n", targets[i], static_cast<int>(nItems),
                    pValue ? reinterpret_cast<const char*>(pValue) : "");
        if (pValue)
            XFree(pValue);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d || argc < 2)
        return 2;
    tobrin::InternSelectionAtoms(d, &g_atoms);
    std::string mode = argv[1];
    int status = 2;
    if (mode == "own" && argc == 3) {
        std::string data((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
        status = Serve(d, XInternAtom(d, argv[2], False), data, false);
    } else if (mode == "mute") {
        status = Serve(d, XA_STRING, "", true);
    } else if (mode == "owner") {
        std::printf("%lu\n", static_cast<unsigned long>(XGetSelectionOwner(d, g_atoms.clipboard)));
        status = 0;
    } else if (mode == "manager") {
        status = Manage(d);
    } else if (mode == "multiple") {
        status = Multiple(d, argv + 2, argc - 2);
    }
    XCloseDisplay(d);
    return status;
}
