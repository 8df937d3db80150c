// How tobrin-clipboard-owner answers the requests for its selection.

#include "x11_owner/serve.h"

#include <algorithm>
#include <new>
#include <vector>

namespace tobrin {

namespace {

// Gives up the transfer into property on requestor, if there is one: a
// requestor that asks again on the same window and property starts afresh,
// and its deletes belong to the new answer.
void DropTransfer(SelectionServer* pServer, XWindow requestor, XAtom property) {
    pServer->transfers.remove_if(
        [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
}

// Puts an answer in the requestor's property.
void Put(SelectionServer* pServer, XWindow requestor, XAtom property, XAtom type, int format,
         const void* pValues, size_t count) {
    DropTransfer(pServer, requestor, property);
    pServer->pPort->ChangeProperty(requestor, property, type, format, pValues, count);
}

// Puts the target's value in the requestor's property; false when the
// target is not served.
bool Convert(SelectionServer* pServer, XWindow requestor, XAtom target, XAtom property,
             long long nowMs) {
    const SelectionAtoms& a = pServer->atoms;
    if (target == a.targets) {
        const unsigned long targets[] = {a.targets,       a.timestamp, a.multiple, a.utf8String,
                                         a.textPlainUtf8, a.text,      a.string,   a.saveTargets};
        Put(pServer, requestor, property, a.atom, 32, targets, sizeof targets / sizeof *targets);
        return true;
    }
    if (target == a.timestamp) {
        const unsigned long since = pServer->since;
        Put(pServer, requestor, property, a.integer, 32, &since, 1);
        return true;
    }
    if (target == a.saveTargets) {
        // Asked by a clipboard manager that has saved the text: nothing to give.
        Put(pServer, requestor, property, a.null, 32, nullptr, 0);
        return true;
    }
    XAtom type = target;
    if (target == a.text)
        type = a.utf8String;
    else if (target != a.utf8String && target != a.textPlainUtf8 && target != a.string)
        return false;
    const bool bLatin1 = target == a.string;
    const std::string* pData = bLatin1 ? &pServer->latin1 : &pServer->utf8;
    if (pData->size() <= pServer->chunk) {
        Put(pServer, requestor, property, type, 8, pData->data(), pData->size());
        return true;
    }
    // Too large for one answer: announce the size (at least that much
    // comes), then send a chunk each time the requestor deletes the property.
    // The transfer is kept first: that is what may run out of memory.
    DropTransfer(pServer, requestor, property);
    pServer->transfers.push_back({requestor, property, type, bLatin1, 0, nowMs});
    const unsigned long size = std::min<size_t>(pData->size(), 0x7FFFFFFF);
    pServer->pPort->WatchProperties(requestor);
    pServer->pPort->ChangeProperty(requestor, property, a.incr, 32, &size, 1);
    return true;
}

// Converts each (target, property) pair that the requestor's property
// lists, the way a MULTIPLE request asks; each pair that cannot be converted
// gets None for its property. False, with nothing converted, when the list
// is missing or malformed: not ATOM_PAIR (or ATOM) of format 32, empty, or an
// odd number of atoms.
bool AnswerMultiple(SelectionServer* pServer, XWindow requestor, XAtom property, long long nowMs) {
    const SelectionAtoms& a = pServer->atoms;
    std::string data;
    XAtom type = kXNone;
    int format = 0;
    if (!pServer->pPort->ReadProperty(requestor, property, &data, &type, &format) || format != 32 ||
        (type != a.atomPair && type != a.atom))
        return false;
    std::vector<XAtom> list = AtomsOf(data);
    if (list.empty() || list.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < list.size(); i += 2) {
        // A pair naming the list's own property would overwrite the answer.
        if (list[i] == a.multiple || list[i + 1] == kXNone || list[i + 1] == property ||
            !Convert(pServer, requestor, list[i], list[i + 1], nowMs))
            list[i + 1] = kXNone;
    }
    Put(pServer, requestor, property, type, 32, list.data(), list.size());
    return true;
}

} // namespace

void AnswerRequest(SelectionServer* pServer, const ConversionRequest& request, long long nowMs) {
    const SelectionAtoms& a = pServer->atoms;
    const XAtom property = request.property == kXNone ? request.target : request.property;
    const bool bInTime =
        request.time == kXNone || pServer->since == kXNone || request.time >= pServer->since;
    bool bServed = false;
    if (pServer->bOwner && request.selection == a.clipboard && bInTime) {
        try {
            if (request.target == a.multiple) {
                // MULTIPLE needs a property that holds the pairs.
                bServed = request.property != kXNone &&
                          AnswerMultiple(pServer, request.requestor, property, nowMs);
            } else {
                bServed = Convert(pServer, request.requestor, request.target, property, nowMs);
            }
        } catch (const std::bad_alloc&) {
            // Refused, and the text still served: the memory may be there
            // for the next request.
            bServed = false;
        }
    }
    pServer->pPort->Notify(request, bServed ? property : kXNone);
}

void PropertyDeleted(SelectionServer* pServer, XWindow window, XAtom property, long long nowMs) {
    for (auto it = pServer->transfers.begin(); it != pServer->transfers.end(); ++it) {
        if (it->requestor != window || it->property != property)
            continue;
        const std::string& data = it->bLatin1 ? pServer->latin1 : pServer->utf8;
        const size_t n = std::min(pServer->chunk, data.size() - it->sent);
        pServer->pPort->ChangeProperty(window, property, it->type, 8, data.data() + it->sent, n);
        it->sent += n;
        it->lastMs = nowMs;
        // The empty chunk that ends the transfer has gone out.
        if (n == 0)
            pServer->transfers.erase(it);
        return;
    }
}

void LoseSelection(SelectionServer* pServer, long long nowMs) {
    if (!pServer->bOwner)
        return;
    pServer->bOwner = false;
    pServer->lostMs = nowMs;
}

bool ExpireTransfers(SelectionServer* pServer, long long nowMs) {
    if (!pServer->bOwner && nowMs - pServer->lostMs > kFinishMs)
        pServer->transfers.clear();
    pServer->transfers.remove_if(
        [nowMs](const Transfer& t) { return nowMs - t.lastMs > kTransferStallMs; });
    return !pServer->bOwner && pServer->transfers.empty();
}

} // namespace tobrin
