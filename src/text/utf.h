// UTF-8 and UTF-16: the one codec of the program, used by the code pages,
// tobrin-filter, the desktops and the X11 clipboard owner.
#pragma once

#include "text/unit.h"

#include <cstddef>
#include <string>

namespace tobrin {

// A UTF-16 text of the system's unit type (std::u16string but on Windows).
typedef std::basic_string<Utf16Unit> Utf16String;

inline bool IsHighSurrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes the code point at p[i] (i < cch) and advances i past it; an
// unpaired surrogate gives U+FFFD.
char32_t NextCodePoint(const Utf16Unit* p, std::size_t cch, std::size_t& i);
// Writes the UTF-8 bytes of code point c at p (when p is not null) and
// returns how many there are.
int PutUtf8(char32_t c, char* p);

// The block AsciiBlocks goes by, in units.
constexpr std::size_t kAsciiBlock = 16;

// The units from i on, a block at a time, while they are all below
// 0x80: each becomes its own byte at pOut[j] for unit j (when pOut is not
// null), as it is in UTF-8 and the single-byte code pages alike. Returns
// where the first block holding another unit, or the last part shorter than
// a block, starts.
std::size_t AsciiBlocks(const Utf16Unit* p, std::size_t i, std::size_t cch, char* pOut);

// How DecodeUtf8 ended.
enum Utf8Decoded {
    UTF8_DONE,       // every byte
    UTF8_INCOMPLETE, // all but a sequence the end cuts short
    UTF8_INVALID,    // up to bytes that are not UTF-8
};

// Decodes the cb bytes at p strictly as UTF-8 into pOut (room for one unit a
// byte), up to the end or the first bytes that are not UTF-8 (an overlong
// form, an encoded surrogate, a value past U+10FFFF, a stray or cut-off
// sequence). *pcbDone gets the bytes decoded, *pcUnits the units written.
Utf8Decoded DecodeUtf8(const char* p, std::size_t cb, Utf16Unit* pOut, std::size_t* pcbDone,
                       std::size_t* pcUnits);
// Encodes the n units at p as UTF-8 into pOut (room for three bytes a unit);
// returns the bytes written. An unpaired surrogate becomes U+FFFD.
std::size_t EncodeUtf8(const Utf16Unit* p, std::size_t n, char* pOut);

// UTF-16 (cch units) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const Utf16Unit* p, std::size_t cch);
// The same for a NUL-terminated text; null counts as the empty text.
std::string Utf16ToUtf8(const Utf16Unit* psz);

// UTF-8 (cb bytes) as UTF-16; each maximal invalid sequence (a stray or
// overlong byte, an encoded surrogate, a cut-off sequence) becomes one U+FFFD.
Utf16String Utf8ToUtf16(const char* p, std::size_t cb);
// ISO 8859-1 (cb bytes) as UTF-16: each byte is the code point of its value.
Utf16String Latin1ToUtf16(const char* p, std::size_t cb);

} // namespace tobrin
