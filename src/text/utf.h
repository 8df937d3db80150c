// UTF-8 and UTF-16 conversions, shared by the text services, the desktops
// and the X11 clipboard owner.
#pragma once

#include "platform/platform.h"

#include <string>

namespace tobrin {

// Decodes the code point at p[i] (i < cch) and advances i past it; an
// unpaired surrogate gives U+FFFD.
char32_t NextCodePoint(const WCHAR* p, size_t cch, size_t& i);
// Writes the UTF-8 bytes of code point c at p (when p is not null) and
// returns how many there are.
int PutUtf8(char32_t c, char* p);

// UTF-16 (cch units) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const WCHAR* p, size_t cch);
// The same for a NUL-terminated text; null counts as the empty text.
std::string Utf16ToUtf8(LPCWSTR psz);

// UTF-8 (cb bytes) as UTF-16; each maximal invalid sequence (a stray or
// overlong byte, an encoded surrogate, a cut-off sequence) becomes one U+FFFD.
std::u16string Utf8ToUtf16(const char* p, size_t cb);
// ISO 8859-1 (cb bytes) as UTF-16: each byte is the code point of its value.
std::u16string Latin1ToUtf16(const char* p, size_t cb);

} // namespace tobrin
