// UTF-8 and UTF-16. ASCII goes a block at a time (SSE2 vectors, else 64-bit
// words), everything else a code point at a time.

#include "text/utf.h"

#include "text/scan.h"
#include "text/simd.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tobrin {

namespace {

TOBRIN_INLINE char32_t DecodeCodePoint(const Utf16Unit* p, std::size_t cch, std::size_t& i) {
    const unsigned u = static_cast<char16_t>(p[i++]);
    if (IsHighSurrogate(u) && i < cch && IsLowSurrogate(static_cast<char16_t>(p[i])))
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(p[i++]) - 0xDC00u);
    if (IsHighSurrogate(u) || IsLowSurrogate(u))
        return 0xFFFD;
    return u;
}

TOBRIN_INLINE int EncodeCodePoint(char32_t c, char* p) {
    if (c < 0x80) {
        p[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    p[0] = static_cast<char>(0xF0 | (c >> 18));
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The length of the UTF-8 sequence that starts with the byte b (0 when no
// sequence starts with it), and the range its second byte must lie in
// (which rules out overlong forms, surrogates and values past U+10FFFF).
int SequenceLength(unsigned b, unsigned* pLow, unsigned* pHigh) {
    *pLow = 0x80;
    *pHigh = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0)
            *pLow = 0xA0;
        else if (b == 0xED)
            *pHigh = 0x9F;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0)
            *pLow = 0x90;
        else if (b == 0xF4)
            *pHigh = 0x8F;
        return 4;
    }
    return 0;
}

// Of the sequence that starts with the byte at p[0] (from 0x80 up), the
// bytes that form a valid start of one, the first byte at least: all n of
// them when the sequence is whole. *pc gets the value so far.
TOBRIN_INLINE int ValidStart(const unsigned char* p, std::size_t cb, int n, unsigned low,
                             unsigned high, unsigned* pc) {
    unsigned c = p[0] & (0xFFu >> (n + 1));
    int k = 1;
    for (; k < n && static_cast<std::size_t>(k) < cb; ++k) {
        const unsigned t = p[k];
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF))
            break;
        c = (c << 6) | (t & 0x3F);
    }
    *pc = c;
    return k;
}

#if !defined(TOBRIN_HAVE_SSE2)
// Four bytes (the low half of w) as four units in one word, and back.
std::uint64_t SpreadBytes(std::uint64_t w) {
    w &= 0xFFFFFFFFULL;
    w = (w | (w << 16)) & 0x0000FFFF0000FFFFULL;
    return (w | (w << 8)) & 0x00FF00FF00FF00FFULL;
}

std::uint32_t GatherBytes(std::uint64_t w) {
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFULL;
    return static_cast<std::uint32_t>(w | (w >> 16));
}
#endif

// The cb bytes at p, a block at a time, while they are all ASCII: each
// becomes its own unit at pOut. Returns the bytes of those blocks.
TOBRIN_INLINE std::size_t WidenAsciiBlocks(const unsigned char* p, std::size_t cb,
                                           Utf16Unit* pOut) {
    std::size_t i = 0;
#if defined(TOBRIN_HAVE_SSE2)
    const __m128i kZero = _mm_setzero_si128();
    for (; cb - i >= kAsciiBlock; i += kAsciiBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(v) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), _mm_unpacklo_epi8(v, kZero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i + 8), _mm_unpackhi_epi8(v, kZero));
    }
#else
    for (; cb - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t aUnits[2] = {SpreadBytes(word), SpreadBytes(word >> 32)};
            std::memcpy(pOut + i, aUnits, sizeof aUnits);
        } else {
            for (std::size_t k = 0; k < 8; ++k)
                pOut[i + k] = static_cast<Utf16Unit>(p[i + k]);
        }
    }
#endif
    return i;
}

} // namespace

char32_t NextCodePoint(const Utf16Unit* p, std::size_t cch, std::size_t& i) {
    return DecodeCodePoint(p, cch, i);
}

int PutUtf8(char32_t c, char* p) {
    char aBytes[4];
    return EncodeCodePoint(c, p ? p : aBytes);
}

