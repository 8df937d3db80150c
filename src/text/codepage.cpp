// The text services of the platform layer on builds other than Windows:
// plain computations on texts, which call nothing else of the platform.

#include "text/codepage.h"

#include "text/simd.h"
#include "text/utf.h"

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace tobrin {

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves
// unassigned map to the C1 controls of the same value, as Windows maps them.
constexpr WCHAR kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

// The bytes of the units from 0x80 up that code page 1252 has, by range:
// 0x80 to 0x9F (the five C1 controls it leaves unassigned), U+0152 to
// U+0192, U+02C6 to U+02DC and U+2013 to U+2122; 0 where it has none.
struct Cp1252Bytes {
    unsigned char a0080[0x20];
    unsigned char a0152[0x192 - 0x152 + 1];
    unsigned char a02C6[0x2DC - 0x2C6 + 1];
    unsigned char a2013[0x2122 - 0x2013 + 1];
};

constexpr Cp1252Bytes MakeCp1252Bytes() {
    Cp1252Bytes t{};
    for (int i = 0; i < 32; ++i) {
        const unsigned u = kCp1252High[i];
        const auto b = static_cast<unsigned char>(0x80 + i);
        if (u < 0xA0)
            t.a0080[u - 0x80] = b;
        else if (u <= 0x192)
            t.a0152[u - 0x152] = b;
        else if (u <= 0x2DC)
            t.a02C6[u - 0x2C6] = b;
        else
            t.a2013[u - 0x2013] = b;
    }
    return t;
}

constexpr Cp1252Bytes kCp1252Bytes = MakeCp1252Bytes();

} // namespace

WCHAR Cp1252ToUnit(unsigned char b) {
    if (b >= 0x80 && b < 0xA0)
        return kCp1252High[b - 0x80];
    return b;
}

int UnitToCp1252(WCHAR u) {
    const unsigned v = u;
    if (v < 0x80 || (v >= 0xA0 && v <= 0xFF))
        return u;
    unsigned b = 0;
    if (v < 0xA0)
        b = kCp1252Bytes.a0080[v - 0x80];
    else if (v - 0x152 < sizeof kCp1252Bytes.a0152)
        b = kCp1252Bytes.a0152[v - 0x152];
    else if (v - 0x2C6 < sizeof kCp1252Bytes.a02C6)
        b = kCp1252Bytes.a02C6[v - 0x2C6];
    else if (v - 0x2013 < sizeof kCp1252Bytes.a2013)
        b = kCp1252Bytes.a2013[v - 0x2013];
    return b ? static_cast<int>(b) : -1;
}

namespace {

// The units from i on, a block of kAsciiBlock at a time, while they are all
// below 0x80: each becomes its own byte at pOut (when not null), in code page
// 1252, ISO 8859-1 and UTF-8 alike. Returns where the first block holding
// another unit, or the last part shorter than a block, starts.
constexpr size_t kAsciiBlock = 16;

size_t AsciiRun(const WCHAR* p, size_t i, size_t cch, char* pOut) {
#if defined(TOBRIN_HAVE_SSE2)
    const __m128i kHigh = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; cch - i >= kAsciiBlock; i += kAsciiBlock) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), kHigh),
                                              _mm_setzero_si128())) != 0xFFFF)
            break;
        if (pOut)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), _mm_packus_epi16(a, b));
    }
#else
    for (; cch - i >= kAsciiBlock; i += kAsciiBlock) {
        unsigned any = 0;
        for (size_t j = 0; j < kAsciiBlock; ++j)
            any |= p[i + j];
        if (any >= 0x80)
            break;
        if (pOut) {
            for (size_t j = 0; j < kAsciiBlock; ++j)
                pOut[i + j] = static_cast<char>(p[i + j]);
        }
    }
#endif
    return i;
}

#if defined(TOBRIN_HAVE_SSE2)

// Whether each 16-bit unit of u lies from lo to hi (unsigned).
inline __m128i InRange(__m128i u, unsigned short lo, unsigned short hi) {
    const __m128i d = _mm_sub_epi16(u, _mm_set1_epi16(static_cast<short>(lo)));
    return _mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(static_cast<short>(hi - lo))),
                           _mm_setzero_si128());
}

