// What the whole run is measured against: moving its bytes as the folder
// desktop does, and nothing else. It reads the clipboard file INPUT into one
// fresh block of its size (one read, as the desktop loads a format), then
// fills one fresh block per output size, as a program writes its result, and
// writes each into a new file of a fresh folder with one write and fsync,
// then fsyncs the folder. With --remove it then removes INPUT, as the desktop
// removes the previous content once the new one is in place.
//
// With --passes W or --passes A it also makes, in plain code, the passes
// over memory that the clipboard conversion of a UTF-16 (W) or 8-bit (A)
// text makes, and writes the blocks they made in place of filled ones: it
// copies the input into a fresh block (the working copy); writes the output,
// of the first BYTES' size, into a fresh block while reading the copy (the
// copy repeated, as a copy of the text widened by the escapes); reads the
// output once (its length); and on the W path reads it once more (the
// measure of the ANSI copy) and then narrows it into a fresh block of the
// second BYTES' size (the ANSI copy). The blocks are written in that order,
// any further BYTES as filled blocks.
//   tobrin_io_floor [--remove] [--passes W|A] INPUT FOLDER BYTES...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh block of cb bytes, mapped as the desktop maps a large block.
char* FreshBlock(size_t cb) {
    void* p =
        mmap(nullptr, cb ? cb : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(p, cb ? cb : 1, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

// The plain passes below go 64 bytes a round with SSE2, which every x86-64
// has, so that each is as fast as reading (or writing) memory allows.

// The bytes before the first zero one of the cb at p (one of them is zero):
// one reading pass.
size_t Length8(const char* p) {
    return std::strlen(p);
}

// The units before the first zero one of the n at p: one reading pass.
size_t Length16(const char16_t* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(q), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(q + 1), zero);
        const __m128i c = _mm_cmpeq_epi16(_mm_loadu_si128(q + 2), zero);
        const __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(q + 3), zero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))))
            break;
    }
#endif
    while (i < n && p[i] != 0)
        ++i;
    return i;
}

// Whether every one of the n units at p is below 0x80: one reading pass, as
// the ANSI conversion measures the text.
bool AllAscii(const char16_t* p, size_t n) {
    size_t i = 0;
    unsigned acc = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
        v = _mm_or_si128(
            v, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                            _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3))));
    }
    acc = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(
              _mm_and_si128(v, _mm_set1_epi16(-0x80)), _mm_setzero_si128()))) != 0xFFFF;
    acc <<= 7;
#endif
    for (; i < n; ++i)
        acc |= p[i];
    return acc < 0x80;
}

// The n units at p narrowed (saturated) into the n bytes at pOut: one pass
// that reads the units and writes the bytes.
void Narrow(char* pOut, const char16_t* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
        __m128i* o = reinterpret_cast<__m128i*>(pOut + i);
        _mm_storeu_si128(o, _mm_packus_epi16(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)));
        _mm_storeu_si128(o + 1, _mm_packus_epi16(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    }
#endif
    for (; i < n; ++i)
        pOut[i] = static_cast<char>(p[i] < 0x100 ? p[i] : 0xFF);
}

// Fills the cbOut bytes at pOut with the cbIn at pIn, repeated.
void Repeat(char* pOut, size_t cbOut, const char* pIn, size_t cbIn) {
    for (size_t done = 0; done < cbOut;) {
        const size_t cb = cbOut - done < cbIn ? cbOut - done : cbIn;
        std::memcpy(pOut + done, pIn, cb);
        done += cb;
    }
}

