// The Win32 emulation: the clipboard and movable global memory, over a
// desktop; and the choice of the current emulation.

#include "emulation/win32_emulation.h"

#include "emulation/desktop.h"
#include "system/files.h"
#include "text/codepage.h"
#include "text/scan.h"
#include "text/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

// A block of movable global memory. The handle is the address of its header;
// the contents follow it, aligned as malloc aligns.
struct GlobalBlock {
    unsigned magic;
    unsigned locks;
    SIZE_T size;
    alignas(std::max_align_t) unsigned char data[1];
};

constexpr unsigned kLiveMagic = 0x6C6F6274;
// A live block mapped on its own (a large one), not taken from malloc.
constexpr unsigned kMappedMagic = 0x6D6F6274;
constexpr SIZE_T kHeader = offsetof(GlobalBlock, data);

// Blocks from this size on are mapped on their own: their pages stay
// untouched (and cost nothing) until they are written, whatever malloc has
// reused, a shrink gives the pages back where they are, and they are faulted
// in as huge pages where the system offers them.
// Built with AddressSanitizer every block comes from malloc, so that the
// sanitizer checks the bounds of each and its limits on allocations hold.
#if defined(__SANITIZE_ADDRESS__)
#define TOBRIN_MAP_LARGE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOBRIN_MAP_LARGE_BLOCKS 0
#endif
#endif
#if !defined(TOBRIN_MAP_LARGE_BLOCKS)
#define TOBRIN_MAP_LARGE_BLOCKS 1
#endif
constexpr SIZE_T kMappedBlockBytes = TOBRIN_MAP_LARGE_BLOCKS ? SIZE_T{4} << 20 : SIZE_MAX;

GlobalBlock* BlockOf(HGLOBAL hMem) {
    GlobalBlock* p = static_cast<GlobalBlock*>(hMem);
    return p && (p->magic == kLiveMagic || p->magic == kMappedMagic) ? p : nullptr;
}

// The size of a huge page where the system has them (x86-64, and arm64 with
// 4 KiB pages): the boundary that mapped blocks start on.
constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

// A mapping of cb bytes whose first page ends on a huge page's boundary, or
// null.
void* MapBytes(SIZE_T cb) {
    // The system places a mapping wherever the ones before it leave room
    // (after the libraries loaded, say), and huge pages cover only the
    // aligned stretches of a block: one that straddles a boundary by chance
    // gets its head and tail in small pages, faulted in one by one. So a
    // huge page more is mapped and what lies outside the block is given
    // back. The first page, with the block's header, stays a small one before
    // the boundary: writing the header of a block that is never filled then
    // costs a page, not a huge page.
    const size_t cbMap = cb + kHugePageBytes;
    void* pMap = mmap(nullptr, cbMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMap == MAP_FAILED)
        return nullptr;
    const uintptr_t cbPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t mapStart = reinterpret_cast<uintptr_t>(pMap);
    const uintptr_t start =
        ((mapStart + cbPage + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) - cbPage;
    const uintptr_t end = (start + cb + cbPage - 1) & ~(cbPage - 1);
    const uintptr_t mapEnd = (mapStart + cbMap + cbPage - 1) & ~(cbPage - 1);
    if (start > mapStart)
        munmap(pMap, start - mapStart);
    if (mapEnd > end)
        munmap(reinterpret_cast<void*>(end), mapEnd - end);
    void* p = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
    madvise(p, cb, MADV_HUGEPAGE);
#endif
    return p;
}

// Gives back the pages of the contents of a block let go (LetPagesGo): a
// mapped block's pages are dropped, to be zero-filled when touched again.
// Built without mapped blocks (the sanitizers) every block may be let go, and
// its contents are overwritten instead, so that a read of them that did not
// go through ReadBack shows.
void GivePagesBack(GlobalBlock* pBlock) {
    if (pBlock->magic != kMappedMagic) {
        std::memset(pBlock->data, 0xA5, pBlock->size);
        return;
    }
    const uintptr_t cbPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(pBlock->data) + cbPage - 1) & ~(cbPage - 1);
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(pBlock->data) + pBlock->size + cbPage - 1) & ~(cbPage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

long long Nanoseconds(const struct timespec& ts) {
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Win32Emulation& BuiltInWin32() {
    static Desktop s_desktop;
    static Win32Emulation s_win32(s_desktop);
    return s_win32;
}

Win32Emulation* g_pCurrent = nullptr;

} // namespace

Win32Emulation& CurrentWin32() {
    return g_pCurrent ? *g_pCurrent : BuiltInWin32();
}

Win32Emulation* SetCurrentWin32(Win32Emulation* pWin32) {
    Win32Emulation* pPrevious = g_pCurrent;
    g_pCurrent = pWin32;
    return pPrevious;
}

Win32Emulation::Win32Emulation(Desktop& desktop) : m_desktop(desktop) {}

Win32Emulation::~Win32Emulation() {
    DiscardFormats();
    for (auto& entry : m_backing)
        close(entry.second.fd);
}

SHORT Win32Emulation::GetKeyState(int nVirtKey) {
    return m_desktop.KeyState(nVirtKey);
}

int Win32Emulation::MessageBoxW(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return m_desktop.ShowBox(lpText, lpCaption, uType);
}

void Win32Emulation::OutputDebugStringW(LPCWSTR lpOutputString) {
    m_desktop.WriteDebugLine(lpOutputString);
}

void Win32Emulation::Sleep(DWORD dwMilliseconds) {
    m_desktop.Pause(dwMilliseconds);
}

UINT Win32Emulation::GetACP() {
    return m_desktop.AnsiCodePage();
}

int Win32Emulation::WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                        LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (CodePage == CP_ACP)
        CodePage = m_desktop.AnsiCodePage();
    return ConvertWideToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                                  cbMultiByte, lpDefaultChar, lpUsedDefaultChar);
}

