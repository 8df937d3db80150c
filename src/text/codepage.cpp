// Code pages: the Windows-1252 tables and the conversion of UTF-16 to the
// single-byte code pages and UTF-8.

#include "text/codepage.h"

#include "text/scan.h"
#include "text/simd.h"
#include "text/utf.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tobrin {

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves
// unassigned map to the C1 controls of the same value, as Windows maps them.
constexpr Utf16Unit kCp1252High[32] = {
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

Utf16Unit Cp1252ToUnit(unsigned char b) {
    if (b >= 0x80 && b < 0xA0)
        return kCp1252High[b - 0x80];
    return b;
}

int UnitToCp1252(Utf16Unit u) {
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
size_t SingleByteRun(const Utf16Unit* p, size_t i, size_t cch, char* pOut, bool b1252,
                     char chDefault, int* pbUsed) {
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
                *pbUsed = 1;
            else if (pOut)
                pOut[j] = static_cast<char>(byte);
        }
    }
    if (_mm_movemask_epi8(covered) != 0xFFFF)
        *pbUsed = 1;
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

bool CanConvertToCodePage(unsigned uCodePage) {
    return uCodePage == kCodePage1252 || uCodePage == kCodePageLatin1 || uCodePage == kCodePageUtf8;
}

int ConvertWideToMultiByte(unsigned CodePage, std::uint32_t dwFlags, const Utf16Unit* lpWideCharStr,
                           int cchWideChar, char* lpMultiByteStr, int cbMultiByte,
                           const char* lpDefaultChar, int* lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return 0;
    size_t cch =
        cchWideChar == -1 ? WideTextLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    bool bMeasure = cbMultiByte == 0;
    size_t cbRoom = static_cast<size_t>(cbMultiByte);
    size_t cbOut = 0;

    if (CodePage == kCodePageUtf8) {
        // As on Windows, UTF-8 takes no default character and no best-fit flag.
        if (dwFlags != 0 || lpDefaultChar || lpUsedDefaultChar)
            return 0;
        size_t i = 0;
        while (i < cch) {
            // Runs of ASCII go a block at a time while the room lasts (the
            // output so far is exactly as long as the input so far).
            const size_t iRun =
                bMeasure ? AsciiBlocks(lpWideCharStr, i, cch, nullptr)
                         : AsciiBlocks(lpWideCharStr, i,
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
    } else if (CodePage == kCodePage1252 || CodePage == kCodePageLatin1) {
        // One byte for every unit: the size needed is known without a look
        // at the text, unless the caller asks whether a default is needed.
        if (bMeasure && !lpUsedDefaultChar)
            return cch > 0x7FFFFFFF ? 0 : static_cast<int>(cch);
        if (!bMeasure && cbRoom < cch)
            return 0;
        char chDefault = lpDefaultChar ? *lpDefaultChar : '?';
        int bUsed = 0;
        size_t i = 0;
        while (i < cch) {
            char* const pOut = bMeasure ? nullptr : lpMultiByteStr;
            if (cch - i >= kAsciiBlock) {
                i = AsciiBlocks(lpWideCharStr, i, cch, pOut);
                i = SingleByteRun(lpWideCharStr, i, cch, pOut, CodePage == kCodePage1252, chDefault,
                                  &bUsed);
            }
            // The last part one unit at a time (without vectors, each block
            // that stops the run of ASCII).
            const size_t iEnd = cch - i < kAsciiBlock ? cch : i + kAsciiBlock;
            for (; i < iEnd; ++i) {
                const Utf16Unit u = lpWideCharStr[i];
                int b = CodePage == kCodePage1252 ? UnitToCp1252(u)
                        : u <= 0xFF               ? static_cast<int>(u)
                                                  : -1;
                if (b < 0) {
                    // Each unit on its own: a surrogate pair gives two defaults.
                    bUsed = 1;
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
