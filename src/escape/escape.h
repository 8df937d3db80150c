// The two markup escapers and the numeric character references.
#pragma once

#include "platform/platform.h"
#include "version.h"

// WTEXT of a macro's value (WTEXT itself would paste the macro's name).
#define TOBRIN_WIDEN(s) WTEXT(s)

// The program title: caption of every box and first line of the banner.
#define PROGRAM_TITLE_A TOBRIN_PROGRAM_TITLE
#define PROGRAM_TITLE_W TOBRIN_WIDEN(TOBRIN_PROGRAM_TITLE)

// Rewrites the 8-bit text pszIn for HTML or XML source into pszOut, which the
// caller sizes for 16 bytes per input byte plus the banner. "v" alone gives the
// version banner. Returns FALSE only when an argument is null (then nothing is
// written).
BOOL EscapeTextA(LPCSTR pszIn, LPSTR pszOut);

// The UTF-16 variant, with numeric character references chosen by the Scroll
// Lock key: held down, every unit from 0x80 up; toggled on, what the ANSI code
// page cannot represent (or by SetCharRefs). Returns FALSE when an argument is
// null or when an unpaired surrogate stopped the conversion (after the error
// box; pszOut then holds what was converted before it).
BOOL EscapeTextW(LPCWSTR pszIn, LPWSTR pszOut);

// The numeric-reference modes of EscapeTextW, in the order of the Scroll Lock
// states that choose them (off, held down, toggled on), and the key itself.
enum CharRefs {
    CHAR_REFS_NONE,            // no references
    CHAR_REFS_NON_ASCII,       // every unit from 0x80 up
    CHAR_REFS_UNREPRESENTABLE, // what the ANSI code page cannot represent
    CHAR_REFS_FROM_KEY,        // as the Scroll Lock key says at each call
};

// Makes every later EscapeTextW of the process use the mode refs without
// reading the Scroll Lock key (no GetKeyState call at all), as if the key were
// up, held down or toggled on; CHAR_REFS_FROM_KEY, the mode at start, lets the
// key decide again. The entry point calls it before the conversion, from the
// command line.
void SetCharRefs(CharRefs refs);

// The mode that a command line's name gives, as both programs take it:
// "none", "non-ascii" or "unrepresentable" (exactly, in lower case). FALSE
// when pszName names none (*pRefs is then left).
BOOL ParseCharRefsA(LPCSTR pszName, CharRefs* pRefs);

// Room for FormatCharRefNamesA's text, terminator included.
#define CHAR_REF_NAMES_CCH 64

// Writes the names ParseCharRefsA takes, for a usage error ("none, non-ascii
// or unrepresentable"), into pszOut and returns the text's length.
int FormatCharRefNamesA(LPSTR pszOut);

// Appends at *ppEnd the hexadecimal reference for the unit u, or for the pair
// u v when u is a high surrogate, terminates the output and advances *ppEnd.
// Returns the units consumed (1 or 2), or 0 for an unpaired surrogate (then
// nothing is appended).
int FormatCharRef(WCHAR u, WCHAR v, LPWSTR* ppEnd);

// Writes the three-line version banner (title, home page, build stamp) into
// the buffer and returns its length.
int FormatVersionBannerA(LPSTR pszOut);
int FormatVersionBannerW(LPWSTR pszOut);
