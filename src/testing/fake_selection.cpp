// A SelectionPort for tests and fuzz targets.

#include "testing/fake_selection.h"

#include <cstring>
#include <new>

namespace tobrin {

// Stands in for the X server's property store: ReadProperty looks values up in one map keyed by
// window and property, which ChangeProperty and PutAtoms fill. Only ChangeProperty also logs to
// changes, so what a test sets up stays apart from what the answers wrote. The atoms are numbered
// from 1 because 0 means None in X.
SelectionAtoms NumberedSelectionAtoms() {
    SelectionAtoms a = {};
    XAtom next = 1;
    for (XAtom* pAtom :
         {&a.clipboard, &a.targets, &a.timestamp, &a.multiple, &a.atomPair, &a.utf8String,
          &a.textPlainUtf8, &a.string, &a.text, &a.incr, &a.clipboardManager, &a.saveTargets,
          &a.property, &a.atom, &a.integer, &a.null})
        *pAtom = next++;
    return a;
}

bool FakeSelectionPort::ReadProperty(XWindow window, XAtom property, std::string* pData,
                                     XAtom* pType, int* pFormat) {
    if (bOutOfMemory)
        throw std::bad_alloc();
    auto it = properties.find({window, property});
    // A missing property leaves the three outputs untouched.
    if (it == properties.end())
        return false;
    *pData = it->second.data;
    *pType = it->second.type;
    *pFormat = it->second.format;
    return true;
}

void FakeSelectionPort::ChangeProperty(XWindow window, XAtom property, XAtom type, int format,
                                       const void* pValues, size_t count) {
    // Format 32 takes the width of a long, as in Xlib: three values make 24 bytes where a long has
    // 8.
    const size_t unit = format == 32 ? sizeof(unsigned long) : format == 16 ? sizeof(short) : 1;
    FakeProperty value = {type, format, std::string()};
    // With no values pValues is not read, and the property exists but is empty.
    if (count > 0)
        value.data.assign(static_cast<const char*>(pValues), count * unit);
    properties[{window, property}] = value;
    changes.push_back({window, property, value});
}

void FakeSelectionPort::PutAtoms(XWindow window, XAtom property, XAtom type,
                                 const std::vector<XAtom>& atoms) {
    std::string data(atoms.size() * sizeof(unsigned long), '\0');
    for (size_t i = 0; i < atoms.size(); ++i) {
        const unsigned long value = atoms[i];
        std::memcpy(&data[i * sizeof value], &value, sizeof value);
    }
    properties[{window, property}] = {type, 32, data};
}

} // namespace tobrin