int Win32Emulation::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    if (!m_bOpen)
        return m_desktop.OfferedFormat(paFormatPriorityList, cFormats);
    if (m_formats.empty() && m_lazy.empty())
        return 0;
    for (int i = 0; i < cFormats; ++i) {
        const UINT uFormat = paFormatPriorityList[i];
        if (m_formats.count(uFormat) ||
            std::find(m_lazy.begin(), m_lazy.end(), uFormat) != m_lazy.end())
            return static_cast<int>(uFormat);
    }
    return -1;
}

BOOL Win32Emulation::OpenClipboard(HWND) {
    if (m_bOpen)
        return TRUE;
    // What the clipboard held when it was last closed is the desktop's now.
    DiscardFormats();
    bool bRead = false;
    try {
        bRead = m_desktop.ReadClipboard(*this);
    } catch (const std::bad_alloc&) {
        bRead = false;
    }
    if (!bRead) {
        Release();
        return FALSE;
    }
    m_bOpen = true;
    m_bChanged = false;
    return TRUE;
}

BOOL Win32Emulation::CloseClipboard() {
    if (!m_bOpen)
        return FALSE;
    // Emptying drops the formats offered lazily too: a changed clipboard
    // that holds none was emptied and given nothing since.
    bool bOk = !m_bChanged;
    if (m_bChanged && !(m_formats.empty() && m_lazy.empty())) {
        try {
            bOk = WriteOut();
        } catch (const std::bad_alloc&) {
            bOk = false;
        }
    }
    Release();
    return bOk ? TRUE : FALSE;
}

bool Win32Emulation::WriteOut() {
    for (UINT uFormat : m_lazy) {
        bool bMissing = false;
        if (!HeldOrLoaded(uFormat, &bMissing) && !bMissing)
            return false;
    }
    return m_desktop.WriteClipboard(*this);
}

void Win32Emulation::Release() {
    DiscardFormats();
    m_bOpen = false;
    m_bChanged = false;
    m_desktop.ReleaseClipboard();
}

BOOL Win32Emulation::EmptyClipboard() {
    if (!m_bOpen)
        return FALSE;
    DiscardFormats();
    m_bChanged = true;
    return TRUE;
}

HANDLE Win32Emulation::GetClipboardData(UINT uFormat) {
    if (!m_bOpen)
        return nullptr;
    bool bMissing = false;
    return HeldOrLoaded(uFormat, &bMissing);
}

HGLOBAL Win32Emulation::HeldOrLoaded(UINT uFormat, bool* pbMissing) {
    *pbMissing = false;
    auto it = m_formats.find(uFormat);
    if (it != m_formats.end())
        return it->second;
    if (std::find(m_lazy.begin(), m_lazy.end(), uFormat) == m_lazy.end()) {
        *pbMissing = true;
        return nullptr;
    }
    HGLOBAL hMem = m_desktop.LoadFormat(*this, uFormat, pbMissing);
    if (!hMem)
        return nullptr;
    if (!HoldFormat(uFormat, hMem)) {
        FreeBlock(hMem);
        return nullptr;
    }
    return hMem;
}

