// The text calls of platform.h on builds other than Windows: the lstr* calls,
// wsprintfW and IsValidCodePage, over the text work of text/.

#include "platform/platform.h"
#include "text/codepage.h"
#include "text/scan.h"

#include <cstdarg>
#include <cstring>

using tobrin::Cp1252ToUnit;

// Measures, copies, appends and compares NUL-terminated narrow and wide strings, and formats wide
// text into a caller's buffer. No state is kept between calls. The append calls find the end with
// the length calls and hand over to the copy calls, and the formatter measures its string
// arguments the same way, so a change to one of these reaches the others. Copying and appending
// check no bounds: the caller provides the room, terminator included. Only the formatter limits
// its output, through a small sink that drops whatever goes past the limit.
int lstrlenA(LPCSTR lpString) {
    if (!lpString)
        return 0;
    return static_cast<int>(std::strlen(lpString));
}

int lstrlenW(LPCWSTR lpString) {
    if (!lpString)
        return 0;
    return static_cast<int>(tobrin::WideTextLength(lpString));
}

LPSTR lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    LPSTR d = lpString1;
    // The terminator is copied before the loop tests it, so the result always ends in NUL.
    while ((*d++ = *lpString2++) != 0) {
    }
    return lpString1;
}

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    LPWSTR d = lpString1;
    while ((*d++ = *lpString2++) != 0) {
    }
    return lpString1;
}

// The copy starts on the old terminator of lpString1, so the two strings must not overlap:
// appending a string to itself would overwrite the NUL that the copy stops at.
LPSTR lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    lstrcpyA(lpString1 + lstrlenA(lpString1), lpString2);
    return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    // Compared as unsigned bytes, so that 0xE9 sorts after 'z' even where char is signed.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(lpString1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lpString2);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Gives exactly -1, 0 or 1. When one string is a prefix of the other, its NUL is the smaller
    // value: "ab" against "abc" gives -1.
    return (*a > *b) - (*a < *b);
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    while (*lpString1 && *lpString1 == *lpString2) {
        ++lpString1;
        ++lpString2;
    }
    return (*lpString1 > *lpString2) - (*lpString1 < *lpString2);
}

namespace {

// wsprintfW writes at most this many units, terminator included.
constexpr int kWsprintfMax = 1024;

struct WideSink {
    LPWSTR p;
    int n;
    void Put(WCHAR c) {
        // n stops at kWsprintfMax - 1, which leaves index 1023 for the terminator that wsprintfW
        // writes last.
        if (n < kWsprintfMax - 1)
            p[n++] = c;
    }
    void Pad(WCHAR c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

} // namespace

int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    WideSink out{lpOut, 0};
    for (LPCWSTR f = lpFmt; *f; ++f) {
        if (*f != u'%') {
            out.Put(*f);
            continue;
        }
        ++f;
        bool bLeft = false;
        bool bZero = false;
        // Flags come in any order and may repeat. A leading 0 is taken here, so "%08X" gives bZero
        // and a width of 8.
        for (;; ++f) {
            if (*f == u'-')
                bLeft = true;
            else if (*f == u'0')
                bZero = true;
            else
                break;
        }
        int width = 0;
        while (*f >= u'0' && *f <= u'9')
            width = width * 10 + (*f++ - u'0');
        bool bNarrow = false;
        if (*f == u'h') {
            bNarrow = true;
            ++f;
        } else if (*f == u'l') {
            // An l is skipped without effect: integers are read as 32-bit int or unsigned int
            // either way, and strings are wide unless h is given.
            ++f;
        }
        WCHAR digits[16];
        int nDigits = 0;
        bool bNegative = false;
        switch (*f) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v;
            unsigned base = (*f == u'x' || *f == u'X') ? 16 : 10;
            if (*f == u'd' || *f == u'i') {
                // Widened before it is negated, as -INT_MIN does not fit an int.
                long long s = va_arg(args, int);
                bNegative = s < 0;
                v = bNegative ? static_cast<unsigned long long>(-s)
                              : static_cast<unsigned long long>(s);
            } else {
                v = va_arg(args, unsigned int);
            }
            const char* pszDigits = *f == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            // Digits are gathered lowest first and written out backwards below. The test comes
            // last so that 0 still gives one digit.
            do {
                digits[nDigits++] = static_cast<WCHAR>(pszDigits[v % base]);
                v /= base;
            } while (v);
            int len = nDigits + (bNegative ? 1 : 0);
            int pad = width > len ? width - len : 0;
            // Spaces go before the sign and zeros after it: -42 has len 3, so "%5d" gives two
            // spaces and "-42", and "%05d" gives "-0042". With the - flag, zeros are ignored and
            // spaces follow.
            if (!bLeft && !bZero)
                out.Pad(u' ', pad);
            if (bNegative)
                out.Put(u'-');
            if (!bLeft && bZero)
                out.Pad(u'0', pad);
            while (nDigits)
                out.Put(digits[--nDigits]);
            if (bLeft)
                out.Pad(u' ', pad);
            break;
        }
        case u'c': {
            WCHAR c = static_cast<WCHAR>(va_arg(args, int));
            int pad = width > 1 ? width - 1 : 0;
            if (!bLeft)
                out.Pad(u' ', pad);
            out.Put(c);
            if (bLeft)
                out.Pad(u' ', pad);
            break;
        }
        case u's': {
            int len = 0;
            if (bNarrow) {
                LPCSTR s = va_arg(args, LPCSTR);
                if (!s)
                    s = "(null)";
                // Each byte becomes one unit, so the byte count serves as the width of the output.
                len = lstrlenA(s);
                int pad = width > len ? width - len : 0;
                if (!bLeft)
                    out.Pad(u' ', pad);
                for (; *s; ++s)
                    out.Put(Cp1252ToUnit(static_cast<unsigned char>(*s)));
                if (bLeft)
                    out.Pad(u' ', pad);
            } else {
                LPCWSTR s = va_arg(args, LPCWSTR);
                if (!s)
                    s = u"(null)";
                len = lstrlenW(s);
                int pad = width > len ? width - len : 0;
                if (!bLeft)
                    out.Pad(u' ', pad);
                for (; *s; ++s)
                    out.Put(*s);
                if (bLeft)
                    out.Pad(u' ', pad);
            }
            break;
        }
        case u'%':
            out.Put(u'%');
            break;
        case 0:
            // The loop's ++f then lands on the terminator again instead of stepping past it.
            --f; // a lone % at the end: stop at the terminator
            break;
        default:
            // An unknown conversion writes its own character without the % and takes no argument.
            out.Put(*f);
            break;
        }
    }
    va_end(args);
    lpOut[out.n] = 0;
    // The units written, terminator excluded, so at most 1023 even when output was dropped.
    return out.n;
}

// A code page counts as valid when the converter in text/ can write it, so the answer changes with
// what that supports.
BOOL IsValidCodePage(UINT CodePage) {
    return tobrin::CanConvertToCodePage(CodePage) ? TRUE : FALSE;
}
