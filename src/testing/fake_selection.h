// A SelectionPort (x11_owner/serve.h) for tests and fuzz targets: the
// requestors' windows are properties kept in memory, which the answers write
// and a test puts there as a requestor would, and every call is recorded.
#pragma once

#include "x11_owner/serve.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tobrin {

// Atoms as a server might number them (1, 2, ...): only their being
// different matters.
SelectionAtoms NumberedSelectionAtoms();

// A property's value: its bytes (for format 32 the values as unsigned longs,
// as Xlib hands them out).
struct FakeProperty {
    XAtom type;
    int format;
    std::string data;
};

// One ChangeProperty call, and the property it wrote.
struct FakeChange {
    XWindow window;
    XAtom property;
    FakeProperty value;
};

// One Notify call.
struct FakeNotice {
    ConversionRequest request;
    XAtom property;
};

class FakeSelectionPort : public SelectionPort {
  public:
    bool ReadProperty(XWindow window, XAtom property, std::string* pData, XAtom* pType,
                      int* pFormat) override;
    void ChangeProperty(XWindow window, XAtom property, XAtom type, int format, const void* pValues,
                        size_t count) override;
    void WatchProperties(XWindow window) override { watched.insert(window); }
    void Notify(const ConversionRequest& request, XAtom property) override {
        notices.push_back({request, property});
    }

    // Puts format-32 values (atoms) in a property, as a requestor does.
    void PutAtoms(XWindow window, XAtom property, XAtom type, const std::vector<XAtom>& atoms);

    std::map<std::pair<XWindow, XAtom>, FakeProperty> properties;
    std::vector<FakeChange> changes;
    std::vector<FakeNotice> notices;
    std::set<XWindow> watched;
    // Whether ReadProperty runs out of memory (throws std::bad_alloc), as
    // the real one does when the value cannot be stored.
    bool bOutOfMemory = false;
};

} // namespace tobrin
