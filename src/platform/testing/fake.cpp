// The in-memory test desktop.

#include "platform/testing/fake.h"

#include <cstring>

namespace tobrin {

// Construction alone reroutes the platform calls to this object, and the destructor puts the
// earlier backend back. Nested fakes must therefore be destroyed in reverse order, or a destroyed
// one becomes current again.
FakeBackend::FakeBackend() {
    m_pPrevious = SetPlatformBackend(this);
}

FakeBackend::~FakeBackend() {
    // Blocks still on the clipboard are freed while this object is the current backend, before the
    // previous one takes over.
    DiscardFormats();
    SetPlatformBackend(m_pPrevious);
}

void FakeBackend::SetScrollLock(bool bHeld, bool bToggled) {
    // Held and toggled together give 0x8001. As a SHORT that is negative, so a sign test sees the
    // held key as well as a mask does.
    m_scrollLock = static_cast<SHORT>((bHeld ? 0x8000 : 0) | (bToggled ? 0x0001 : 0));
}

// n is a position in m_failableCalls, starting at 1, and entries logged before this call count
// too: with two already there, FailCall(3, false) fails the next one. Zero or less turns failing
// off.
void FakeBackend::FailCall(long n, bool bFromThenOn) {
    m_failAt = n;
    m_bFailFromThenOn = bFromThenOn;
}

// Logs the call and tells whether it must fail. Asking has a side effect, so an override asks
// exactly once per call; a second time would shift the numbering FailCall relies on.
bool FakeBackend::Fails(const char* pszName) {
    m_calls.emplace_back(pszName);
    m_failableCalls.emplace_back(pszName);
    long n = static_cast<long>(m_failableCalls.size());
    if (m_failAt <= 0)
        return false;
    // With m_failAt at 2, call 2 alone fails, or calls 2, 3, 4 and so on when m_bFailFromThenOn is
    // set.
    return m_bFailFromThenOn ? n >= m_failAt : n == m_failAt;
}

// Seeds the clipboard without opening it. The qualified base class calls keep the seeding out of
// the call logs and out of reach of FailCall.
void FakeBackend::PutFormat(UINT uFormat, const void* pData, SIZE_T cb) {
    HGLOBAL hMem = PlatformBackend::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (cb)
        std::memcpy(PlatformBackend::GlobalLock(hMem), pData, cb);
    PlatformBackend::GlobalUnlock(hMem);
    // The map owns its blocks, so the replaced one is freed here. A plain emplace would keep the
    // old entry and lose the new block.
    auto it = m_formats.find(uFormat);
    if (it != m_formats.end()) {
        PlatformBackend::GlobalFree(it->second);
        it->second = hMem;
    } else {
        m_formats.emplace(uFormat, hMem);
    }
}

// The whole block comes back, with any terminator stored in it. A missing format and an empty
// block both give an empty string; Formats tells them apart.
std::string FakeBackend::FormatBytes(UINT uFormat) const {
    auto it = m_formats.find(uFormat);
    if (it == m_formats.end())
        return std::string();
    // Read through the base class: a test's look is no platform call.
    FakeBackend* self = const_cast<FakeBackend*>(this);
    SIZE_T cb = self->PlatformBackend::GlobalSize(it->second);
    const char* p = static_cast<const char*>(self->PlatformBackend::GlobalLock(it->second));
    std::string bytes(p, cb);
    self->PlatformBackend::GlobalUnlock(it->second);
    return bytes;
}

// The order is ascending by format number, as the map keeps it; m_placed holds the order of
// placing.
std::vector<UINT> FakeBackend::Formats() const {
    std::vector<UINT> formats;
    for (const auto& entry : m_formats)
        formats.push_back(entry.first);
    return formats;
}

// Logged in m_calls alone, so key queries never shift the numbers FailCall counts by.
SHORT FakeBackend::KeyState(int nVirtKey) {
    m_calls.emplace_back("GetKeyState");
    return nVirtKey == VK_SCROLL ? m_scrollLock : 0;
}

int FakeBackend::ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    FakeBox box;
    for (LPCWSTR p = lpText; p && *p; ++p)
        box.text.push_back(static_cast<char16_t>(*p));
    for (LPCWSTR p = lpCaption; p && *p; ++p)
        box.caption.push_back(static_cast<char16_t>(*p));
    box.type = uType;
    box.bClipboardOpen = m_bOpen;
    // Recorded before the failure check: m_boxAttempts also holds boxes that were refused, m_boxes
    // just those that returned IDOK.
    m_boxAttempts.push_back(box);
    if (Fails("MessageBoxW"))
        return 0;
    m_boxes.push_back(box);
    return IDOK;
}

