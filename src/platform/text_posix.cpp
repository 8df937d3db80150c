// The text services of the platform layer on builds other than Windows.

#include "platform/text_posix.h"

#include "platform/backend.h"

#include <cstdarg>

namespace tobrin {

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves
// unassigned map to the C1 controls of the same value, as Windows maps them.
const WCHAR kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

bool IsHighSurrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Writes the UTF-8 bytes of code point c at p (when p is not null) and
// returns how many there are.
int PutUtf8(char32_t c, char* p) {
    // The bytes are built in a local buffer so that measuring and writing share one path. U+20AC
    // takes the three-byte form: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
    unsigned char b[4];
    int n;
    if (c < 0x80) {
        b[0] = static_cast<unsigned char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        // U+1F600 gives F0 9F 98 80. The four-byte form relies on c being at most U+10FFFF, which
        // NextCodePoint guarantees.
        b[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        b[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 4;
    }
    if (p) {
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<char>(b[i]);
    }
    return n;
}

// Decodes the code point at p[i] (i < cch) and advances i past it.
char32_t NextCodePoint(const WCHAR* p, size_t cch, size_t& i) {
    // i moves on before anything is tested, so a caller's loop advances on malformed input too.
    unsigned u = p[i++];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The bound check comes before p[i]
    // is read, so a high surrogate at the end is not paired with memory past the text.
    if (IsHighSurrogate(u) && i < cch && IsLowSurrogate(p[i]))
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<unsigned>(p[i++]) - 0xDC00);
    // A lone surrogate becomes U+FFFD and uses up one unit; the unit after it is decoded on its
    // own.
    if (IsHighSurrogate(u) || IsLowSurrogate(u))
        return 0xFFFD;
    return u;
}

} // namespace

// Outside 0x80 to 0x9F the code page agrees with Latin-1, so the byte is its own unit; 0x80 itself
// gives U+20AC.
WCHAR Cp1252ToUnit(unsigned char b) {
    if (b >= 0x80 && b < 0xA0)
        return kCp1252High[b - 0x80];
    return b;
}

// The inverse of Cp1252ToUnit, or -1 when the code page has no such character. Units 0x80 to 0x9F
// must go through the table: 0x0081 is found there, while 0x0080 is not and gives -1.
int UnitToCp1252(WCHAR u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // U+2019 stands at index 18, so it gives 0x80 + 18 = 0x92.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == u)
            return 0x80 + i;
    }
    return -1;
}

