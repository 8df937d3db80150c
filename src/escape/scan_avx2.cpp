// The scan with AVX2: 32 units a block, and the 8-bit text 64 bytes a block.
// The functions here are built for AVX2 by their TOBRIN_TARGET_AVX2 attribute
// and the rest of the program for the base instruction set, so that it still
// runs on a processor without AVX2: the dispatch calls these only once the
// processor said it has it. (Built with -mavx2 instead, the file's copies of
// the shared inline helpers could be the ones the linker keeps for every
// file.)
#include "escape/scan.h"

#if defined(TOBRIN_HAVE_AVX2)

namespace {

// The same tests 32 bytes at a time.
struct Avx2Blocks {
    static constexpr int kUnits = 32;
    __m256i k01, k02, k08, k0D, k27, k2A, k2F, k3E, kFF;

    TOBRIN_TARGET_AVX2 Avx2Blocks()
        : k01(_mm256_set1_epi8(0x01)), k02(_mm256_set1_epi8(0x02)), k08(_mm256_set1_epi8(0x08)),
          k0D(_mm256_set1_epi8(0x0D)), k27(_mm256_set1_epi8(0x27)), k2A(_mm256_set1_epi8(0x2A)),
          k2F(_mm256_set1_epi8(0x2F)), k3E(_mm256_set1_epi8(0x3E)), kFF(_mm256_set1_epi16(0xFF)) {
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

    TOBRIN_TARGET_AVX2 inline __m256i Mark(__m256i b) const {
        const __m256i b2 = _mm256_or_si256(b, k02);
        const __m256i m0 = _mm256_or_si256(_mm256_cmpeq_epi8(b2, k3E), _mm256_cmpeq_epi8(b2, k2F));
        const __m256i m1 = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(b, k01), k27),
                                           _mm256_cmpeq_epi8(_mm256_or_si256(b, k08), k2A));
        const __m256i m2 = _mm256_cmpeq_epi8(_mm256_min_epu8(b, k0D), b);
        return _mm256_or_si256(_mm256_or_si256(m0, m1), m2);
    }

    template <typename T> TOBRIN_TARGET_AVX2 inline void Copy(const T* p, T* pOut) const {
        for (std::size_t i = 0; i < kUnits * sizeof(T); i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(reinterpret_cast<char*>(pOut) + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                    reinterpret_cast<const char*>(p) + i)));
    }
    template <typename T> TOBRIN_TARGET_AVX2 inline void StoreText(const T* pText, T* pOut) const {
        if constexpr (sizeof(T) == 1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pText)));
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pText)));
    }
    // The runs of references (see ApplyHighRule).
    static constexpr bool kCharRefRuns = true;
    TOBRIN_TARGET_AVX2 inline unsigned CharRefUnits8(const WCHAR* p) const {
        return CharRefUnits8Sse2(p);
    }
    // "&#x%04x;" of each of the eight units at p, at pOut (64 units), by byte shuffles:
    // the digits of each unit's two bytes looked up by their halves, four
    // digit bytes a unit side by side, and each pair of references shuffled
    // out of them, widened and framed, one per lane.
    TOBRIN_TARGET_AVX2 inline WCHAR* PutCharRefs8(const WCHAR* p, WCHAR* pOut) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i k0F = _mm_set1_epi8(0x0F);
        const __m128i kHex = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                           'b', 'c', 'd', 'e', 'f');
        const __m128i low = _mm_shuffle_epi8(kHex, _mm_and_si128(v, k0F));
        const __m128i high = _mm_shuffle_epi8(kHex, _mm_and_si128(_mm_srli_epi16(v, 4), k0F));
        // Unit i's digits from the lowest: bytes 4i to 4i + 3.
        const __m256i first = _mm256_broadcastsi128_si256(_mm_unpacklo_epi8(low, high));
        const __m256i second = _mm256_broadcastsi128_si256(_mm_unpackhi_epi8(low, high));
        const __m256i kFrame = _mm256_setr_epi16(0x26, 0x23, 0x78, 0, 0, 0, 0, 0x3B, //
                                                 0x26, 0x23, 0x78, 0, 0, 0, 0, 0x3B);
        // k01 takes the digits of unit 0 into lane 0 and of unit 1 into
        // lane 1, k23 of units 2 and 3: the highest digit first, each in the
        // low byte of units 3 to 6 of its reference.
        const __m256i k01 =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 3, -1, 2, -1, 1, -1, 0, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, 7, -1, 6, -1, 5, -1, 4, -1, -1, -1);
        const __m256i k23 =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 11, -1, 10, -1, 9, -1, 8, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, 15, -1, 14, -1, 13, -1, 12, -1, -1, -1);
        __m256i* const pStore = reinterpret_cast<__m256i*>(pOut);
        _mm256_storeu_si256(pStore, _mm256_or_si256(_mm256_shuffle_epi8(first, k01), kFrame));
        _mm256_storeu_si256(pStore + 1, _mm256_or_si256(_mm256_shuffle_epi8(first, k23), kFrame));
        _mm256_storeu_si256(pStore + 2, _mm256_or_si256(_mm256_shuffle_epi8(second, k01), kFrame));
        _mm256_storeu_si256(pStore + 3, _mm256_or_si256(_mm256_shuffle_epi8(second, k23), kFrame));
        return pOut + 64;
    }
    template <typename T, bool bHigh>
    TOBRIN_TARGET_AVX2 inline unsigned Candidates(const T* p, T* pOut) const {
        __m256i b;
        if constexpr (std::is_same_v<T, CHAR>) {
            b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), b);
        } else {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 16), c);
            // The pack works within each 16-byte lane; the permute puts the
            // units back in order.
            b = _mm256_permute4x64_epi64(
                _mm256_packus_epi16(_mm256_min_epu16(a, kFF), _mm256_min_epu16(c, kFF)), 0xD8);
        }
        __m256i m = Mark(b);
        if (bHigh)
            m = _mm256_or_si256(m, b);
        return static_cast<unsigned>(_mm256_movemask_epi8(m));
    }
};

