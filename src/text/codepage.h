// Code pages: Windows-1252, ISO 8859-1 and UTF-8, and the conversion of
// UTF-16 to them.
#pragma once

#include "text/unit.h"

#include <cstdint>

namespace tobrin {

// The code pages by their Windows numbers.
constexpr unsigned kCodePage1252 = 1252;
constexpr unsigned kCodePageLatin1 = 28591; // ISO 8859-1
constexpr unsigned kCodePageUtf8 = 65001;   // CP_UTF8

// Whether ConvertWideToMultiByte converts to the code page: 1252, 28591 and
// UTF-8.
bool CanConvertToCodePage(unsigned uCodePage);

// WideCharToMultiByte as platform.h describes it, for code page 1252, 28591
// or UTF-8 (the caller resolves CP_ACP to one of them).
int ConvertWideToMultiByte(unsigned uCodePage, std::uint32_t dwFlags,
                           const Utf16Unit* lpWideCharStr, int cchWideChar, char* lpMultiByteStr,
                           int cbMultiByte, const char* lpDefaultChar, int* lpUsedDefaultChar);

// The UTF-16 unit for a Windows-1252 byte.
Utf16Unit Cp1252ToUnit(unsigned char b);
// The Windows-1252 byte for a UTF-16 unit, or -1 when it has none.
int UnitToCp1252(Utf16Unit u);

} // namespace tobrin
