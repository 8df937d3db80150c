// The base backend: the Win32 emulation and its own desktop, and the choice
// of the current backend.

#include "platform/posix/win32_emulation.h"

#include "platform/posix/text.h"
#include "platform/posix/utf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

namespace tobrin {

namespace {

// A block of movable global memory. The handle is the address of its header;
// the contents follow it, aligned as malloc aligns.
struct GlobalBlock {
    unsigned magic;
    // While this is above 0 GlobalReAlloc refuses the block, since moving it would leave pointers
    // from GlobalLock dangling.
    unsigned locks;
    SIZE_T size;
    // Declared with one byte, it runs on to the end of the allocation. With a 4-byte unsigned, an
    // 8-byte SIZE_T and 16-byte alignment it starts at offset 16, which is then kHeader.
    alignas(std::max_align_t) unsigned char data[1];
};

constexpr unsigned kLiveMagic = 0x6C6F6274;
constexpr SIZE_T kHeader = offsetof(GlobalBlock, data);

GlobalBlock* BlockOf(HGLOBAL hMem) {
    GlobalBlock* p = static_cast<GlobalBlock*>(hMem);
    return p && p->magic == kLiveMagic ? p : nullptr;
}

PlatformBackend& BuiltInBackend() {
    static PlatformBackend s_backend;
    return s_backend;
}

PlatformBackend* g_pCurrent = nullptr;

} // namespace

PlatformBackend::~PlatformBackend() {
    DiscardFormats();
}

PlatformBackend& CurrentBackend() {
    return g_pCurrent ? *g_pCurrent : BuiltInBackend();
}

// Keeps the pointer without owning it: the backend must live for as long as it is the current one.
// Null goes back to the built-in backend, and the returned previous value can be passed in again
// to restore it.
PlatformBackend* SetPlatformBackend(PlatformBackend* pBackend) {
    PlatformBackend* pPrevious = g_pCurrent;
    g_pCurrent = pBackend;
    return pPrevious;
}

SHORT PlatformBackend::KeyState(int) {
    return 0;
}

int PlatformBackend::ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT) {
    std::string caption = Utf16ToUtf8(lpCaption, static_cast<size_t>(lstrlenW(lpCaption)));
    std::string text = Utf16ToUtf8(lpText, static_cast<size_t>(lstrlenW(lpText)));
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

void PlatformBackend::DebugString(LPCWSTR lpOutputString) {
    std::string s = Utf16ToUtf8(lpOutputString, static_cast<size_t>(lstrlenW(lpOutputString)));
    std::fputs(s.c_str(), stderr);
    std::fflush(stderr);
}

void PlatformBackend::Pause(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

UINT PlatformBackend::AnsiCodePage() {
    return 1252;
}

int PlatformBackend::ConvertToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                        LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (CodePage == CP_ACP)
        CodePage = AnsiCodePage();
    return ConvertWideToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                                  cbMultiByte, lpDefaultChar, lpUsedDefaultChar);
}

// The order of the list decides: with {13, 1} and only CF_TEXT held, the answer is 1. 0 says that
// the clipboard is empty, -1 that it holds other formats only. The clipboard need not be open.
int PlatformBackend::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    if (m_formats.empty())
        return 0;
    for (int i = 0; i < cFormats; ++i) {
        if (m_formats.count(paFormatPriorityList[i]))
            return static_cast<int>(paFormatPriorityList[i]);
    }
    return -1;
}

// Opening again while open succeeds and keeps m_bChanged, so changes already made stay noted.
// Opens are not counted: one CloseClipboard closes it. The flag outlasts the close and is cleared
// at the next opening.
BOOL PlatformBackend::OpenClipboard(HWND) {
    if (!m_bOpen)
        m_bChanged = false;
    m_bOpen = true;
    return TRUE;
}

BOOL PlatformBackend::CloseClipboard() {
    if (!m_bOpen)
        return FALSE;
    m_bOpen = false;
    return TRUE;
}

BOOL PlatformBackend::EmptyClipboard() {
    if (!m_bOpen)
        return FALSE;
    DiscardFormats();
    m_bChanged = true;
    return TRUE;
}

// The block stays the clipboard's: the caller must not free it, and EmptyClipboard or a
// replacement invalidates it.
HANDLE PlatformBackend::GetClipboardData(UINT uFormat) {
    if (!m_bOpen)
        return nullptr;
    auto it = m_formats.find(uFormat);
    return it == m_formats.end() ? nullptr : it->second;
}

HANDLE PlatformBackend::SetClipboardData(UINT uFormat, HANDLE hMem) {
    // Rendering on request is not offered: a format needs its block.
    if (!m_bOpen || !BlockOf(hMem))
        return nullptr;
    auto it = m_formats.find(uFormat);
    if (it != m_formats.end()) {
        // Placing the same handle again must not free it, or the map would keep a freed block.
        // Once this call succeeds the clipboard owns hMem; on null it stays the caller's.
        if (it->second != hMem)
            GlobalFree(it->second);
        it->second = hMem;
    } else {
        m_formats.emplace(uFormat, hMem);
    }
    m_bChanged = true;
    return hMem;
}

