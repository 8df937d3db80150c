// The in-memory test desktop.

#include "testing/fake.h"

#include <cstring>

namespace tobrin {

FakeDesktop::FakeDesktop() : m_win(*this) {
    m_pPrevious = SetCurrentWin32(&m_win);
}

FakeDesktop::~FakeDesktop() {
    SetCurrentWin32(m_pPrevious);
}

void FakeDesktop::SetScrollLock(bool bHeld, bool bToggled) {
    m_scrollLock =
        static_cast<SHORT>((bHeld ? KEY_STATE_DOWN : 0) | (bToggled ? KEY_STATE_TOGGLED : 0));
}

void FakeDesktop::FailCall(long n, bool bFromThenOn) {
    m_failAt = n;
    m_bFailFromThenOn = bFromThenOn;
}

bool FakeDesktop::Fails(const char* pszName) {
    m_calls.emplace_back(pszName);
    m_failableCalls.emplace_back(pszName);
    long n = static_cast<long>(m_failableCalls.size());
    if (m_failAt <= 0)
        return false;
    return m_bFailFromThenOn ? n >= m_failAt : n == m_failAt;
}

void FakeDesktop::PutFormat(UINT uFormat, const void* pData, SIZE_T cb) {
    // Through the emulation's own calls: a test's set-up is no platform call.
    HGLOBAL hMem = m_win.Win32Emulation::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (cb)
        std::memcpy(m_win.Win32Emulation::GlobalLock(hMem), pData, cb);
    m_win.Win32Emulation::GlobalUnlock(hMem);
    if (!m_win.HoldFormat(uFormat, hMem))
        m_win.Win32Emulation::GlobalFree(hMem);
}

std::string FakeDesktop::FormatBytes(UINT uFormat) const {
    auto it = m_win.HeldFormats().find(uFormat);
    if (it == m_win.HeldFormats().end())
        return std::string();
    // Read through the emulation's own calls: a test's look is no platform
    // call.
    FaultyWin32& win = const_cast<FaultyWin32&>(m_win);
    SIZE_T cb = win.Win32Emulation::GlobalSize(it->second);
    const char* p = static_cast<const char*>(win.Win32Emulation::GlobalLock(it->second));
    std::string bytes(p, cb);
    win.Win32Emulation::GlobalUnlock(it->second);
    return bytes;
}

std::vector<UINT> FakeDesktop::Formats() const {
    std::vector<UINT> formats;
    for (const auto& entry : m_win.HeldFormats())
        formats.push_back(entry.first);
    return formats;
}

SHORT FakeDesktop::KeyState(int nVirtKey) {
    m_calls.emplace_back("GetKeyState");
    return nVirtKey == VK_SCROLL ? m_scrollLock : 0;
}

int FakeDesktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    FakeBox box;
    for (LPCWSTR p = lpText; p && *p; ++p)
        box.text.push_back(static_cast<char16_t>(*p));
    for (LPCWSTR p = lpCaption; p && *p; ++p)
        box.caption.push_back(static_cast<char16_t>(*p));
    box.type = uType;
    box.bClipboardOpen = m_win.IsOpen();
    m_boxAttempts.push_back(box);
    if (Fails("MessageBoxW"))
        return 0;
    m_boxes.push_back(box);
    return IDOK;
}

void FakeDesktop::WriteDebugLine(LPCWSTR lpOutputString) {
    m_calls.emplace_back("OutputDebugStringW");
    std::u16string line;
    for (LPCWSTR p = lpOutputString; p && *p; ++p)
        line.push_back(static_cast<char16_t>(*p));
    m_debug.push_back(line);
}

void FakeDesktop::Pause(DWORD dwMilliseconds) {
    m_calls.emplace_back("Sleep");
    m_pauses.push_back(dwMilliseconds);
}

int FakeDesktop::FaultyWin32::WideCharToMultiByte(UINT CodePage, DWORD dwFlags,
                                                  LPCWCH lpWideCharStr, int cchWideChar,
                                                  LPSTR lpMultiByteStr, int cbMultiByte,
                                                  LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (m_fake.Fails("WideCharToMultiByte"))
        return 0;
    return Win32Emulation::WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                               lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                               lpUsedDefaultChar);
}

int FakeDesktop::FaultyWin32::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    m_fake.m_calls.emplace_back("GetPriorityClipboardFormat");
    return Win32Emulation::GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
}

BOOL FakeDesktop::FaultyWin32::OpenClipboard(HWND hWndNewOwner) {
    if (m_fake.Fails("OpenClipboard") || m_fake.m_bBusy)
        return FALSE;
    if (!IsOpen()) {
        m_fake.m_placed.clear();
        m_fake.m_atOpen.clear();
        for (UINT uFormat : m_fake.Formats())
            m_fake.m_atOpen.emplace_back(uFormat, m_fake.FormatBytes(uFormat));
    }
    ++m_fake.m_opens;
    return Win32Emulation::OpenClipboard(hWndNewOwner);
}

BOOL FakeDesktop::FaultyWin32::CloseClipboard() {
    if (!IsOpen()) {
        m_fake.m_calls.emplace_back("CloseClipboard");
        return FALSE;
    }
    ++m_fake.m_closes;
    if (m_fake.Fails("CloseClipboard")) {
        DiscardFormats();
        for (const auto& entry : m_fake.m_atOpen)
            m_fake.PutFormat(entry.first, entry.second.data(), entry.second.size());
        Win32Emulation::CloseClipboard();
        return FALSE;
    }
    return Win32Emulation::CloseClipboard();
}

BOOL FakeDesktop::FaultyWin32::EmptyClipboard() {
    if (m_fake.Fails("EmptyClipboard"))
        return FALSE;
    return Win32Emulation::EmptyClipboard();
}

HANDLE FakeDesktop::FaultyWin32::GetClipboardData(UINT uFormat) {
    if (m_fake.Fails("GetClipboardData"))
        return nullptr;
    return Win32Emulation::GetClipboardData(uFormat);
}

HANDLE FakeDesktop::FaultyWin32::SetClipboardData(UINT uFormat, HANDLE hMem) {
    if (m_fake.Fails("SetClipboardData"))
        return nullptr;
    HANDLE h = Win32Emulation::SetClipboardData(uFormat, hMem);
    if (h)
        m_fake.m_placed.push_back(uFormat);
    return h;
}

HGLOBAL FakeDesktop::FaultyWin32::GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    if (m_fake.Fails("GlobalAlloc"))
        return nullptr;
    HGLOBAL h = Win32Emulation::GlobalAlloc(uFlags, dwBytes);
    if (h)
        m_fake.m_allocFlags.push_back(uFlags);
    return h;
}

HGLOBAL FakeDesktop::FaultyWin32::GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    if (m_fake.Fails("GlobalReAlloc"))
        return nullptr;
    return Win32Emulation::GlobalReAlloc(hMem, dwBytes, uFlags);
}

LPVOID FakeDesktop::FaultyWin32::GlobalLock(HGLOBAL hMem) {
    if (m_fake.Fails("GlobalLock"))
        return nullptr;
    return Win32Emulation::GlobalLock(hMem);
}

BOOL FakeDesktop::FaultyWin32::GlobalUnlock(HGLOBAL hMem) {
    m_fake.m_calls.emplace_back("GlobalUnlock");
    return Win32Emulation::GlobalUnlock(hMem);
}

HGLOBAL FakeDesktop::FaultyWin32::GlobalFree(HGLOBAL hMem) {
    m_fake.m_calls.emplace_back("GlobalFree");
    return Win32Emulation::GlobalFree(hMem);
}

} // namespace tobrin