// The passes of the conversion over the input pIn of cbIn bytes (see the
// top of the file): the blocks of the formats, of the sizes acb, are stored
// in apOut. Returns the length found, so that the passes are not left out.
size_t MakePasses(bool bWide, const char* pIn, size_t cbIn, const size_t* acb, size_t cFormats,
                  char** apOut) {
    const size_t cbUnit = bWide ? 2 : 1;
    char* pCopy = FreshBlock(cbIn + cbUnit);
    if (!pCopy || cFormats < (bWide ? 2u : 1u))
        return 0;
    std::memcpy(pCopy, pIn, cbIn);
    std::memset(pCopy + cbIn, 0, cbUnit);
    // The output and its terminator.
    const size_t cbOut = acb[0] & ~(cbUnit - 1);
    char* pOut = FreshBlock(cbOut + cbUnit);
    if (!pOut || cbIn == 0)
        return 0;
    Repeat(pOut, cbOut, pCopy, cbIn);
    std::memset(pOut + cbOut, 0, cbUnit);
    apOut[0] = pOut;
    if (!bWide)
        return Length8(pOut);
    const char16_t* pWide = reinterpret_cast<const char16_t*>(pOut);
    const size_t m = Length16(pWide, cbOut / 2 + 1);
    size_t seen = AllAscii(pWide, m) ? 1 : 0;
    const size_t k = acb[1];
    char* pAnsi = FreshBlock(k + 1);
    if (!pAnsi)
        return 0;
    const size_t cNarrow = k < m ? k : m;
    Narrow(pAnsi, pWide, cNarrow);
    if (cNarrow > 0)
        Repeat(pAnsi + cNarrow, k - cNarrow, pAnsi, cNarrow);
    pAnsi[k] = 0;
    apOut[1] = pAnsi;
    return m + seen;
}

} // namespace

int main(int argc, char** argv) {
    const bool bRemove = argc > 1 && std::strcmp(argv[1], "--remove") == 0;
    if (bRemove) {
        --argc;
        ++argv;
    }
    int passes = 0;
    if (argc > 2 && std::strcmp(argv[1], "--passes") == 0) {
        passes = argv[2][0];
        argc -= 2;
        argv += 2;
    }
    if (argc < 4 || (passes && passes != 'W' && passes != 'A')) {
        std::fprintf(stderr, "usage: %s [--remove] [--passes W|A] INPUT FOLDER BYTES...\n",
                     argv[0]);
        return 2;
    }
    int inFd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (inFd < 0 || fstat(inFd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t cbIn = static_cast<size_t>(st.st_size);
    char* pIn = FreshBlock(cbIn + 2);
    size_t got = 0;
    while (pIn && got < cbIn) {
        ssize_t n = read(inFd, pIn + got, cbIn - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (!pIn || got != cbIn) {
        std::perror(argv[1]);
        return 1;
    }
    close(inFd);
    const size_t cFormats = static_cast<size_t>(argc - 3);
    std::vector<size_t> acb(cFormats);
    std::vector<char*> apOut(cFormats, nullptr);
    for (size_t i = 0; i < cFormats; ++i)
        acb[i] = std::strtoull(argv[3 + i], nullptr, 10);
    size_t seen = 0;
    if (passes) {
        seen = MakePasses(passes == 'W', pIn, cbIn, acb.data(), cFormats, apOut.data());
        if (seen == 0) {
            std::fprintf(stderr, "%s: the passes cannot be made\n", argv[1]);
            return 1;
        }
    }
    if (mkdir(argv[2], 0700) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    int dirFd = open(argv[2], O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; i < cFormats; ++i) {
        const size_t cb = acb[i];
        char* pOut = apOut[i];
        if (!pOut) {
            pOut = FreshBlock(cb);
            if (pOut)
                std::memset(pOut, 'x', cb);
        }
        const std::string name = std::string(argv[2]) + "/f" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!pOut || fd < 0 || write(fd, pOut, cb) != static_cast<ssize_t>(cb) || fsync(fd) != 0 ||
            close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    if (dirFd < 0 || fsync(dirFd) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    close(dirFd);
    if (bRemove && unlink(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The input's first byte and the length found, so that neither the
    // reading nor the passes are left out.
    return pIn[0] == 1 || seen == 1 ? 3 : 0;
}
