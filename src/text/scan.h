// The end of a text: the units before its first NUL, found a vector at a
// time.
#pragma once

#include "text/unit.h"

#include <cstddef>

namespace tobrin {

// The units before the first NUL among the cch units at p (cch when none is
// NUL). Never reads past the cch units.
std::size_t UnitsBeforeNul(const Utf16Unit* p, std::size_t cch);
// The same for the cb bytes at p.
std::size_t BytesBeforeNul(const char* p, std::size_t cb);

// The units before the terminator of the text at psz. Once psz is aligned on
// a unit it reads whole aligned vectors, which may reach past the terminator
// but never into another page.
std::size_t WideTextLength(const Utf16Unit* psz);
// WideTextLength looking at no more than the first cchMax units: cchMax when
// none of them is the terminator. It reads whole aligned vectors as
// WideTextLength does, never into a page past the terminator or past the
// last of the cchMax units.
std::size_t WideTextLengthWithin(const Utf16Unit* psz, std::size_t cchMax);

} // namespace tobrin
