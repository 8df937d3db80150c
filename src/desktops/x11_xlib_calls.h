// The Xlib functions through the table that LoadXlib fills (x11_xlib.h),
// under their own names: included by the sources that call them, never by a
// header (the names become macros).
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// The functions of the table, each as F(name). One added here gets its entry
// in the table and is looked up at loading; it must also be named below,
// else the call would go to the linked function and the program would no
// longer link without libX11.
#define TOBRIN_XLIB_FUNCTIONS(F)                                                                   \
    F(XCheckIfEvent)                                                                               \
    F(XCloseDisplay)                                                                               \
    F(XConvertSelection)                                                                           \
    F(XCreateSimpleWindow)                                                                         \
    F(XDeleteProperty)                                                                             \
    F(XDestroyWindow)                                                                              \
    F(XFlush)                                                                                      \
    F(XFree)                                                                                       \
    F(XGetSelectionOwner)                                                                          \
    F(XGetWindowAttributes)                                                                        \
    F(XGetWindowProperty)                                                                          \
    F(XInternAtom)                                                                                 \
    F(XInternAtoms)                                                                                \
    F(XKeysymToKeycode)                                                                            \
    F(XOpenDisplay)                                                                                \
    F(XPending)                                                                                    \
    F(XQueryKeymap)                                                                                \
    F(XSelectInput)                                                                                \
    F(XSendEvent)                                                                                  \
    F(XSetErrorHandler)                                                                            \
    F(XSetSelectionOwner)                                                                          \
    F(XSync)                                                                                       \
    F(XkbGetNamedIndicator)

namespace tobrin {

// Each function as pNAME, of the type of NAME. Defined before the names
// become macros below (which refer to these members).
struct XlibTable {
#define TOBRIN_XLIB_ENTRY(name) decltype(&::name) p##name = nullptr;
    TOBRIN_XLIB_FUNCTIONS(TOBRIN_XLIB_ENTRY)
#undef TOBRIN_XLIB_ENTRY
};

// The functions of the library last loaded; null before that.
extern XlibTable g_xlib;

} // namespace tobrin

#define XCheckIfEvent ::tobrin::g_xlib.pXCheckIfEvent
#define XCloseDisplay ::tobrin::g_xlib.pXCloseDisplay
#define XConvertSelection ::tobrin::g_xlib.pXConvertSelection
#define XCreateSimpleWindow ::tobrin::g_xlib.pXCreateSimpleWindow
#define XDeleteProperty ::tobrin::g_xlib.pXDeleteProperty
#define XDestroyWindow ::tobrin::g_xlib.pXDestroyWindow
#define XFlush ::tobrin::g_xlib.pXFlush
#define XFree ::tobrin::g_xlib.pXFree
#define XGetSelectionOwner ::tobrin::g_xlib.pXGetSelectionOwner
#define XGetWindowAttributes ::tobrin::g_xlib.pXGetWindowAttributes
#define XGetWindowProperty ::tobrin::g_xlib.pXGetWindowProperty
#define XInternAtom ::tobrin::g_xlib.pXInternAtom
#define XInternAtoms ::tobrin::g_xlib.pXInternAtoms
#define XKeysymToKeycode ::tobrin::g_xlib.pXKeysymToKeycode
#define XOpenDisplay ::tobrin::g_xlib.pXOpenDisplay
#define XPending ::tobrin::g_xlib.pXPending
#define XQueryKeymap ::tobrin::g_xlib.pXQueryKeymap
#define XSelectInput ::tobrin::g_xlib.pXSelectInput
#define XSendEvent ::tobrin::g_xlib.pXSendEvent
#define XSetErrorHandler ::tobrin::g_xlib.pXSetErrorHandler
#define XSetSelectionOwner ::tobrin::g_xlib.pXSetSelectionOwner
#define XSync ::tobrin::g_xlib.pXSync
#define XkbGetNamedIndicator ::tobrin::g_xlib.pXkbGetNamedIndicator
