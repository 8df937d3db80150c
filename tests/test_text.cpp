// The text work of text/, on every system: the ends of texts and the UTF-8
// codec's block paths.

#include "text/scan.h"
#include "text/utf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using tobrin::Utf16String;
using tobrin::Utf16Unit;

namespace {

// Two pages, the second one unreadable: a read past the end of the first
// faults.
class GuardedPage {
  public:
    GuardedPage() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_cb = info.dwPageSize;
        m_p = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * m_cb, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (m_p && !VirtualProtect(m_p + m_cb, m_cb, PAGE_NOACCESS, &old))
            m_p = nullptr;
#else
        m_cb = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p =
            mmap(nullptr, 2 * m_cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_p = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (m_p && mprotect(m_p + m_cb, m_cb, PROT_NONE) != 0)
            m_p = nullptr;
#endif
    }
    ~GuardedPage() {
        if (!m_p)
            return;
#if defined(_WIN32)
        VirtualFree(m_p, 0, MEM_RELEASE);
#else
        munmap(m_p, 2 * m_cb);
#endif
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool Ok() const {
        return m_p != nullptr;
    }
    // Where n units end exactly at the guard.
    Utf16Unit* UnitsAtEnd(std::size_t n) const {
        return reinterpret_cast<Utf16Unit*>(m_p + m_cb) - n;
    }
    char* BytesAtEnd(std::size_t n) const {
        return m_p + m_cb - n;
    }

  private:
    char* m_p = nullptr;
    std::size_t m_cb = 0;
};

// Fills n units at p with units that have a zero byte but are not NUL, then
// puts a NUL at nul (when below n).
void FillUnits(Utf16Unit* p, std::size_t n, std::size_t nul) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<Utf16Unit>(i % 3 == 0 ? 0x0100 : i % 3 == 1 ? 0x0001 : 0x4e00);
    if (nul < n)
        p[nul] = 0;
}

// The bounded scans never read past their units, whatever the length and the
// place of the first NUL (a read past them hits the guard page, and the
// address sanitizer sees it too).
TEST(TextScan, BoundedScansStayWithinTheirUnits) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    for (std::size_t cch = 0; cch <= 140; ++cch) {
        Utf16Unit* p = page.UnitsAtEnd(cch);
        for (std::size_t nul = 0; nul <= cch; ++nul) {
            FillUnits(p, cch, nul);
            // A second NUL after the first never counts.
            if (nul + 1 < cch)
                p[nul + 1] = 0;
            EXPECT_EQ(tobrin::UnitsBeforeNul(p, cch), nul) << cch;
        }
        char* pBytes = page.BytesAtEnd(cch);
        std::memset(pBytes, 'x', cch);
        EXPECT_EQ(tobrin::BytesBeforeNul(pBytes, cch), cch);
        if (cch > 0) {
            pBytes[cch / 2] = 0;
            EXPECT_EQ(tobrin::BytesBeforeNul(pBytes, cch), cch / 2);
        }
    }
    EXPECT_EQ(tobrin::BytesBeforeNul(nullptr, 0), 0u);
}

// The unbounded scan reads whole aligned vectors: a text whose terminator is
// the last unit before the guard page, at every length (so at every
// alignment of its start), and texts in the middle of a buffer at every
// offset with more text after their terminator.
TEST(TextScan, TextLengthAtEveryAlignmentStopsAtTheTerminator) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    for (std::size_t len = 0; len <= 200; ++len) {
        Utf16Unit* p = page.UnitsAtEnd(len + 1);
        FillUnits(p, len + 1, len);
        EXPECT_EQ(tobrin::WideTextLength(p), len);
    }
    std::vector<Utf16Unit> buf(600, 0x4141);
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (std::size_t len = 0; len < 300; len += (len < 80 ? 1 : 7)) {
            buf[offset + len] = 0;
            EXPECT_EQ(tobrin::WideTextLength(buf.data() + offset), len) << offset;
            buf[offset + len] = 0x4141;
        }
    }
}