HANDLE Win32Emulation::SetClipboardData(UINT uFormat, HANDLE hMem) {
    // Rendering on request is not offered: a format needs its block.
    if (!m_bOpen || !BlockOf(hMem) || !HoldFormat(uFormat, hMem))
        return nullptr;
    m_bChanged = true;
    return hMem;
}

bool Win32Emulation::HoldFormat(UINT uFormat, HGLOBAL hMem) {
    auto it = m_formats.find(uFormat);
    if (it != m_formats.end()) {
        if (it->second != hMem)
            FreeBlock(it->second);
        it->second = hMem;
        return true;
    }
    try {
        m_formats.emplace(uFormat, hMem);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Win32Emulation::HoldCopy(UINT uFormat, const void* pData, SIZE_T cb) {
    HGLOBAL hMem = Win32Emulation::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (!hMem)
        return false;
    if (cb)
        std::memcpy(BlockOf(hMem)->data, pData, cb);
    if (!HoldFormat(uFormat, hMem)) {
        FreeBlock(hMem);
        return false;
    }
    return true;
}

std::string Win32Emulation::BlockBytes(HGLOBAL hMem) const {
    const GlobalBlock* pBlock = BlockOf(hMem);
    return pBlock && ReadBack(hMem)
               ? std::string(reinterpret_cast<const char*>(pBlock->data), pBlock->size)
               : std::string();
}

void Win32Emulation::OfferLazily(std::vector<UINT> formats) {
    m_lazy = std::move(formats);
}

bool Win32Emulation::PlacedText(std::u16string* pText) {
    pText->clear();
    auto unicode = m_formats.find(CF_UNICODETEXT);
    if (unicode != m_formats.end()) {
        if (!ReadBack(unicode->second))
            return false;
        const GlobalBlock* pBlock = BlockOf(unicode->second);
        // A block's contents are aligned for any type.
        const WCHAR* p = reinterpret_cast<const WCHAR*>(pBlock->data);
        const SIZE_T n = UnitsBeforeNul(p, pBlock->size / sizeof(WCHAR));
        pText->assign(p, p + n);
        return true;
    }
    std::string bytes;
    if (!PlacedAnsiText(&bytes))
        return false;
    const UINT uCodePage = m_desktop.AnsiCodePage();
    if (uCodePage == CP_UTF8) {
        *pText = Utf8ToUtf16(bytes.data(), bytes.size());
    } else if (uCodePage == 28591) {
        *pText = Latin1ToUtf16(bytes.data(), bytes.size());
    } else {
        pText->resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            (*pText)[i] = static_cast<char16_t>(Cp1252ToUnit(static_cast<unsigned char>(bytes[i])));
    }
    return true;
}

bool Win32Emulation::PlacedAnsiText(std::string* pBytes) {
    pBytes->clear();
    auto ansi = m_formats.find(CF_TEXT);
    if (ansi == m_formats.end() || !ReadBack(ansi->second))
        return false;
    const GlobalBlock* pBlock = BlockOf(ansi->second);
    const char* p = reinterpret_cast<const char*>(pBlock->data);
    const void* pNul = std::memchr(p, 0, pBlock->size);
    pBytes->assign(p,
                   pNul ? static_cast<SIZE_T>(static_cast<const char*>(pNul) - p) : pBlock->size);
    return true;
}

void Win32Emulation::DiscardFormats() {
    for (auto& entry : m_formats)
        FreeBlock(entry.second);
    m_formats.clear();
    m_lazy.clear();
}

bool Win32Emulation::LetPagesGo(HGLOBAL hMem, int fd, SIZE_T cb) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || cb > pBlock->size ||
        (TOBRIN_MAP_LARGE_BLOCKS && pBlock->magic != kMappedMagic) || m_backing.count(hMem))
        return false;
    struct stat st;
    const int fdOwn = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fdOwn < 0)
        return false;
    if (fstat(fdOwn, &st) != 0) {
        close(fdOwn);
        return false;
    }
    try {
        m_backing.emplace(hMem, FileBacking{fdOwn, cb, static_cast<long long>(st.st_size),
                                            Nanoseconds(st.st_mtim), false});
    } catch (const std::bad_alloc&) {
        close(fdOwn);
        return false;
    }
    return true;
}

bool Win32Emulation::PagesLetGo(HGLOBAL hMem) const {
    auto it = m_backing.find(hMem);
    return it != m_backing.end() && it->second.bGone;
}

