// The text services of the platform layer (code pages and the conversion to
// them), beside the lstr* and wsprintfW calls that platform.h declares.
#pragma once

#include "platform/platform.h"

namespace tobrin {

// WideCharToMultiByte as platform.h describes it, for code page 1252, 28591 or
// CP_UTF8 (the caller resolves CP_ACP to one of them).
int ConvertWideToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                           LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                           LPBOOL lpUsedDefaultChar);

// The units before the first NUL among the cch units at p (cch when none is
// NUL), looked at a vector at a time; never reads past the cch units.
size_t UnitsBeforeNul(const WCHAR* p, size_t cch);

// The UTF-16 unit for a Windows-1252 byte.
WCHAR Cp1252ToUnit(unsigned char b);
// The Windows-1252 byte for a UTF-16 unit, or -1 when it has none.
int UnitToCp1252(WCHAR u);

} // namespace tobrin