std::size_t AsciiBlocks(const Utf16Unit* p, std::size_t i, std::size_t cch, char* pOut) {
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
        std::uint64_t aWord[4];
        std::memcpy(aWord, p + i, sizeof aWord);
        if ((aWord[0] | aWord[1] | aWord[2] | aWord[3]) & 0xFF80FF80FF80FF80ULL)
            break;
        if (!pOut)
            continue;
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint32_t aBytes[4] = {GatherBytes(aWord[0]), GatherBytes(aWord[1]),
                                             GatherBytes(aWord[2]), GatherBytes(aWord[3])};
            std::memcpy(pOut + i, aBytes, sizeof aBytes);
        } else {
            for (std::size_t k = 0; k < kAsciiBlock; ++k)
                pOut[i + k] = static_cast<char>(p[i + k]);
        }
    }
#endif
    return i;
}

Utf8Decoded DecodeUtf8(const char* pBytes, std::size_t cb, Utf16Unit* pOut, std::size_t* pcbDone,
                       std::size_t* pcUnits) {
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(pBytes);
    std::size_t i = 0;
    Utf16Unit* const pStart = pOut;
    Utf8Decoded result = UTF8_DONE;
    while (i < cb) {
        const std::size_t cbRun = WidenAsciiBlocks(p + i, cb - i, pOut);
        pOut += cbRun;
        i += cbRun;
        if (i >= cb)
            break;
        const unsigned b = p[i];
        if (b < 0x80) {
            *pOut++ = static_cast<Utf16Unit>(b);
            ++i;
            continue;
        }
        unsigned low, high;
        const int n = SequenceLength(b, &low, &high);
        if (n == 0) {
            result = UTF8_INVALID;
            break;
        }
        unsigned c;
        const int k = ValidStart(p + i, cb - i, n, low, high, &c);
        if (k < n) {
            result = i + static_cast<std::size_t>(k) == cb ? UTF8_INCOMPLETE : UTF8_INVALID;
            break;
        }
        if (c >= 0x10000) {
            *pOut++ = static_cast<Utf16Unit>(0xD800 + ((c - 0x10000) >> 10));
            *pOut++ = static_cast<Utf16Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *pOut++ = static_cast<Utf16Unit>(c);
        }
        i += static_cast<std::size_t>(n);
    }
    *pcbDone = i;
    *pcUnits = static_cast<std::size_t>(pOut - pStart);
    return result;
}

std::size_t EncodeUtf8(const Utf16Unit* p, std::size_t n, char* pOut) {
    char* const pStart = pOut;
    std::size_t i = 0;
    while (i < n) {
        // Each unit of an ASCII block is one byte: the output moves with the
        // input.
        const std::size_t iRun = AsciiBlocks(p, i, n, pOut - i);
        pOut += iRun - i;
        i = iRun;
        if (i >= n)
            break;
        const unsigned u = static_cast<char16_t>(p[i]);
        if (u < 0x80) {
            *pOut++ = static_cast<char>(u);
            ++i;
            continue;
        }
        pOut += EncodeCodePoint(DecodeCodePoint(p, n, i), pOut);
    }
    return static_cast<std::size_t>(pOut - pStart);
}

std::string Utf16ToUtf8(const Utf16Unit* p, std::size_t cch) {
    std::string out(3 * cch, '\0');
    out.resize(EncodeUtf8(p, cch, out.data()));
    return out;
}

std::string Utf16ToUtf8(const Utf16Unit* psz) {
    return psz ? Utf16ToUtf8(psz, WideTextLength(psz)) : std::string();
}

Utf16String Utf8ToUtf16(const char* p, std::size_t cb) {
    // A unit at most for every byte: a sequence has no more units than
    // bytes, and each invalid one takes a byte at least.
    Utf16String out(cb, 0);
    const unsigned char* const s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    std::size_t n = 0;
    for (;;) {
        std::size_t cbDone, cUnits;
        const Utf8Decoded result = DecodeUtf8(p + i, cb - i, out.data() + n, &cbDone, &cUnits);
        i += cbDone;
        n += cUnits;
        if (result == UTF8_DONE)
            break;
        // The longest start of a valid sequence counts as one error.
        out[n++] = 0xFFFD;
        unsigned low, high, c;
        const int cbSequence = SequenceLength(s[i], &low, &high);
        i += cbSequence
                 ? static_cast<std::size_t>(ValidStart(s + i, cb - i, cbSequence, low, high, &c))
                 : 1;
    }
    out.resize(n);
    return out;
}

Utf16String Latin1ToUtf16(const char* p, std::size_t cb) {
    Utf16String out(cb, 0);
    for (std::size_t i = 0; i < cb; ++i)
        out[i] = static_cast<unsigned char>(p[i]);
    return out;
}

} // namespace tobrin