bool Win32Emulation::ReadBack(HGLOBAL hMem) const {
    if (m_backing.empty())
        return true;
    auto it = m_backing.find(hMem);
    if (it == m_backing.end() || !it->second.bGone)
        return true;
    FileBacking& backing = it->second;
    struct stat st;
    // The size and the time of the last write tell a change; the change
    // time would tell a rename or a removal too, which change nothing read.
    if (fstat(backing.fd, &st) != 0 || static_cast<long long>(st.st_size) != backing.size ||
        Nanoseconds(st.st_mtim) != backing.mtimeNs || lseek(backing.fd, 0, SEEK_SET) != 0)
        return false;
    GlobalBlock* pBlock = BlockOf(hMem);
    char* p = reinterpret_cast<char*>(pBlock->data);
    if (ReadFully(backing.fd, p, backing.cb) != static_cast<ssize_t>(backing.cb))
        return false;
    std::memset(p + backing.cb, 0, pBlock->size - backing.cb);
    backing.bGone = false;
    return true;
}

void Win32Emulation::KeepPages(HGLOBAL hMem) {
    auto it = m_backing.find(hMem);
    if (it == m_backing.end())
        return;
    close(it->second.fd);
    m_backing.erase(it);
}

void Win32Emulation::FreeBlock(HGLOBAL hMem) {
    Win32Emulation::GlobalFree(hMem);
}

HGLOBAL Win32Emulation::GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (dwBytes > SIZE_MAX - kHeader - sizeof(GlobalBlock))
        return nullptr;
    // One byte at least, so that a block of size 0 still has an address.
    SIZE_T cb = kHeader + (dwBytes ? dwBytes : 1);
    const bool bMapped = cb >= kMappedBlockBytes;
    // A fresh mapping is zero-filled already.
    void* p =
        bMapped ? MapBytes(cb) : ((uFlags & GMEM_ZEROINIT) ? std::calloc(1, cb) : std::malloc(cb));
    if (!p)
        return nullptr;
    GlobalBlock* pBlock = static_cast<GlobalBlock*>(p);
    pBlock->magic = bMapped ? kMappedMagic : kLiveMagic;
    pBlock->locks = 0;
    pBlock->size = dwBytes;
    ++m_liveGlobal;
    return pBlock;
}

HGLOBAL Win32Emulation::GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || pBlock->locks != 0 || !(uFlags & GMEM_MOVEABLE) ||
        dwBytes > SIZE_MAX - kHeader - sizeof(GlobalBlock) || !ReadBack(hMem))
        return nullptr;
    // The contents change size: the file no longer tells them.
    KeepPages(hMem);
    const SIZE_T cbOld = pBlock->size;
    const SIZE_T cbNew = kHeader + (dwBytes ? dwBytes : 1);
    void* p;
    if (pBlock->magic == kMappedMagic) {
        // Shrinking keeps the block where it is and unmaps the pages past its
        // new end; growing may move the pages, never copy them.
        p = mremap(pBlock, kHeader + (cbOld ? cbOld : 1), cbNew, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            return nullptr;
    } else {
        p = std::realloc(pBlock, cbNew);
        if (!p)
            return nullptr;
    }
    pBlock = static_cast<GlobalBlock*>(p);
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > cbOld)
        std::memset(pBlock->data + cbOld, 0, dwBytes - cbOld);
    pBlock->size = dwBytes;
    return pBlock;
}

LPVOID Win32Emulation::GlobalLock(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || !ReadBack(hMem))
        return nullptr;
    ++pBlock->locks;
    return pBlock->data;
}

BOOL Win32Emulation::GlobalUnlock(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || pBlock->locks == 0)
        return FALSE;
    --pBlock->locks;
    if (pBlock->locks == 0 && !m_backing.empty()) {
        auto it = m_backing.find(hMem);
        if (it != m_backing.end() && !it->second.bGone) {
            GivePagesBack(pBlock);
            it->second.bGone = true;
        }
    }
    return pBlock->locks != 0;
}

SIZE_T Win32Emulation::GlobalSize(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    return pBlock ? pBlock->size : 0;
}

HGLOBAL Win32Emulation::GlobalFree(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock)
        return hMem;
    KeepPages(hMem);
    if (pBlock->magic == kMappedMagic) {
        pBlock->magic = 0;
        munmap(pBlock, kHeader + (pBlock->size ? pBlock->size : 1));
    } else {
        pBlock->magic = 0;
        std::free(pBlock);
    }
    --m_liveGlobal;
    return nullptr;
}

} // namespace tobrin
