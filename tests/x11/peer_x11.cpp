// An X11 client for the tests: the other programs on tobrin's clipboard.
//
//   peer own TARGET    reads bytes from standard input, takes CLIPBOARD and
//                      serves them as TARGET (of type TARGET) and TARGETS
//                      listing only that; "ready WINDOW" once it owns it
//   peer mute          takes CLIPBOARD and never answers a request
//   peer owner         prints the window that owns CLIPBOARD (0: none)
//   peer manager       runs a clipboard manager: on SAVE_TARGETS it reads
//                      CLIPBOARD as UTF8_STRING, prints it and ends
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

} // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d || argc < 2)
        return 2;
    tobrin::InternSelectionAtoms(d, &g_atoms);
    std::string mode = argv[1];
    if (mode == "own" && argc == 3) {
        std::string data((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
        return Serve(d, XInternAtom(d, argv[2], False), data, false);
    }
    if (mode == "mute")
        return Serve(d, XA_STRING, "", true);
    if (mode == "owner") {
        std::printf("%lu\n", static_cast<unsigned long>(XGetSelectionOwner(d, g_atoms.clipboard)));
        return 0;
    }
    if (mode == "manager")
        return Manage(d);
    return 2;
}