// Converts exactly cch units, so a NUL among them is kept as a byte. Lone surrogates come out as
// EF BF BD.
std::string Utf16ToUtf8(const WCHAR* p, size_t cch) {
    std::string out;
    // A first guess that fits ASCII; one unit can need three bytes, and the string then grows.
    out.reserve(cch);
    size_t i = 0;
    while (i < cch) {
        char buf[4];
        int n = PutUtf8(NextCodePoint(p, cch, i), buf);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Returns the bytes written, or with cbMultiByte 0 the bytes needed, from the same loop. 0 means
// failure, and when room ran out the buffer already holds the part converted so far.
int ConvertWideToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                           LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                           LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return 0;
    // With -1 the terminator is converted and counted too. With an explicit count the output ends
    // in a NUL only if the counted units do.
    size_t cch = cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1
                                   : static_cast<size_t>(cchWideChar);
    bool bMeasure = cbMultiByte == 0;
    size_t cbRoom = static_cast<size_t>(cbMultiByte);
    size_t cbOut = 0;

    if (CodePage == CP_UTF8) {
        // As on Windows, UTF-8 takes no default character and no best-fit flag.
        if (dwFlags != 0 || lpDefaultChar || lpUsedDefaultChar)
            return 0;
        size_t i = 0;
        while (i < cch) {
            char32_t c = NextCodePoint(lpWideCharStr, cch, i);
            int n = PutUtf8(c, nullptr);
            if (!bMeasure) {
                // The whole sequence must fit before any of it is written, so no character is cut.
                // With room for 4, "a" and one U+20AC fill it and a second U+20AC returns 0.
                if (cbOut + static_cast<size_t>(n) > cbRoom)
                    return 0;
                PutUtf8(c, lpMultiByteStr + cbOut);
            }
            cbOut += static_cast<size_t>(n);
        }
    } else if (CodePage == 1252) {
        char chDefault = lpDefaultChar ? *lpDefaultChar : '?';
        BOOL bUsed = FALSE;
        for (size_t i = 0; i < cch; ++i) {
            int b = UnitToCp1252(lpWideCharStr[i]);
            if (b < 0) {
                // Each unit on its own: a surrogate pair gives two defaults.
                bUsed = TRUE;
                b = static_cast<unsigned char>(chDefault);
            }
            if (!bMeasure) {
                if (cbOut >= cbRoom)
                    return 0;
                lpMultiByteStr[cbOut] = static_cast<char>(b);
            }
            ++cbOut;
        }
        // Set when measuring as well, but left untouched when the call fails for lack of room.
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = bUsed;
    } else {
        // Any other code page is refused, including 0 (CP_ACP); this function does not look up the
        // current one.
        return 0;
    }
    // The count is returned as an int, so a larger one is reported as failure rather than wrapped.
    if (cbOut > 0x7FFFFFFF)
        return 0;
    return static_cast<int>(cbOut);
}

// Decodes exactly cb bytes and never fails: each malformed stretch becomes U+FFFD and decoding
// goes on after it.
std::u16string Utf8ToUtf16(const char* p, size_t cb) {
    std::u16string out;
    out.reserve(cb);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    while (i < cb) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The length of the sequence and the range its second byte must be in
        // (which rules out overlong forms, surrogates and values past U+10FFFF).
        int len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        char32_t c = 0;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. They,
        // stray continuation bytes and F5 to FF keep len at 0 and count as errors.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
            // E0 followed by less than A0 would encode a value below U+0800, and ED followed by
            // more than 9F a surrogate from U+D800 on.
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
            // F0 90 starts at U+10000, the first value that needs four bytes; F4 8F ends at
            // U+10FFFF, the last code point.
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        size_t j = i + 1;
        bool bWhole = len > 0;
        for (int k = 1; bWhole && k < len; ++k) {
            // The narrowed range applies to the second byte alone; later ones may be 80 to BF.
            // Input that ends early fails here as well, before s[j] is read.
            if (j >= cb || s[j] < (k == 1 ? lo : 0x80) || s[j] > (k == 1 ? hi : 0xBF)) {
                bWhole = false;
            } else {
                c = (c << 6) | (s[j] & 0x3F);
                ++j;
            }
        }
        if (!bWhole) {
            // The longest start of a valid sequence counts as one error.
            out.push_back(0xFFFD);
            // j stands on the byte that did not fit, which gets a fresh start: E2 82 41 gives one
            // U+FFFD and then "A". Since j is at least i + 1, the loop cannot stall.
            i = j;
            continue;
        }
        // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the lower
        // ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
    return out;
}

// Differs from Cp1252ToUnit for 0x80 to 0x9F, which stay C1 controls here. The cast stops a signed
// char from being extended: E9 must give 00E9, not FFE9.
std::u16string Latin1ToUtf16(const char* p, size_t cb) {
    std::u16string out;
    out.reserve(cb);
    for (size_t i = 0; i < cb; ++i)
        out.push_back(static_cast<unsigned char>(p[i]));
    return out;
}

} // namespace tobrin

using tobrin::Cp1252ToUnit;

// Null counts as length 0, and so does an empty string.
int lstrlenA(LPCSTR lpString) {
    if (!lpString)
        return 0;
    LPCSTR p = lpString;
    while (*p)
        ++p;
    return static_cast<int>(p - lpString);
}

int lstrlenW(LPCWSTR lpString) {
    if (!lpString)
        return 0;
    LPCWSTR p = lpString;
    while (*p)
        ++p;
    return static_cast<int>(p - lpString);
}

