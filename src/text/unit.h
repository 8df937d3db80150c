// The UTF-16 unit of the text work: the system's 16-bit character type, the
// same type as WCHAR in platform/platform.h (which checks that it is).
#pragma once

namespace tobrin {

#if defined(_WIN32)
// Windows' WCHAR.
typedef wchar_t Utf16Unit;
#else
typedef char16_t Utf16Unit;
#endif

} // namespace tobrin