// The scan that looks at no more than a number of units: it stops at the
// terminator or at that number, whichever comes first, at every alignment,
// and never reads into a page past either (the units up to the guard page
// hold no terminator at all in the second case).
TEST(TextScan, TextLengthWithinAMaximumStopsAtTheTerminatorOrTheMaximum) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    for (std::size_t len = 0; len <= 200; ++len) {
        Utf16Unit* p = page.UnitsAtEnd(len + 1);
        FillUnits(p, len + 1, len);
        for (std::size_t cchMax :
             {std::size_t{0}, std::size_t{1}, len / 2, len, len + 1, std::size_t{1} << 40}) {
            EXPECT_EQ(tobrin::WideTextLengthWithin(p, cchMax), std::min(len, cchMax))
                << len << " " << cchMax;
        }
        Utf16Unit* q = page.UnitsAtEnd(len);
        FillUnits(q, len, len);
        EXPECT_EQ(tobrin::WideTextLengthWithin(q, len), len);
    }
    std::vector<Utf16Unit> buf(600, 0x4141);
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (std::size_t len = 0; len < 300; len += (len < 80 ? 1 : 7)) {
            buf[offset + len] = 0;
            for (std::size_t cchMax : {len / 3, len, len + 70})
                EXPECT_EQ(tobrin::WideTextLengthWithin(buf.data() + offset, cchMax),
                          std::min(len, cchMax))
                    << offset << " " << len << " " << cchMax;
            buf[offset + len] = 0x4141;
        }
    }
}

// The reference the block paths must agree with: one code point at a time.
std::string EncodeOneByOne(const Utf16String& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size();) {
        char aBytes[4];
        const int n = tobrin::PutUtf8(tobrin::NextCodePoint(units.data(), units.size(), i), aBytes);
        out.append(aBytes, static_cast<std::size_t>(n));
    }
    return out;
}

// A character that is not ASCII, or a bad byte, at every place in and around
// the blocks ASCII goes by: both directions give what one code point at a
// time gives, and bad bytes stop the strict decoder where they start.
TEST(Utf8Codec, BlockPathsAgreeWithOneCodePointAtATime) {
    const struct {
        const char* name;
        std::string bytes;
        Utf16String units;
    } specials[] = {
        {"two bytes", "\xC3\xA9", Utf16String(1, static_cast<Utf16Unit>(0xE9))},
        {"three bytes", "\xE4\xB8\xAD", Utf16String(1, static_cast<Utf16Unit>(0x4E2D))},
        {"four bytes", "\xF0\x9F\x98\x80",
         Utf16String{static_cast<Utf16Unit>(0xD83D), static_cast<Utf16Unit>(0xDE00)}},
        {"DEL", "\x7F", Utf16String(1, static_cast<Utf16Unit>(0x7F))},
    };
    for (std::size_t len = 0; len <= 40; ++len) {
        for (std::size_t at = 0; at <= len; ++at) {
            for (const auto& s : specials) {
                const std::string ascii(len, 'a');
                const std::string bytes = ascii.substr(0, at) + s.bytes + ascii.substr(at);
                Utf16String units;
                for (std::size_t i = 0; i < at; ++i)
                    units += static_cast<Utf16Unit>('a');
                units += s.units;
                for (std::size_t i = at; i < len; ++i)
                    units += static_cast<Utf16Unit>('a');
                EXPECT_EQ(tobrin::Utf8ToUtf16(bytes.data(), bytes.size()), units)
                    << s.name << " at " << at << " of " << len;
                EXPECT_EQ(tobrin::Utf16ToUtf8(units.data(), units.size()), bytes)
                    << s.name << " at " << at << " of " << len;
                EXPECT_EQ(EncodeOneByOne(units), bytes);
            }
            // A stray continuation byte: the strict decoder stops there.
            std::string bad(len, 'b');
            bad.insert(at, 1, '\x80');
            std::vector<Utf16Unit> out(bad.size());
            std::size_t cbDone = 0, cUnits = 0;
            EXPECT_EQ(tobrin::DecodeUtf8(bad.data(), bad.size(), out.data(), &cbDone, &cUnits),
                      tobrin::UTF8_INVALID);
            EXPECT_EQ(cbDone, at);
            EXPECT_EQ(cUnits, at);
        }
        // A sequence the end cuts short.
        std::string cut(len, 'c');
        cut += "\xE4\xB8";
        std::vector<Utf16Unit> out(cut.size());
        std::size_t cbDone = 0, cUnits = 0;
        EXPECT_EQ(tobrin::DecodeUtf8(cut.data(), cut.size(), out.data(), &cbDone, &cUnits),
                  tobrin::UTF8_INCOMPLETE);
        EXPECT_EQ(cbDone, len);
    }
}

} // namespace
