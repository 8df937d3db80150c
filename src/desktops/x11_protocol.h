// What X11 selection transfers carry, apart from the X server: the atoms that
// the desktop and the selection owner use, and making sense of another
// owner's answers (an incremental transfer put together from its chunks, a
// TARGETS list, a text). Nothing here talks to a server, so that the fuzz
// targets drive it without a display.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tobrin {

// An atom, a window and a server time as Xlib hands them to clients (its
// Atom, Window and Time are all unsigned long); 0 is None, and as a time
// CurrentTime.
using XAtom = unsigned long;
using XWindow = unsigned long;
using XTime = unsigned long;
constexpr unsigned long kXNone = 0;

struct SelectionAtoms {
    XAtom clipboard;
    XAtom targets;
    XAtom timestamp;
    XAtom multiple;
    XAtom atomPair;
    XAtom utf8String;
    XAtom textPlainUtf8; // text/plain;charset=utf-8
    XAtom string;        // STRING: ISO 8859-1
    XAtom text;          // TEXT: the owner picks the encoding
    XAtom incr;
    XAtom clipboardManager;
    XAtom saveTargets;
    XAtom property; // where transfers to us arrive
    XAtom atom;     // ATOM
    XAtom integer;  // INTEGER
    XAtom null;     // NULL: the type of an answer that carries nothing
};

// The atoms of a format-32 property value as ReadSelection returns it (the
// values as unsigned longs); bytes past the last whole value are ignored.
std::vector<XAtom> AtomsOf(const std::string& data);

// An incremental transfer (INCR) being put together, chunk by chunk.
struct IncrAssembly {
    std::string whole;
    XAtom type = kXNone; // the first chunk's, which stand for the whole
    int format = 0;
    bool bStarted = false;
};

enum class IncrStep {
    More,     // the chunk was added; more are to come
    Done,     // the empty chunk that ends the transfer
    Refused,  // the chunk's type or format is not the first one's
    TooLarge, // the whole would be more than the most taken
};

// Adds the next chunk of a transfer (of type and format, its bytes as
// ReadSelection returns them): every chunk must have the first one's type
// and format, and an empty one ends the transfer. maxBytes is the most the
// whole may hold.
IncrStep AddIncrChunk(IncrAssembly* pIncr, XAtom type, int format, const std::string& chunk,
                      size_t maxBytes);

// What an owner's answer to TARGETS says it offers.
enum class Offer {
    Empty,   // only the targets every owner answers: nothing is on the clipboard
    Text,    // text, in the target *pTextTarget names
    NoText,  // something, but no text
    Unknown, // the answer is no list of atoms (format 32)
};

// Reads the answer to TARGETS (data, of format): the text target to ask for
// is the first offered of UTF8_STRING, text/plain;charset=utf-8, STRING and
// TEXT. *pTextTarget is None unless the answer is Text.
Offer OfferOf(const SelectionAtoms& atoms, const std::string& data, int format, XAtom* pTextTarget);

// The text of the answer (data, of type and format) to a request for target:
// false when it is not text that the program reads (*pText is then left
// alone). It must be of format 8 and of the type asked for, or, asked for
// TEXT, of any of the text types (which tell the encoding). STRING is
// ISO 8859-1 by definition; every other type is read as UTF-8.
bool TextOfAnswer(const SelectionAtoms& atoms, XAtom target, XAtom type, int format,
                  const std::string& data, std::u16string* pText);

} // namespace tobrin
