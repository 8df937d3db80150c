// Text conversions of the platform layer, shared by its backends.
#pragma once

#include "platform/platform.h"

#include <string>

namespace tobrin {

// WideCharToMultiByte as platform.h describes it, for code page 1252 or
// CP_UTF8 (the backend resolves CP_ACP to one of them).
int ConvertWideToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                           LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                           LPBOOL lpUsedDefaultChar);

// The UTF-16 unit for a Windows-1252 byte.
WCHAR Cp1252ToUnit(unsigned char b);
// The Windows-1252 byte for a UTF-16 unit, or -1 when it has none.
int UnitToCp1252(WCHAR u);

// UTF-16 (cch units) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const WCHAR* p, size_t cch);

// UTF-8 (cb bytes) as UTF-16; each maximal invalid sequence (a stray or
// overlong byte, an encoded surrogate, a cut-off sequence) becomes one U+FFFD.
std::u16string Utf8ToUtf16(const char* p, size_t cb);
// ISO 8859-1 (cb bytes) as UTF-16: each byte is the code point of its value.
std::u16string Latin1ToUtf16(const char* p, size_t cb);

} // namespace tobrin
