// UTF-8 and UTF-16.

#include "text/utf.h"

namespace tobrin {

namespace {

bool IsHighSurrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

int PutUtf8(char32_t c, char* p) {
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

char32_t NextCodePoint(const WCHAR* p, size_t cch, size_t& i) {
    unsigned u = p[i++];
    if (IsHighSurrogate(u) && i < cch && IsLowSurrogate(p[i]))
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<unsigned>(p[i++]) - 0xDC00);
    if (IsHighSurrogate(u) || IsLowSurrogate(u))
        return 0xFFFD;
    return u;
}

std::string Utf16ToUtf8(const WCHAR* p, size_t cch) {
    std::string out;
    out.reserve(cch);
    size_t i = 0;
    while (i < cch) {
        char buf[4];
        int n = PutUtf8(NextCodePoint(p, cch, i), buf);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string Utf16ToUtf8(LPCWSTR psz) {
    size_t cch = 0;
    while (psz && psz[cch])
        ++cch;
    return Utf16ToUtf8(psz, cch);
}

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
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        size_t j = i + 1;
        bool bWhole = len > 0;
        for (int k = 1; bWhole && k < len; ++k) {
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
            i = j;
            continue;
        }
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

std::u16string Latin1ToUtf16(const char* p, size_t cb) {
    std::u16string out;
    out.reserve(cb);
    for (size_t i = 0; i < cb; ++i)
        out.push_back(static_cast<unsigned char>(p[i]));
    return out;
}

} // namespace tobrin