// The terminator is copied by the same assignment that ends the loop. lpString1 must have room for
// it, and the strings must not overlap.
LPSTR lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    LPSTR d = lpString1;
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

LPSTR lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    // The copy starts on the old terminator and overwrites it, so the buffer needs room for both
    // lengths plus one.
    lstrcpyA(lpString1 + lstrlenA(lpString1), lpString2);
    return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

// Orders by byte value, without regard to language or case. The unsigned view puts bytes from 0x80
// up after ASCII, even where char is signed.
int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(lpString1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lpString2);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // A shorter string meets its terminator first: "ab" against "abc" compares 0 with "c" and
    // gives -1.
    return (*a > *b) - (*a < *b);
}

// Orders by UTF-16 unit, so a surrogate pair sorts before U+E000 to U+FFFF although its code point
// is higher.
int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    while (*lpString1 && *lpString1 == *lpString2) {
        ++lpString1;
        ++lpString2;
    }
    return (*lpString1 > *lpString2) - (*lpString1 < *lpString2);
}

// Asked of the backend on each call, so a change of backend takes effect at once.
UINT GetACP(void) {
    return tobrin::CurrentBackend().AnsiCodePage();
}

namespace {

// wsprintfW writes at most this many units, terminator included.
constexpr int kWsprintfMax = 1024;

// Output for wsprintfW that drops whatever exceeds the limit. n stops at 1023, which keeps the
// last of the 1024 units free for the terminator.
struct WideSink {
    LPWSTR p;
    int n;
    void Put(WCHAR c) {
        if (n < kWsprintfMax - 1)
            p[n++] = c;
    }
    void Pad(WCHAR c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

} // namespace

// Each % is read as flags, width, size letter and type, in that order. The argument types must
// match the format, since va_arg cannot check them, and lpOut needs room for the result up to
// kWsprintfMax units.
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
        // h matters for s alone, where it selects an 8-bit string. l is skipped: %ld still reads
        // an int-sized argument.
        if (*f == u'h') {
            bNarrow = true;
            ++f;
        } else if (*f == u'l') {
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
                // Widened before the sign is changed, so the lowest int, -2147483648, has a
                // positive counterpart.
                long long s = va_arg(args, int);
                bNegative = s < 0;
                v = bNegative ? static_cast<unsigned long long>(-s)
                              : static_cast<unsigned long long>(s);
            } else {
                v = va_arg(args, unsigned int);
            }
            const char* pszDigits = *f == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            // Runs at least once so that 0 prints a digit. Digits come out lowest first and are
            // written back to front below.
            do {
                digits[nDigits++] = static_cast<WCHAR>(pszDigits[v % base]);
                v /= base;
            } while (v);
            // The sign counts towards the width, and its place depends on the padding: -42 gives "
            // -42" for %5d, "-0042" for %05d and "-42  " for %-5d. The minus flag overrides the
            // zero flag.
            int len = nDigits + (bNegative ? 1 : 0);
            int pad = width > len ? width - len : 0;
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
            // A character passed through "..." is promoted to int, so it has to be read as one.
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
                // Each Windows-1252 byte becomes one unit, so the byte length serves for the
                // width.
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
            // Without this the loop's own ++f would pass the terminator and read beyond the
            // format.
            --f; // a lone % at the end: stop at the terminator
            break;
        default:
            // An unknown type letter is written as it stands, without the % and without taking an
            // argument: "%q" gives "q".
            out.Put(*f);
            break;
        }
    }
    va_end(args);
    // n is at most 1023 here, so the terminator stays within the limit. It is not part of the
    // returned length.
    lpOut[out.n] = 0;
    return out.n;
}

// Going through the backend lets FakeBackend log this call and make it return 0.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    return tobrin::CurrentBackend().ConvertToMultiByte(CodePage, dwFlags, lpWideCharStr,
                                                       cchWideChar, lpMultiByteStr, cbMultiByte,
                                                       lpDefaultChar, lpUsedDefaultChar);
}
