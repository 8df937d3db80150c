// The scan with SSE2: 16 units a block, and the 8-bit text 64 bytes a block.
#include "escape/scan.h"

#if defined(TOBRIN_HAVE_SSE2)

namespace {

// The SSE2 classifier holds its constants, so that they stay in registers.
// A unit is a candidate below 0x80 (or 0x00 to 0x0D) when one of five tests
// holds; the pairs that differ in one bit are folded by setting that bit.
struct Sse2Blocks {
    static constexpr int kUnits = 16;
    __m128i k01 = _mm_set1_epi8(0x01), k02 = _mm_set1_epi8(0x02), k08 = _mm_set1_epi8(0x08),
            k0D = _mm_set1_epi8(0x0D), k27 = _mm_set1_epi8(0x27), k2A = _mm_set1_epi8(0x2A),
            k2F = _mm_set1_epi8(0x2F), k3E = _mm_set1_epi8(0x3E), kFF = _mm_set1_epi16(0xFF);

    TOBRIN_INLINE Sse2Blocks() {
        TOBRIN_OPAQUE(k01);
        TOBRIN_OPAQUE(k02);
        TOBRIN_OPAQUE(k08);
        TOBRIN_OPAQUE(k0D);
        TOBRIN_OPAQUE(k27);
        TOBRIN_OPAQUE(k2A);
        TOBRIN_OPAQUE(k2F);
        TOBRIN_OPAQUE(k3E);
        TOBRIN_OPAQUE(kFF);
    }

    // Gives 0xFF in each byte that is a candidate and 0 in the others. Bytes from 0x80 up are
    // never marked: setting a low bit leaves their top bit on, so they equal none of the
    // constants, and their minimum with 0x0D is 0x0D.
    TOBRIN_INLINE __m128i Mark(__m128i b) const {
        // One OR serves two pairs: '<' (0x3C) becomes 0x3E, which '>' already is, and '-' (0x2D)
        // becomes 0x2F, which '/' already is.
        const __m128i b2 = _mm_or_si128(b, k02);
        const __m128i m0 = _mm_or_si128(_mm_cmpeq_epi8(b2, k3E), _mm_cmpeq_epi8(b2, k2F)); // <> -/
        const __m128i m1 = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, k01), k27),         // & '
                                        _mm_cmpeq_epi8(_mm_or_si128(b, k08), k2A));        // " *
        // SSE2 has no unsigned byte comparison, so b <= 0x0D is tested as min(b, 0x0D) == b. This
        // also marks the other control bytes in the range, such as 0x0B, so a mark does not prove
        // that a rule applies.
        const __m128i m2 = _mm_cmpeq_epi8(_mm_min_epu8(b, k0D), b); // tab LF CR
        return _mm_or_si128(_mm_or_si128(m0, m1), m2);
    }

    template <typename T> TOBRIN_INLINE void Copy(const T* p, T* pOut) const {
        for (std::size_t i = 0; i < kUnits * sizeof(T); i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(pOut) + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                 reinterpret_cast<const char*>(p) + i)));
    }
    // Stores a full block of 16 units whatever the length of the text, so both sides need room for
    // that: 16 bytes for CHAR, 32 for WCHAR.
    template <typename T> TOBRIN_INLINE void StoreText(const T* pText, T* pOut) const {
        Copy(pText, pOut);
    }
    // Without the runs of references (see ApplyHighRule).
    static constexpr bool kCharRefRuns = false;
    // Writes the block to pOut unchanged and returns a mask in the low 16 bits, bit i for p[i].
    template <typename T, bool bHigh> TOBRIN_INLINE unsigned Candidates(const T* p, T* pOut) const {
        __m128i b;
        if constexpr (std::is_same_v<T, CHAR>) {
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), b);
        } else {
            // Narrowed to bytes, each unit above 0xFF as 0xFF (min(u, 0xFF)
            // as u - max(u - 0xFF, 0)).
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), c);
            // The pack reads its input as signed, so without the clamp a unit such as 0xFF3C would
            // become 0x00 and pass for a control character. With it, 0xFF3C - 0xFE3D leaves 0xFF,
            // while 0x3C - 0 stays 0x3C. The units of a land in the low eight bytes, which keeps
            // the mask in text order.
            b = _mm_packus_epi16(_mm_sub_epi16(a, _mm_subs_epu16(a, kFF)),
                                 _mm_sub_epi16(c, _mm_subs_epu16(c, kFF)));
        }
        __m128i m = Mark(b);
        // Only the top bit of each byte is read below, so OR-ing in b adds exactly the units from
        // 0x80 up; its lower bits do no harm.
        if (bHigh)
            m = _mm_or_si128(m, b);
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
};