void FakeBackend::DebugString(LPCWSTR lpOutputString) {
    m_calls.emplace_back("OutputDebugStringW");
    std::u16string line;
    for (LPCWSTR p = lpOutputString; p && *p; ++p)
        line.push_back(static_cast<char16_t>(*p));
    m_debug.push_back(line);
}

// Returns at once; the requested time is just recorded.
void FakeBackend::Pause(DWORD dwMilliseconds) {
    m_calls.emplace_back("Sleep");
    m_pauses.push_back(dwMilliseconds);
}

int FakeBackend::ConvertToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                    int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                    LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (Fails("WideCharToMultiByte"))
        return 0;
    return PlatformBackend::ConvertToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                               lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                               lpUsedDefaultChar);
}

int FakeBackend::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    m_calls.emplace_back("GetPriorityClipboardFormat");
    return PlatformBackend::GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
}

BOOL FakeBackend::OpenClipboard(HWND hWndNewOwner) {
    // Fails comes first so that an attempt on a busy clipboard is still logged and counted.
    if (Fails("OpenClipboard") || m_bBusy)
        return FALSE;
    // Copies the content for CloseClipboard to restore if it is made to fail. An open while
    // already open keeps the first copy and the list of placed formats.
    if (!m_bOpen) {
        m_placed.clear();
        m_atOpen.clear();
        for (UINT uFormat : Formats())
            m_atOpen.emplace_back(uFormat, FormatBytes(uFormat));
    }
    ++m_opens;
    return PlatformBackend::OpenClipboard(hWndNewOwner);
}

BOOL FakeBackend::CloseClipboard() {
    // A close without an open is logged, but it is not a failable call and does not add to
    // m_closes.
    if (!m_bOpen) {
        m_calls.emplace_back("CloseClipboard");
        return FALSE;
    }
    ++m_closes;
    // A failed close undoes the session: formats return to their bytes at opening, and the
    // clipboard still ends up closed although FALSE is returned. m_placed keeps what was placed.
    if (Fails("CloseClipboard")) {
        // Emptying first removes formats added since the opening, which PutFormat alone would
        // leave in place.
        DiscardFormats();
        for (const auto& entry : m_atOpen)
            PutFormat(entry.first, entry.second.data(), entry.second.size());
        PlatformBackend::CloseClipboard();
        return FALSE;
    }
    return PlatformBackend::CloseClipboard();
}

BOOL FakeBackend::EmptyClipboard() {
    if (Fails("EmptyClipboard"))
        return FALSE;
    return PlatformBackend::EmptyClipboard();
}

HANDLE FakeBackend::GetClipboardData(UINT uFormat) {
    if (Fails("GetClipboardData"))
        return nullptr;
    return PlatformBackend::GetClipboardData(uFormat);
}

HANDLE FakeBackend::SetClipboardData(UINT uFormat, HANDLE hMem) {
    // An injected failure returns before the base class sees the block, so hMem stays the caller's
    // to free.
    if (Fails("SetClipboardData"))
        return nullptr;
    HANDLE h = PlatformBackend::SetClipboardData(uFormat, hMem);
    if (h)
        m_placed.push_back(uFormat);
    return h;
}

HGLOBAL FakeBackend::GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (Fails("GlobalAlloc"))
        return nullptr;
    HGLOBAL h = PlatformBackend::GlobalAlloc(uFlags, dwBytes);
    // Flags are kept for successful allocations through this override; blocks made by PutFormat do
    // not appear.
    if (h)
        m_allocFlags.push_back(uFlags);
    return h;
}

HGLOBAL FakeBackend::GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    // An injected failure leaves the old block as it was, still allocated under hMem.
    if (Fails("GlobalReAlloc"))
        return nullptr;
    return PlatformBackend::GlobalReAlloc(hMem, dwBytes, uFlags);
}

LPVOID FakeBackend::GlobalLock(HGLOBAL hMem) {
    if (Fails("GlobalLock"))
        return nullptr;
    return PlatformBackend::GlobalLock(hMem);
}

BOOL FakeBackend::GlobalUnlock(HGLOBAL hMem) {
    // Unlocking and freeing are logged but cannot be made to fail, so cleanup after an injected
    // failure still works.
    m_calls.emplace_back("GlobalUnlock");
    return PlatformBackend::GlobalUnlock(hMem);
}

HGLOBAL FakeBackend::GlobalFree(HGLOBAL hMem) {
    m_calls.emplace_back("GlobalFree");
    return PlatformBackend::GlobalFree(hMem);
}

} // namespace tobrin
