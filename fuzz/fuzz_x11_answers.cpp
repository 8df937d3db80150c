// Another X11 selection owner's answers, of any type, format and content, as
// the X11 desktop makes sense of them: the chunks of an incremental transfer
// put together (AddIncrChunk), a TARGETS list (OfferOf) and a text
// (TextOfAnswer). It aborts unless a transfer is the chunks it was given, of
// one shape and within its bound, the text target chosen is the first
// offered in the order preferred, and a text is taken only of the types
// asked for and decoded to well-formed UTF-16 (Latin-1 byte for byte).

#include "fuzz_x11.h"
#include "text/utf.h"
#include "testing/fake_selection.h"

#include <cstring>
#include <string>
#include <vector>

using tobrin::XAtom;

namespace {

// Takes one byte, so input that has run out picks a.targets. The numbers at the end of the table
// stand beside the named atoms so that the code under test also meets odd values.
XAtom PickAtom(FuzzBytes* pIn, const tobrin::SelectionAtoms& a) {
    const XAtom atoms[] = {
        a.targets, a.timestamp, a.multiple, a.saveTargets, a.utf8String, a.textPlainUtf8,
        a.string,  a.text,      a.incr,     a.atom,        a.integer,    tobrin::kXNone,
        200,       201,         202,        ~0ul};
    return atoms[pIn->Byte() % (sizeof atoms / sizeof *atoms)];
}

// The 8 is listed twice to make byte data come up more often, and it is also what exhausted input
// gives.
int PickFormat(FuzzBytes* pIn) {
    const int formats[] = {8, 8, 32, 16, 0, 7};
    return formats[pIn->Byte() % 6];
}

// Keeps its own copy of the transfer in whole and compares AddIncrChunk's state with it after each
// chunk taken and again at the end.
void FuzzIncr(FuzzBytes* pIn, const tobrin::SelectionAtoms& a) {
    // The bound is 0 to 63 and a chunk has at most 23 bytes, so three full chunks (69) pass any
    // bound.
    const size_t maxBytes = pIn->Byte() % 64;
    tobrin::IncrAssembly incr;
    std::string whole;
    XAtom firstType = tobrin::kXNone;
    int firstFormat = 0;
    for (bool bFirst = true; pIn->n > 0; bFirst = false) {
        const XAtom type = PickAtom(pIn, a);
        const int format = PickFormat(pIn);
        const std::string chunk = pIn->Bytes(pIn->Byte() % 24);
        if (bFirst) {
            firstType = type;
            firstFormat = format;
        }
        const tobrin::IncrStep step = tobrin::AddIncrChunk(&incr, type, format, chunk, maxBytes);
        // Checked before the branches below, so a refused chunk must not overwrite the type and
        // format that the first one set.
        FuzzCheck(incr.type == firstType && incr.format == firstFormat,
                  "the transfer's shape is not its first chunk's");
        // The order of these tests is part of what is checked: an empty chunk of another shape
        // must be Refused, not Done.
        if (type != firstType || format != firstFormat) {
            FuzzCheck(step == tobrin::IncrStep::Refused, "a chunk of another shape taken");
            break;
        }
        if (chunk.empty()) {
            FuzzCheck(step == tobrin::IncrStep::Done, "the empty chunk does not end it");
            break;
        }
        // Reaching the bound exactly is allowed: with 40 bytes held and a bound of 63, a chunk of
        // 23 gives More, while a bound of 62 gives TooLarge.
        if (whole.size() + chunk.size() > maxBytes) {
            FuzzCheck(step == tobrin::IncrStep::TooLarge, "more than the bound taken");
            break;
        }
        FuzzCheck(step == tobrin::IncrStep::More, "a chunk refused");
        whole += chunk;
        FuzzCheck(incr.whole == whole, "the transfer is not its chunks");
    }
    // A chunk that ended the loop was never added to whole, so this fails if a refused or
    // oversized chunk left bytes behind.
    FuzzCheck(incr.whole == whole, "the transfer is not its chunks");
}

void FuzzTargets(FuzzBytes* pIn, const tobrin::SelectionAtoms& a) {
    const int format = PickFormat(pIn);
    // The list as Xlib hands it out, and sometimes a few stray bytes after.
    std::vector<XAtom> offered;
    for (size_t count = pIn->Byte() % 12; count > 0; --count)
        offered.push_back(PickAtom(pIn, a));
    // Format 32 items arrive from Xlib as unsigned longs, whatever their width, so three atoms
    // take 24 bytes where a long has 8.
    std::string data(offered.size() * sizeof(unsigned long), '\0');
    if (!offered.empty())
        std::memcpy(&data[0], offered.data(), data.size());
    data += pIn->Bytes(pIn->Byte() % 8 == 0 ? pIn->Byte() % 8 : 0);

    // A value other than None, so that an offer without text passes only if OfferOf itself clears
    // the target.
    XAtom target = 1234;
    const tobrin::Offer offer = tobrin::OfferOf(a, data, format, &target);
    FuzzCheck(offer == tobrin::Offer::Text || target == tobrin::kXNone, "a target without text");
    if (format != 32) {
        FuzzCheck(offer == tobrin::Offer::Unknown, "a list read from another format");
        return;
    }
    auto bOffers = [&](XAtom atom) {
        for (XAtom o : offered) {
            if (o == atom)
                return true;
        }
        return false;
    };
    // The order here decides, not the order offered: a list of a.string then a.utf8String must
    // give a.utf8String.
    const XAtom preferred[] = {a.utf8String, a.textPlainUtf8, a.string, a.text};
    XAtom first = tobrin::kXNone;
    for (XAtom want : preferred) {
        if (first == tobrin::kXNone && bOffers(want))
            first = want;
    }
    if (first != tobrin::kXNone) {
        FuzzCheck(offer == tobrin::Offer::Text && target == first,
                  "not the first text target preferred");
        return;
    }
    // A list holding just these four atoms counts as Empty, like one with no atoms; a single
    // different atom makes it NoText.
    bool bOther = false;
    for (XAtom o : offered)
        bOther =
            bOther || (o != a.targets && o != a.timestamp && o != a.multiple && o != a.saveTargets);
    FuzzCheck(offer == (bOther ? tobrin::Offer::NoText : tobrin::Offer::Empty),
              "something taken for nothing, or nothing for something");
}

void FuzzText(FuzzBytes* pIn, const tobrin::SelectionAtoms& a) {
    const XAtom targets[] = {a.utf8String, a.textPlainUtf8, a.string, a.text};
    const XAtom target = targets[pIn->Byte() % 4];
    const XAtom type = PickAtom(pIn, a);
    const int format = PickFormat(pIn);
    const std::string bytes = pIn->Bytes(pIn->n);
    // A marker that shows whether a refused answer wrote to the output.
    std::u16string text = u"kept";
    const bool bText = tobrin::TextOfAnswer(a, target, type, format, bytes, &text);
    const bool bTextType =
        type == a.utf8String || type == a.textPlainUtf8 || type == a.string || type == a.text;
    // Asking for a.text accepts any of the four text types, while other targets need their own
    // type back. The bytes play no part, so malformed UTF-8 must still be taken.
    FuzzCheck(bText == (format == 8 && (target == a.text ? bTextType : type == target)),
              "a text taken of a type not asked for, or one asked for refused");
    if (!bText) {
        FuzzCheck(text == u"kept", "a refused answer changed the text");
        return;
    }
    // Goes by the type answered, not the target, since a request for a.text may come back as
    // a.string.
    if (type == a.string) {
        FuzzCheck(text.size() == bytes.size(), "Latin-1 not one unit a byte");
        for (size_t i = 0; i < bytes.size(); ++i)
            FuzzCheck(text[i] == static_cast<unsigned char>(bytes[i]), "Latin-1 not byte for byte");
        return;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            FuzzCheck(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF,
                      "a high surrogate alone");
            // Steps over the low half just checked, which would otherwise be reported as standing
            // alone.
            ++i;
        } else {
            FuzzCheck(u < 0xDC00 || u > 0xDFFF, "a low surrogate alone");
        }
    }
    // Well-formed UTF-8 comes back as it went in.
    const std::string back = tobrin::Utf16ToUtf8(text.data(), text.size());
    // These bytes are U+FFFD in UTF-8. Where it appears, malformed input may have been replaced,
    // so the round trip need not match and is not compared.
    if (back.find("\xEF\xBF\xBD") == std::string::npos)
        FuzzCheck(back == bytes, "UTF-8 without a replacement changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const tobrin::SelectionAtoms a = tobrin::NumberedSelectionAtoms();
    // The first byte picks the check and the rest feeds it; empty input runs FuzzIncr with no
    // chunks.
    switch (in.Byte() % 3) {
    case 0:
        FuzzIncr(&in, a);
        break;
    case 1:
        FuzzTargets(&in, a);
        break;
    case 2:
        FuzzText(&in, a);
        break;
    }
    return 0;
}