// The 64-byte blocks of 8-bit text (see ScanBytes64).
struct Sse2Bytes64 : Sse2Blocks {
    // Here i counts vectors of 16 bytes, not bytes.
    TOBRIN_INLINE __m128i Load(const CHAR* p, int i) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
    // Puts a in the lowest 16 bits and d in the highest, so byte 5 of c becomes bit 37. The
    // widening must come before the shifts, since a 32-bit value cannot be shifted by 32 or 48.
    TOBRIN_INLINE static std::uint64_t Join(__m128i a, __m128i b, __m128i c, __m128i d) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48);
    }
    // Unlike Candidates, this writes nothing and has no choice to include the bytes from 0x80 up.
    TOBRIN_INLINE std::uint64_t Candidates64(const CHAR* p) const {
        return Join(Mark(Load(p, 0)), Mark(Load(p, 1)), Mark(Load(p, 2)), Mark(Load(p, 3)));
    }
    TOBRIN_INLINE std::uint64_t Equal64(const CHAR* p, char ch) const {
        const __m128i k = _mm_set1_epi8(ch);
        return Join(_mm_cmpeq_epi8(Load(p, 0), k), _mm_cmpeq_epi8(Load(p, 1), k),
                    _mm_cmpeq_epi8(Load(p, 2), k), _mm_cmpeq_epi8(Load(p, 3), k));
    }
    // Comparing the text with itself one byte on marks the CR of each pair, not the LF. For the
    // last vector this reads p[64], one byte past the block, so a CR at byte 63 is still matched
    // with an LF that follows it.
    TOBRIN_INLINE __m128i CrLf(const CHAR* p, int i) const {
        return _mm_and_si128(_mm_cmpeq_epi8(Load(p, i), k0D),
                             _mm_cmpeq_epi8(Load(p + 1, i), _mm_set1_epi8(0x0A)));
    }
    TOBRIN_INLINE std::uint64_t CrLf64(const CHAR* p) const {
        return Join(CrLf(p, 0), CrLf(p, 1), CrLf(p, 2), CrLf(p, 3));
    }
    // Marks CR and LF each on their own, so a CR LF pair sets two neighbouring bits where CrLf
    // sets one.
    TOBRIN_INLINE __m128i LineBreaks(const CHAR* p, int i) const {
        return _mm_or_si128(_mm_cmpeq_epi8(Load(p, i), k0D),
                            _mm_cmpeq_epi8(Load(p, i), _mm_set1_epi8(0x0A)));
    }
    TOBRIN_INLINE std::uint64_t LineBreaks64(const CHAR* p) const {
        return Join(LineBreaks(p, 0), LineBreaks(p, 1), LineBreaks(p, 2), LineBreaks(p, 3));
    }
    TOBRIN_INLINE void Copy64(const CHAR* p, CHAR* pOut) const {
        // All 64 bytes are loaded before the first store, so the copy comes out right even if the
        // two ranges overlap.
        const __m128i a = Load(p, 0), b = Load(p, 1), c = Load(p, 2), d = Load(p, 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 48), d);
    }
};

template <typename T, int nMode> BOOL ScanSse2(FastScan<T>* s) {
    return ScanBlocks<Sse2Blocks, T, nMode>(s);
}

template <int nMode> BOOL ScanUtf8Sse2(FastScan<CHAR>* s) {
    return ScanBlocks<Sse2Blocks, CHAR, nMode, true>(s);
}

void ScanBytes64Sse2(FastScan<CHAR>* s) {
    ScanBytes64With<Sse2Bytes64>(s);
}

} // namespace

// Filled by position: in both groups of three the order is plain, non-ASCII, unrepresentable, and
// a swapped pair would still compile because the types are the same.
const ScanKernel kSse2Kernel = {
    ScanSse2<CHAR, MODE_PLAIN>,
    {ScanSse2<WCHAR, MODE_PLAIN>, ScanSse2<WCHAR, MODE_NON_ASCII>,
     ScanSse2<WCHAR, MODE_UNREPRESENTABLE>},
    ScanBytes64Sse2,
    {ScanUtf8Sse2<MODE_PLAIN>, ScanUtf8Sse2<MODE_NON_ASCII>, ScanUtf8Sse2<MODE_UNREPRESENTABLE>},
};

#endif // TOBRIN_HAVE_SSE2
