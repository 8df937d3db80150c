// What X11 selection transfers carry.

#include "desktops/x11_protocol.h"

#include "text/utf.h"

#include <cstring>

namespace tobrin {

// The division rounds down: with 8-byte longs, 20 bytes give two atoms, and empty data gives none.
std::vector<XAtom> AtomsOf(const std::string& data) {
    std::vector<XAtom> atoms(data.size() / sizeof(unsigned long));
    for (size_t i = 0; i < atoms.size(); ++i) {
        unsigned long value;
        // Copied, since a string's bytes need not be aligned for an unsigned long.
        std::memcpy(&value, data.data() + i * sizeof value, sizeof value);
        atoms[i] = static_cast<XAtom>(value);
    }
    return atoms;
}

IncrStep AddIncrChunk(IncrAssembly* pIncr, XAtom type, int format, const std::string& chunk,
                      size_t maxBytes) {
    // An empty first chunk still sets type and format before it ends the transfer.
    if (!pIncr->bStarted) {
        pIncr->type = type;
        pIncr->format = format;
        pIncr->bStarted = true;
    } else if (type != pIncr->type || format != pIncr->format) {
        return IncrStep::Refused;
    }
    if (chunk.empty())
        return IncrStep::Done;
    // Subtracted so that no sum can overflow. With a limit of 10 and 6 bytes held, a chunk of 4
    // fits; one of 5 leaves whole as it was.
    if (chunk.size() > maxBytes - pIncr->whole.size())
        return IncrStep::TooLarge;
    pIncr->whole += chunk;
    return IncrStep::More;
}

Offer OfferOf(const SelectionAtoms& atoms, const std::string& data, int format,
              XAtom* pTextTarget) {
    *pTextTarget = kXNone;
    if (format != 32)
        return Offer::Unknown;
    const std::vector<XAtom> offered = AtomsOf(data);
    // TEXT last: the owner then picks the type, which tells the encoding.
    const XAtom preferred[] = {atoms.utf8String, atoms.textPlainUtf8, atoms.string, atoms.text};
    // Our preference is the outer loop, so the owner's order does not count: STRING listed before
    // UTF8_STRING still gives UTF8_STRING.
    for (XAtom want : preferred) {
        for (XAtom atom : offered) {
            if (atom == want) {
                *pTextTarget = want;
                return Offer::Text;
            }
        }
    }
    // No text target matched: TARGETS and TIMESTAMP alone give Empty, one further atom NoText.
    for (XAtom atom : offered) {
        if (atom != atoms.targets && atom != atoms.timestamp && atom != atoms.multiple &&
            atom != atoms.saveTargets)
            return Offer::NoText;
    }
    return Offer::Empty;
}

bool TextOfAnswer(const SelectionAtoms& atoms, XAtom target, XAtom type, int format,
                  const std::string& data, std::u16string* pText) {
    if (format != 8)
        return false;
    // Only a request for TEXT lets the type differ from the target.
    const bool bText = target == atoms.text
                           ? type == atoms.utf8String || type == atoms.textPlainUtf8 ||
                                 type == atoms.string || type == atoms.text
                           : type == target;
    if (!bText)
        return false;
    *pText = type == atoms.string ? Latin1ToUtf16(data.data(), data.size())
                                  : Utf8ToUtf16(data.data(), data.size());
    return true;
}

} // namespace tobrin