// Stores text as CF_UNICODETEXT without needing an open clipboard and without setting m_bChanged.
// Five units take (5 + 1) * 2 = 12 bytes with the terminator.
bool PlatformBackend::HoldUnicodeText(const std::u16string& text) {
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
    WCHAR* p = hMem ? static_cast<WCHAR*>(GlobalLock(hMem)) : nullptr;
    if (!p) {
        if (hMem)
            GlobalFree(hMem);
        return false;
    }
    std::memcpy(p, text.data(), text.size() * sizeof(WCHAR));
    p[text.size()] = 0;
    GlobalUnlock(hMem);
    auto it = m_formats.find(CF_UNICODETEXT);
    if (it != m_formats.end()) {
        GlobalFree(it->second);
        it->second = hMem;
        return true;
    }
    // hMem is not in the map yet, so a failed insertion has to free it here or it would leak.
    try {
        m_formats.emplace(CF_UNICODETEXT, hMem);
    } catch (const std::bad_alloc&) {
        GlobalFree(hMem);
        return false;
    }
    return true;
}

// Prefers CF_UNICODETEXT and falls back to CF_TEXT, turning each byte into one unit. Either text
// ends at its first zero or at the end of the block, so a missing terminator is allowed. A Unicode
// block of 7 bytes holds at most 3 units. False means that neither format is held.
bool PlatformBackend::PlacedText(std::u16string* pText) {
    pText->clear();
    auto unicode = m_formats.find(CF_UNICODETEXT);
    auto ansi = m_formats.find(CF_TEXT);
    if (unicode != m_formats.end()) {
        SIZE_T cch = GlobalSize(unicode->second) / sizeof(WCHAR);
        const WCHAR* p = static_cast<const WCHAR*>(GlobalLock(unicode->second));
        SIZE_T n = 0;
        while (p && n < cch && p[n])
            ++n;
        // The text is copied in one allocation; the block is unlocked
        // whether it succeeds or not.
        try {
            pText->resize(n);
        } catch (const std::bad_alloc&) {
            GlobalUnlock(unicode->second);
            throw;
        }
        for (SIZE_T i = 0; i < n; ++i)
            (*pText)[i] = static_cast<char16_t>(p[i]);
        GlobalUnlock(unicode->second);
        return true;
    }
    if (ansi != m_formats.end()) {
        SIZE_T cb = GlobalSize(ansi->second);
        const unsigned char* p = static_cast<const unsigned char*>(GlobalLock(ansi->second));
        SIZE_T n = 0;
        while (p && n < cb && p[n])
            ++n;
        try {
            pText->resize(n);
        } catch (const std::bad_alloc&) {
            GlobalUnlock(ansi->second);
            throw;
        }
        for (SIZE_T i = 0; i < n; ++i)
            (*pText)[i] = static_cast<char16_t>(Cp1252ToUnit(p[i]));
        GlobalUnlock(ansi->second);
        return true;
    }
    return false;
}

// Frees with this class's own GlobalFree by a qualified call, as the destructor also comes here,
// when a derived part no longer exists.
void PlatformBackend::DiscardFormats() {
    for (auto& entry : m_formats)
        PlatformBackend::GlobalFree(entry.second);
    m_formats.clear();
}

HGLOBAL PlatformBackend::GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // Keeps the sum below from wrapping round to a small allocation.
    if (dwBytes > SIZE_MAX - kHeader - sizeof(GlobalBlock))
        return nullptr;
    // One byte at least, so that a block of size 0 still has an address.
    SIZE_T cb = kHeader + (dwBytes ? dwBytes : 1);
    void* p = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, cb) : std::malloc(cb);
    if (!p)
        return nullptr;
    GlobalBlock* pBlock = static_cast<GlobalBlock*>(p);
    pBlock->magic = kLiveMagic;
    pBlock->locks = 0;
    pBlock->size = dwBytes;
    ++m_liveGlobal;
    return pBlock;
}

HGLOBAL PlatformBackend::GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || pBlock->locks != 0 || !(uFlags & GMEM_MOVEABLE) ||
        dwBytes > SIZE_MAX - kHeader - sizeof(GlobalBlock))
        return nullptr;
    // Read before realloc, after which the old pointer may no longer be used.
    const SIZE_T cbOld = pBlock->size;
    void* p = std::realloc(pBlock, kHeader + (dwBytes ? dwBytes : 1));
    if (!p)
        return nullptr;
    pBlock = static_cast<GlobalBlock*>(p);
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > cbOld)
        std::memset(pBlock->data + cbOld, 0, dwBytes - cbOld);
    pBlock->size = dwBytes;
    return pBlock;
}

LPVOID PlatformBackend::GlobalLock(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock)
        return nullptr;
    ++pBlock->locks;
    return pBlock->data;
}

// TRUE while locks remain: after two locks the first unlock gives TRUE, the second FALSE. FALSE
// also answers an unlocked or unknown block.
BOOL PlatformBackend::GlobalUnlock(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock || pBlock->locks == 0)
        return FALSE;
    --pBlock->locks;
    return pBlock->locks != 0;
}

SIZE_T PlatformBackend::GlobalSize(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    return pBlock ? pBlock->size : 0;
}

// Null means freed; a handle that is not a live block comes back. Locks are not looked at, so
// pointers from GlobalLock end with the block.
HGLOBAL PlatformBackend::GlobalFree(HGLOBAL hMem) {
    GlobalBlock* pBlock = BlockOf(hMem);
    if (!pBlock)
        return hMem;
    pBlock->magic = 0;
    std::free(pBlock);
    --m_liveGlobal;
    return nullptr;
}

} // namespace tobrin
