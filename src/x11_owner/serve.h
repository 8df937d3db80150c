// How tobrin-clipboard-owner answers the requests for its selection, apart
// from the X server: what it reads and writes goes through a SelectionPort,
// which the program implements with Xlib (main.cpp), and tests and fuzz
// targets with requestors kept in memory (testing/fake_selection.h).
//
// It serves TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS (nothing, to a
// clipboard manager that has saved the text), UTF8_STRING,
// text/plain;charset=utf-8 and TEXT (the UTF-8 text) and STRING (the
// Latin-1 one); a text larger than one chunk goes in increments (INCR), one
// chunk each time the requestor deletes the property. Once another program
// has taken the selection it refuses every new request and finishes the
// transfers in progress: a reader cannot tell a transfer that was dropped
// from one that is slow, and would wait for ever.
#pragma once

#include "desktops/x11_protocol.h"

#include <cstddef>
#include <list>
#include <string>

namespace tobrin {

// An incremental transfer that stalls this long (its requestor died, say)
// is given up.
constexpr long long kTransferStallMs = 10000;
// How long the transfers in progress when the selection is lost may take
// to finish, at most (each also within kTransferStallMs a chunk). A reader
// of the longest text needs a second or two.
constexpr long long kFinishMs = 60000;

// A request to convert the selection: what a SelectionRequest event holds.
struct ConversionRequest {
    XWindow requestor;
    XAtom selection;
    XAtom target;
    XAtom property; // None from obsolete requestors: the target is the property then
    XTime time;
};

// The X calls that answering requests makes.
class SelectionPort {
  public:
    virtual ~SelectionPort() = default;
    // Reads the whole of property on window without deleting it: its bytes
    // (for format 32 the values as unsigned longs, as Xlib hands them out),
    // type and format. False when there is none or it cannot be read.
    virtual bool ReadProperty(XWindow window, XAtom property, std::string* pData, XAtom* pType,
                              int* pFormat) = 0;
    // Replaces property on window with count values of format at pValues:
    // bytes for format 8, unsigned longs for format 32.
    virtual void ChangeProperty(XWindow window, XAtom property, XAtom type, int format,
                                const void* pValues, size_t count) = 0;
    // Asks for window's property events: a transfer goes on as its
    // requestor deletes the property.
    virtual void WatchProperties(XWindow window) = 0;
    // Sends the requestor of request a SelectionNotify: the answer is in
    // property, or None when the request is refused.
    virtual void Notify(const ConversionRequest& request, XAtom property) = 0;
};

// An incremental transfer in progress.
struct Transfer {
    XWindow requestor;
    XAtom property;
    XAtom type;
    bool bLatin1; // of the Latin-1 text, else of the UTF-8 one
    size_t sent;
    long long lastMs; // when the requestor last asked (MonotonicMs)
};

struct SelectionServer {
    SelectionPort* pPort = nullptr;
    SelectionAtoms atoms = {};
    XTime since = kXNone; // when the selection was taken (CurrentTime: unknown)
    std::string utf8;
    std::string latin1;
    size_t chunk = 0; // the most bytes one answer or increment carries
    std::list<Transfer> transfers;
    // Until another program takes the selection, and when that was.
    bool bOwner = true;
    long long lostMs = 0;
};

// Answers request with one SelectionNotify, having put the value in the
// requestor's property, or refusing it: a request once the selection is
// lost, for another selection, from before it was taken, for a target not
// served, or one there is not the memory to answer (the server goes on
// serving). nowMs is MonotonicMs.
void AnswerRequest(SelectionServer* pServer, const ConversionRequest& request, long long nowMs);

// The requestor deleted property on window: the next chunk of the transfer
// there, if there is one (the empty chunk last, which ends it).
void PropertyDeleted(SelectionServer* pServer, XWindow window, XAtom property, long long nowMs);

// Another program has taken the selection.
void LoseSelection(SelectionServer* pServer, long long nowMs);

// Gives up the transfers that have stalled, and, kFinishMs after the loss of
// the selection, all of them. True when nothing is left to do: the
// selection is lost and no transfer is in progress.
bool ExpireTransfers(SelectionServer* pServer, long long nowMs);

} // namespace tobrin
