// The scan without vector instructions: the classifier looks at each unit.
#include "escape/scan.h"

namespace {

// The portable classifier (see ScanBlocks).
struct PortableBlocks {
    static constexpr int kUnits = 16;
    template <typename T> TOBRIN_INLINE void Copy(const T* p, T* pOut) const {
        std::memcpy(pOut, p, kUnits * sizeof(T));
    }
    // Always copies TEXT_STORE_UNITS units, however short the text is, so that many must be
    // readable at pText and writable at pOut.
    template <typename T> TOBRIN_INLINE void StoreText(const T* pText, T* pOut) const {
        std::memcpy(pOut, pText, TEXT_STORE_UNITS * sizeof(T));
    }
    // Without the runs of references (see ApplyHighRule).
    static constexpr bool kCharRefRuns = false;
    // Copies the whole block before testing it, so pOut gets all 16 units even when some are
    // candidates. Bit i of the result stands for p[i]: a lone '<' at p[3] among letters gives
    // 0x0008, and a block without candidates gives 0.
    template <typename T, bool bHigh> TOBRIN_INLINE unsigned Candidates(const T* p, T* pOut) const {
        std::memcpy(pOut, p, kUnits * sizeof(T));
        unsigned m = 0;
        for (int i = 0; i < kUnits; ++i)
            m |= static_cast<unsigned>(IsCandidate<bHigh>(UnitValue(p[i]))) << i;
        return m;
    }
};

template <typename T, int nMode> BOOL ScanPortable(FastScan<T>* s) {
    return ScanBlocks<PortableBlocks, T, nMode>(s);
}

template <int nMode> BOOL ScanUtf8Portable(FastScan<CHAR>* s) {
    return ScanBlocks<PortableBlocks, CHAR, nMode, true>(s);
}

} // namespace

// The entries are matched to the kernel's fields by position. The null one stands where the vector
// kernels have their 64-byte scan.
const ScanKernel kPortableKernel = {
    ScanPortable<CHAR, MODE_PLAIN>,
    {ScanPortable<WCHAR, MODE_PLAIN>, ScanPortable<WCHAR, MODE_NON_ASCII>,
     ScanPortable<WCHAR, MODE_UNREPRESENTABLE>},
    nullptr,
    {ScanUtf8Portable<MODE_PLAIN>, ScanUtf8Portable<MODE_NON_ASCII>,
     ScanUtf8Portable<MODE_UNREPRESENTABLE>},
};