// For code page 1252 (b1252) or ISO 8859-1: in *pSelf the units that are
// their own byte; returns the units whose byte needs a look in the table
// (for 1252 the units from 0x80 to 0x9F and those from U+0152 to U+02DC
// and from U+2013 to U+2122, where its other letters and signs lie).
inline __m128i ClassifySingleByte(__m128i u, bool b1252, __m128i* pSelf) {
    const __m128i latin1 =
        _mm_cmpeq_epi16(_mm_subs_epu16(u, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
    if (!b1252) {
        *pSelf = latin1;
        return _mm_setzero_si128();
    }
    const __m128i c1 = InRange(u, 0x0080, 0x009F);
    *pSelf = _mm_andnot_si128(c1, latin1);
    return _mm_or_si128(c1, _mm_or_si128(InRange(u, 0x0152, 0x02DC), InRange(u, 0x2013, 0x2122)));
}

#endif

// The units from i on, kAsciiBlock at a time, up to the last part shorter
// than a block, converted to code page 1252 (b1252) or ISO 8859-1 at pOut
// (when not null): each unit is its own byte, or chDefault when the code
// page lacks it (*pbUsed is then set), or, for the few units the vector
// test leaves to the table, what UnitToCp1252 says. Returns where the last
// part starts.
size_t SingleByteRun(const WCHAR* p, size_t i, size_t cch, char* pOut, bool b1252, char chDefault,
                     BOOL* pbUsed) {
#if defined(TOBRIN_HAVE_SSE2)
    const __m128i kDefault = _mm_set1_epi16(static_cast<unsigned char>(chDefault));
    // All ones in each lane where every unit so far was its own byte or
    // left to the table, which then decides.
    __m128i covered = _mm_set1_epi16(-1);
    for (; cch - i >= kAsciiBlock; i += kAsciiBlock) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        __m128i selfA, selfB;
        const __m128i lookA = ClassifySingleByte(a, b1252, &selfA);
        const __m128i lookB = ClassifySingleByte(b, b1252, &selfB);
        covered = _mm_and_si128(
            covered, _mm_and_si128(_mm_or_si128(selfA, lookA), _mm_or_si128(selfB, lookB)));
        if (pOut) {
            const __m128i byteA =
                _mm_or_si128(_mm_and_si128(selfA, a), _mm_andnot_si128(selfA, kDefault));
            const __m128i byteB =
                _mm_or_si128(_mm_and_si128(selfB, b), _mm_andnot_si128(selfB, kDefault));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), _mm_packus_epi16(byteA, byteB));
        }
        // One bit a unit.
        unsigned look = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lookA, lookB)));
        for (; look != 0; look &= look - 1) {
            const size_t j = i + static_cast<size_t>(std::countr_zero(look));
            const int byte = UnitToCp1252(p[j]);
            if (byte < 0)
                *pbUsed = TRUE;
            else if (pOut)
                pOut[j] = static_cast<char>(byte);
        }
    }
    if (_mm_movemask_epi8(covered) != 0xFFFF)
        *pbUsed = TRUE;
#else
    (void)p;
    (void)cch;
    (void)pOut;
    (void)b1252;
    (void)chDefault;
    (void)pbUsed;
#endif
    return i;
}

} // namespace

size_t UnitsBeforeNul(const WCHAR* p, size_t cch) {
    size_t i = 0;
#if defined(TOBRIN_HAVE_SSE2)
    const __m128i kZero = _mm_setzero_si128();
    for (; cch - i >= 32; i += 32) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i z0 = _mm_cmpeq_epi16(_mm_loadu_si128(v), kZero);
        const __m128i z1 = _mm_cmpeq_epi16(_mm_loadu_si128(v + 1), kZero);
        const __m128i z2 = _mm_cmpeq_epi16(_mm_loadu_si128(v + 2), kZero);
        const __m128i z3 = _mm_cmpeq_epi16(_mm_loadu_si128(v + 3), kZero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3))) != 0)
            break;
    }
#endif
    while (i < cch && p[i] != 0)
        ++i;
    return i;
}

int ConvertWideToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                           LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                           LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return 0;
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
            // Runs of ASCII go a block at a time while the room lasts (the
            // output so far is exactly as long as the input so far).
            const size_t iRun =
                bMeasure ? AsciiRun(lpWideCharStr, i, cch, nullptr)
                         : AsciiRun(lpWideCharStr, i,
                                    i + (cbRoom - cbOut < cch - i ? cbRoom - cbOut : cch - i),
                                    lpMultiByteStr + cbOut - i);
            cbOut += iRun - i;
            i = iRun;
            if (i >= cch)
                break;
            char32_t c = NextCodePoint(lpWideCharStr, cch, i);
            int n = PutUtf8(c, nullptr);
            if (!bMeasure) {
                if (cbOut + static_cast<size_t>(n) > cbRoom)
                    return 0;
                PutUtf8(c, lpMultiByteStr + cbOut);
            }
            cbOut += static_cast<size_t>(n);
        }
    } else if (CodePage == 1252 || CodePage == 28591) {
        // One byte for every unit: the size needed is known without a look
        // at the text, unless the caller asks whether a default is needed.
        if (bMeasure && !lpUsedDefaultChar)
            return cch > 0x7FFFFFFF ? 0 : static_cast<int>(cch);
        if (!bMeasure && cbRoom < cch)
            return 0;
        char chDefault = lpDefaultChar ? *lpDefaultChar : '?';
        BOOL bUsed = FALSE;
        size_t i = 0;
        while (i < cch) {
            char* const pOut = bMeasure ? nullptr : lpMultiByteStr;
            if (cch - i >= kAsciiBlock) {
                i = AsciiRun(lpWideCharStr, i, cch, pOut);
                i = SingleByteRun(lpWideCharStr, i, cch, pOut, CodePage == 1252, chDefault, &bUsed);
            }
            // The last part one unit at a time (without vectors, each block
            // that stops the run of ASCII).
            const size_t iEnd = cch - i < kAsciiBlock ? cch : i + kAsciiBlock;
            for (; i < iEnd; ++i) {
                const WCHAR u = lpWideCharStr[i];
                int b = CodePage == 1252 ? UnitToCp1252(u) : u <= 0xFF ? static_cast<int>(u) : -1;
                if (b < 0) {
                    // Each unit on its own: a surrogate pair gives two defaults.
                    bUsed = TRUE;
                    b = static_cast<unsigned char>(chDefault);
                }
                if (!bMeasure)
                    lpMultiByteStr[i] = static_cast<char>(b);
            }
        }
        cbOut = cch;
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = bUsed;
    } else {
        return 0;
    }
    if (cbOut > 0x7FFFFFFF)
        return 0;
    return static_cast<int>(cbOut);
}

} // namespace tobrin

using tobrin::Cp1252ToUnit;

int lstrlenA(LPCSTR lpString) {
    if (!lpString)
        return 0;
    return static_cast<int>(std::strlen(lpString));
}

TOBRIN_NO_ASAN int lstrlenW(LPCWSTR lpString) {
    if (!lpString)
        return 0;
    LPCWSTR p = lpString;
#if defined(TOBRIN_HAVE_SSE2)
    // Unit by unit up to a 64-byte boundary, then four aligned vectors at a
    // time: none of them crosses into another page. A text at an odd address
    // goes unit by unit throughout.
    if ((reinterpret_cast<std::uintptr_t>(p) & 1) == 0) {
        while (reinterpret_cast<std::uintptr_t>(p) & 63) {
            if (*p == 0)
                return static_cast<int>(p - lpString);
            ++p;
        }
        const __m128i kZero = _mm_setzero_si128();
        for (;; p += 32) {
            const __m128i* v = reinterpret_cast<const __m128i*>(p);
            const __m128i z0 = _mm_cmpeq_epi16(_mm_load_si128(v), kZero);
            const __m128i z1 = _mm_cmpeq_epi16(_mm_load_si128(v + 1), kZero);
            const __m128i z2 = _mm_cmpeq_epi16(_mm_load_si128(v + 2), kZero);
            const __m128i z3 = _mm_cmpeq_epi16(_mm_load_si128(v + 3), kZero);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3))) != 0)
                break;
        }
    }
#endif
    while (*p)
        ++p;
    return static_cast<int>(p - lpString);
}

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
    lstrcpyA(lpString1 + lstrlenA(lpString1), lpString2);
    return lpString1;
}

LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(lpString1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lpString2);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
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
                long long s = va_arg(args, int);
                bNegative = s < 0;
                v = bNegative ? static_cast<unsigned long long>(-s)
                              : static_cast<unsigned long long>(s);
            } else {
                v = va_arg(args, unsigned int);
            }
            const char* pszDigits = *f == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            do {
                digits[nDigits++] = static_cast<WCHAR>(pszDigits[v % base]);
                v /= base;
            } while (v);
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
            --f; // a lone % at the end: stop at the terminator
            break;
        default:
            out.Put(*f);
            break;
        }
    }
    va_end(args);
    lpOut[out.n] = 0;
    return out.n;
}

BOOL IsValidCodePage(UINT CodePage) {
    return CodePage == 1252 || CodePage == 28591 || CodePage == CP_UTF8;
}
