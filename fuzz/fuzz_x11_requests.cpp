// Requests to the X11 clipboard owner in any order and of any shape (every
// target, MULTIPLE lists as requestors put them, increments asked for and
// given up, the selection lost midway, a request that runs out of memory),
// answered over requestors kept in memory (testing/fake_selection.h).
// It aborts unless each request gets exactly one answer, nothing is served
// once the selection is lost or from before it was taken, every answer has a
// sound shape and carries a whole text, every incremental transfer brings its
// text exactly, and the transfers end within their bounds.

#include "fuzz_x11.h"
#include "testing/fake_selection.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

using tobrin::FakeSelectionPort;
using tobrin::SelectionServer;
using tobrin::XAtom;
using tobrin::XTime;
using tobrin::XWindow;

namespace {

// A target or type: one the owner knows, None, or one it does not.
XAtom PickAtom(FuzzBytes* pIn, const tobrin::SelectionAtoms& a) {
    const XAtom atoms[] = {a.targets,       a.timestamp,    a.multiple, a.utf8String,
                           a.textPlainUtf8, a.string,       a.text,     a.saveTargets,
                           a.incr,          a.atomPair,     a.atom,     a.integer,
                           a.clipboard,     tobrin::kXNone, 200,        201};
    return atoms[pIn->Byte() % (sizeof atoms / sizeof *atoms)];
}

// A requestor's property, or None.
XAtom PickProperty(FuzzBytes* pIn) {
    const XAtom properties[] = {tobrin::kXNone, 100, 101, 102};
    return properties[pIn->Byte() % 4];
}

XWindow PickWindow(FuzzBytes* pIn) {
    return 1 + pIn->Byte() % 3;
}

using Key = std::pair<XWindow, XAtom>;

// What a requestor has read of a transfer into one of its properties.
struct Reading {
    std::string expected;
    XAtom type;
    std::string got;
};

const tobrin::Transfer* TransferAt(const SelectionServer& server, const Key& key) {
    for (const tobrin::Transfer& t : server.transfers) {
        if (t.requestor == key.first && t.property == key.second)
            return &t;
    }
    return nullptr;
}

// Drops the readings whose transfer the server has given up.
void ForgetGivenUp(const SelectionServer& server, std::map<Key, Reading>* pReadings) {
    for (auto it = pReadings->begin(); it != pReadings->end();) {
        if (TransferAt(server, it->first))
            ++it;
        else
            it = pReadings->erase(it);
    }
}

void Ask(FuzzBytes* pIn, SelectionServer* pServer, FakeSelectionPort* pPort,
         std::map<Key, Reading>* pReadings, long long nowMs) {
    const tobrin::SelectionAtoms& a = pServer->atoms;
    tobrin::ConversionRequest request;
    request.requestor = PickWindow(pIn);
    request.selection = pIn->Byte() % 8 == 0 ? a.clipboardManager : a.clipboard;
    request.target = PickAtom(pIn, a);
    request.property = PickProperty(pIn);
    const XTime times[] = {tobrin::kXNone, pServer->since - 1, pServer->since, pServer->since + 1};
    request.time = times[pIn->Byte() % 4];
    pPort->bOutOfMemory = pIn->Byte() % 16 == 0;

    const bool bOwner = pServer->bOwner;
    const bool bInTime = request.time == tobrin::kXNone || pServer->since == tobrin::kXNone ||
                         request.time >= pServer->since;
    const size_t changes = pPort->changes.size();
    const size_t notices = pPort->notices.size();
    tobrin::AnswerRequest(pServer, request, nowMs);
    pPort->bOutOfMemory = false;

    FuzzCheck(pPort->notices.size() == notices + 1, "not one answer to a request");
    const tobrin::FakeNotice& notice = pPort->notices.back();
    FuzzCheck(notice.request.requestor == request.requestor &&
                  notice.request.selection == request.selection &&
                  notice.request.target == request.target && notice.request.time == request.time,
              "the answer is not to the request");
    const XAtom property = request.property == tobrin::kXNone ? request.target : request.property;
    FuzzCheck(notice.property == tobrin::kXNone || notice.property == property,
              "answered in another property");
    if (!bOwner || !bInTime || request.selection != a.clipboard) {
        FuzzCheck(notice.property == tobrin::kXNone, "served what it must refuse");
        FuzzCheck(pPort->changes.size() == changes, "wrote for a request it refused");
        return;
    }
    // Each property's last value from this answer: a whole text, a list, or
    // the start of a transfer that the server keeps.
    std::map<Key, tobrin::FakeProperty> last;
    for (size_t i = changes; i < pPort->changes.size(); ++i) {
        const tobrin::FakeChange& change = pPort->changes[i];
        FuzzCheck(change.window == request.requestor, "wrote on another window");
        FuzzCheck(change.value.format == 8 || change.value.format == 32, "a property of format 16");
        if (change.value.format == 8)
            FuzzCheck(change.value.data == pServer->utf8 || change.value.data == pServer->latin1,
                      "an answer that is not a whole text");
        last[{change.window, change.property}] = change.value;
    }
    for (const auto& [key, value] : last) {
        const tobrin::Transfer* pTransfer = TransferAt(*pServer, key);
        if (value.type != a.incr || value.format != 32) {
            FuzzCheck(!pTransfer, "a transfer where an answer went");
            pReadings->erase(key);
            continue;
        }
        FuzzCheck(pTransfer != nullptr, "INCR announced, and no transfer kept");
        const std::string& text = pTransfer->bLatin1 ? pServer->latin1 : pServer->utf8;
        FuzzCheck(text.size() > pServer->chunk, "INCR for a text that fits one answer");
        const std::vector<XAtom> size = tobrin::AtomsOf(value.data);
        FuzzCheck(size.size() == 1 && size[0] == text.size(), "INCR announces another size");
        (*pReadings)[key] = {text, pTransfer->type, std::string()};
    }
    // A transfer the answer did not start, on a property it did not write,
    // is one from before.
    ForgetGivenUp(*pServer, pReadings);
}

void Delete(FuzzBytes* pIn, SelectionServer* pServer, FakeSelectionPort* pPort,
            std::map<Key, Reading>* pReadings, long long nowMs) {
    const Key key = {PickWindow(pIn), PickProperty(pIn)};
    pPort->properties.erase(key);
    const size_t changes = pPort->changes.size();
    const bool bTransfer = TransferAt(*pServer, key) != nullptr;
    tobrin::PropertyDeleted(pServer, key.first, key.second, nowMs);
    auto reading = pReadings->find(key);
    FuzzCheck(bTransfer == (reading != pReadings->end()), "a transfer nobody asked for");
    if (!bTransfer) {
        FuzzCheck(pPort->changes.size() == changes, "a chunk without a transfer");
        return;
    }
    FuzzCheck(pPort->changes.size() == changes + 1, "not one chunk for a deletion");
    const tobrin::FakeChange& chunk = pPort->changes.back();
    FuzzCheck(chunk.window == key.first && chunk.property == key.second, "a chunk elsewhere");
    FuzzCheck(chunk.value.format == 8 && chunk.value.type == reading->second.type,
              "a chunk of another shape");
    FuzzCheck(chunk.value.data.size() <= pServer->chunk, "a chunk larger than a chunk");
    reading->second.got += chunk.value.data;
    if (chunk.value.data.empty()) {
        FuzzCheck(reading->second.got == reading->second.expected,
                  "a transfer brought another text");
        FuzzCheck(!TransferAt(*pServer, key), "a transfer goes on after its end");
        pReadings->erase(reading);
    } else {
        FuzzCheck(reading->second.expected.compare(0, reading->second.got.size(),
                                                   reading->second.got) == 0,
                  "a chunk that is not the text's next");
    }
}

// A MULTIPLE list, or anything else, put in a requestor's property.
void Put(FuzzBytes* pIn, SelectionServer* pServer, FakeSelectionPort* pPort) {
    const tobrin::SelectionAtoms& a = pServer->atoms;
    const Key key = {PickWindow(pIn), PickProperty(pIn)};
    const XAtom types[] = {a.atomPair, a.atom, a.integer, a.utf8String};
    const XAtom type = types[pIn->Byte() % 4];
    const uint8_t shape = pIn->Byte();
    const size_t count = shape % 9;
    if (shape & 0x80) {
        const int format = shape & 0x40 ? 16 : 8;
        pPort->properties[key] = {type, format, pIn->Bytes(count * (format / 8))};
        return;
    }
    std::vector<XAtom> atoms;
    for (size_t i = 0; i < count; ++i)
        atoms.push_back(i % 2 == 0 ? PickAtom(pIn, a) : PickProperty(pIn));
    pPort->PutAtoms(key.first, key.second, type, atoms);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    FakeSelectionPort port;
    SelectionServer server;
    server.pPort = &port;
    server.atoms = tobrin::NumberedSelectionAtoms();
    server.since = in.Byte() % 4 == 0 ? tobrin::kXNone : 1000;
    server.chunk = 1 + in.Byte() % 8;
    server.utf8 = in.Bytes(in.Byte() % 40);
    const uint8_t latin1 = in.Byte();
    server.latin1 = latin1 % 2 == 0 ? server.utf8 : in.Bytes(latin1 % 40);

    std::map<Key, Reading> readings;
    long long now = 0;
    while (in.n > 0) {
        switch (in.Byte() % 6) {
        case 0:
        case 1:
            Ask(&in, &server, &port, &readings, now);
            break;
        case 2:
            Delete(&in, &server, &port, &readings, now);
            break;
        case 3:
            Put(&in, &server, &port);
            break;
        case 4:
            tobrin::LoseSelection(&server, now);
            break;
        case 5: {
            now += static_cast<long long>(in.Byte()) * 250;
            const bool bOwner = server.bOwner;
            const bool bDone = tobrin::ExpireTransfers(&server, now);
            FuzzCheck(bDone == (!bOwner && server.transfers.empty()), "done, or not, wrongly");
            for (const tobrin::Transfer& t : server.transfers)
                FuzzCheck(now - t.lastMs <= tobrin::kTransferStallMs, "a stalled transfer kept");
            if (!bOwner && now - server.lostMs > tobrin::kFinishMs)
                FuzzCheck(bDone, "transfers kept past the bound after the loss");
            ForgetGivenUp(server, &readings);
            break;
        }
        }
    }
    // However it stands, it has nothing left to do within the bounds once
    // the selection is lost, and gives up every stalled transfer before.
    const bool bOwner = server.bOwner;
    const bool bDone = tobrin::ExpireTransfers(&server, now + tobrin::kTransferStallMs + 1);
    FuzzCheck((bDone == !bOwner) && server.transfers.empty(), "transfers outlive their bounds");
    return 0;
}
