// X11 selection transfers shared by the X11 desktop and the selection owner:
// interning the atoms both use (x11_protocol.h), waiting for an event with a
// deadline, and reading a selection in one piece or incrementally (INCR).
#pragma once

#include "desktops/x11_protocol.h"

#include <X11/Xlib.h>

#include <string>

namespace tobrin {

void InternSelectionAtoms(Display* pDisplay, SelectionAtoms* pAtoms);

// Waits until an event that bMatch accepts is queued and removes it into
// *pEvent. False when timeoutMs passes first or the connection is lost.
// Events that do not match stay queued.
bool WaitForEvent(Display* pDisplay, Bool (*bMatch)(Display*, XEvent*, XPointer), XPointer arg,
                  int timeoutMs, XEvent* pEvent);

// Tells requestor how its request to convert selection to target (made at
// time) was answered: in property, or None when it was refused.
void SendSelectionNotify(Display* pDisplay, Window requestor, Atom selection, Atom target,
                         Atom property, Time time);

// Makes X protocol errors (a requestor window that vanished, say) harmless
// to this process instead of ending it, as Xlib's default handler would.
void IgnoreXErrors();

enum class SelectionResult {
    Ok,
    NoOwner, // nobody owns the selection
    Refused, // the owner cannot convert to the target, or its increments
             // do not agree in type and format
    Timeout, // the owner did not answer in time, stopped in the middle, or
             // sent more than any text the program takes
    TooSlow, // the owner answered each step in time, but the whole did not
             // come by the deadline
};

// Converts selection to target through the property atoms.property of
// window (which must not be mapped by anyone else), with timeoutMs for each
// step (the first answer and every chunk of an incremental transfer) and
// deadline (MonotonicMs) for the whole. On Ok *pData holds the bytes (for
// format 32 the values as unsigned longs, the way Xlib hands them out),
// *pType the property's type and *pFormat its format (of an incremental
// transfer: those that all its chunks have).
SelectionResult ReadSelection(Display* pDisplay, Window window, const SelectionAtoms& atoms,
                              Atom selection, Atom target, int timeoutMs, long long deadline,
                              std::string* pData, Atom* pType, int* pFormat);

// Reads the whole of property on window, deleting it when bDelete: its bytes
// as ReadSelection returns them, its type and format. False when there is
// none.
bool ReadProperty(Display* pDisplay, Window window, Atom property, bool bDelete, std::string* pData,
                  Atom* pType, int* pFormat);

} // namespace tobrin