// The 64-byte blocks of 8-bit text (see ScanBytes64). With AVX2 a byte is
// looked up by its two halves: each table holds a bit for each group of
// candidates, the ones from 0x00 (tab, LF, CR), from 0x20
// (" & ' * - /) and from 0x30 (< >), and a byte is a candidate when both
// halves have its group's bit. A byte from 0x80 up finds nothing in the
// table of low halves.
struct Avx2Bytes64 : Avx2Blocks {
    __m256i kLow, kHigh, k0F, k0A;

    TOBRIN_TARGET_AVX2 Avx2Bytes64()
        : kLow(_mm256_setr_epi8(0, 0, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 4, 3, 4, 2, //
                                0, 0, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 4, 3, 4, 2)),
          kHigh(_mm256_setr_epi8(1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                 1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
          k0F(_mm256_set1_epi8(0x0F)), k0A(_mm256_set1_epi8(0x0A)) {
        TOBRIN_OPAQUE(kLow);
        TOBRIN_OPAQUE(kHigh);
        TOBRIN_OPAQUE(k0F);
        TOBRIN_OPAQUE(k0A);
    }

    TOBRIN_TARGET_AVX2 inline __m256i Load(const CHAR* p, int i) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    }
    TOBRIN_TARGET_AVX2 inline static std::uint64_t Join(__m256i a, __m256i b) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(a))) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(b))) << 32);
    }
    // The bytes that are no candidate.
    TOBRIN_TARGET_AVX2 inline __m256i Plain(__m256i b) const {
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), k0F);
        const __m256i groups =
            _mm256_and_si256(_mm256_shuffle_epi8(kLow, b), _mm256_shuffle_epi8(kHigh, high));
        return _mm256_cmpeq_epi8(groups, _mm256_setzero_si256());
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t Candidates64(const CHAR* p) const {
        return ~Join(Plain(Load(p, 0)), Plain(Load(p, 1)));
    }
    TOBRIN_TARGET_AVX2 inline __m256i CrLf(const CHAR* p, int i) const {
        return _mm256_and_si256(_mm256_cmpeq_epi8(Load(p, i), k0D),
                                _mm256_cmpeq_epi8(Load(p + 1, i), k0A));
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t CrLf64(const CHAR* p) const {
        return Join(CrLf(p, 0), CrLf(p, 1));
    }
    TOBRIN_TARGET_AVX2 inline __m256i LineBreaks(const CHAR* p, int i) const {
        return _mm256_or_si256(_mm256_cmpeq_epi8(Load(p, i), k0D),
                               _mm256_cmpeq_epi8(Load(p, i), k0A));
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t LineBreaks64(const CHAR* p) const {
        return Join(LineBreaks(p, 0), LineBreaks(p, 1));
    }
    TOBRIN_TARGET_AVX2 inline std::uint64_t Equal64(const CHAR* p, char ch) const {
        const __m256i k = _mm256_set1_epi8(ch);
        return Join(_mm256_cmpeq_epi8(Load(p, 0), k), _mm256_cmpeq_epi8(Load(p, 1), k));
    }
    TOBRIN_TARGET_AVX2 inline void Copy64(const CHAR* p, CHAR* pOut) const {
        const __m256i a = Load(p, 0), b = Load(p, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 32), b);
    }
};

template <typename T, int nMode> TOBRIN_TARGET_AVX2 BOOL ScanAvx2(FastScan<T>* s) {
    return ScanBlocks<Avx2Blocks, T, nMode>(s);
}

template <int nMode> TOBRIN_TARGET_AVX2 BOOL ScanUtf8Avx2(FastScan<CHAR>* s) {
    return ScanBlocks<Avx2Blocks, CHAR, nMode, true>(s);
}

TOBRIN_TARGET_AVX2 void ScanBytes64Avx2(FastScan<CHAR>* s) {
    ScanBytes64With<Avx2Bytes64>(s);
}

} // namespace

const ScanKernel kAvx2Kernel = {
    ScanAvx2<CHAR, MODE_PLAIN>,
    {ScanAvx2<WCHAR, MODE_PLAIN>, ScanAvx2<WCHAR, MODE_NON_ASCII>,
     ScanAvx2<WCHAR, MODE_UNREPRESENTABLE>},
    ScanBytes64Avx2,
    {ScanUtf8Avx2<MODE_PLAIN>, ScanUtf8Avx2<MODE_NON_ASCII>, ScanUtf8Avx2<MODE_UNREPRESENTABLE>},
};

#endif // TOBRIN_HAVE_AVX2
