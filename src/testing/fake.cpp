// The in-memory test desktop, and the emulation that records and fails its
// calls.

#include "testing/fake.h"

#include <string>

namespace tobrin {

namespace {

// Puts a recording, fault-injecting layer between the program and an in-memory desktop. Each
// platform call is logged by FaultyWin32; one that can fail also passes through Fails, which
// numbers it and decides whether it returns its failure value or goes on to Win32Emulation. The
// emulation in turn calls back into FakeDesktop for keys, boxes, pauses and clipboard contents.
// FakeDesktop owns its FaultyWin32 and installs it as the current emulation for its own lifetime.
template <typename Result> using FailableCall = FaultyWin32::FailableCall<Result>;

// The calls that can fail, each with the value its Windows namesake returns
// on failure.
constexpr FailableCall<int> kWideCharToMultiByte = {"WideCharToMultiByte", 0};
constexpr FailableCall<BOOL> kOpenClipboard = {"OpenClipboard", FALSE};
constexpr FailableCall<BOOL> kCloseClipboard = {"CloseClipboard", FALSE};
constexpr FailableCall<BOOL> kEmptyClipboard = {"EmptyClipboard", FALSE};
constexpr FailableCall<HANDLE> kGetClipboardData = {"GetClipboardData", nullptr};
constexpr FailableCall<HANDLE> kSetClipboardData = {"SetClipboardData", nullptr};
constexpr FailableCall<HGLOBAL> kGlobalAlloc = {"GlobalAlloc", nullptr};
constexpr FailableCall<HGLOBAL> kGlobalReAlloc = {"GlobalReAlloc", nullptr};
constexpr FailableCall<LPVOID> kGlobalLock = {"GlobalLock", nullptr};
constexpr FailableCall<int> kMessageBoxW = {"MessageBoxW", 0};

// Copies up to the terminator, so a record outlives the caller's buffer; a null pointer gives an
// empty text.
std::u16string Text(LPCWSTR psz) {
    std::u16string text;
    for (; psz && *psz; ++psz)
        text.push_back(static_cast<char16_t>(*psz));
    return text;
}

FakeBox BoxOf(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, bool bClipboardOpen) {
    return FakeBox{Text(lpText), Text(lpCaption), uType, bClipboardOpen};
}

} // namespace

// The number counts from the first failable call this object ever saw, not from here, so a single
// failure aimed at a call already made never comes. Zero or less turns failures off.
void FaultyWin32::FailCall(long n, bool bFromThenOn) {
    m_failAt = n;
    m_failing = bFromThenOn ? Failing::FromThenOn : Failing::Once;
}

void FaultyWin32::FailCallsLike(long n) {
    m_failAt = n;
    m_failing = Failing::ItsNameFromThenOn;
}

// The call is recorded before the decision, so n is its own number, counted from 1, and failed
// calls are in the lists too.
bool FaultyWin32::Fails(const char* pszName) {
    m_calls.emplace_back(pszName);
    m_failableCalls.emplace_back(pszName);
    const long n = static_cast<long>(m_failableCalls.size());
    if (m_failAt <= 0 || n < m_failAt)
        return false;
    switch (m_failing) {
    case Failing::Once:
        return n == m_failAt;
    case Failing::FromThenOn:
        return true;
    case Failing::ItsNameFromThenOn:
        // The name at the aimed position decides. After FailCallsLike(2) with OpenClipboard,
        // GlobalAlloc, GlobalLock, GlobalAlloc, calls 2 and 4 fail, while call 3 is served because
        // its name differs.
        return m_failableCalls[static_cast<size_t>(m_failAt - 1)] == pszName;
    }
    return false;
}

SHORT FaultyWin32::GetKeyState(int nVirtKey) {
    // Logged in m_calls alone: a call that cannot fail must not shift the numbers FailCall aims
    // at.
    m_calls.emplace_back("GetKeyState");
    return Win32Emulation::GetKeyState(nVirtKey);
}

int FaultyWin32::MessageBoxW(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // Noted ahead of Attempt, so that a box made to fail is still listed; the desktop's own list
    // gets only those that reach ShowBox.
    m_boxAttempts.push_back(BoxOf(lpText, lpCaption, uType, IsOpen()));
    return Attempt(kMessageBoxW,
                   [&] { return Win32Emulation::MessageBoxW(lpText, lpCaption, uType); });
}

void FaultyWin32::OutputDebugStringW(LPCWSTR lpOutputString) {
    m_calls.emplace_back("OutputDebugStringW");
    Win32Emulation::OutputDebugStringW(lpOutputString);
}

void FaultyWin32::Sleep(DWORD dwMilliseconds) {
    m_calls.emplace_back("Sleep");
    Win32Emulation::Sleep(dwMilliseconds);
}

int FaultyWin32::WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                     LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    return Attempt(kWideCharToMultiByte, [&] {
        return Win32Emulation::WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar,
                                                   lpMultiByteStr, cbMultiByte, lpDefaultChar,
                                                   lpUsedDefaultChar);
    });
}

int FaultyWin32::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    m_calls.emplace_back("GetPriorityClipboardFormat");
    return Win32Emulation::GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
}

BOOL FaultyWin32::OpenClipboard(HWND hWndNewOwner) {
    return Attempt(kOpenClipboard, [&] {
        // A new session starts a new list, even if the desktop then refuses to open. An open while
        // already open keeps the list, and so does a forced failure, which never gets here.
        if (!IsOpen())
            m_placed.clear();
        const BOOL bOpened = Win32Emulation::OpenClipboard(hWndNewOwner);
        if (bOpened)
            ++m_opens;
        return bOpened;
    });
}

BOOL FaultyWin32::CloseClipboard() {
    // Closing what is not open is neither numbered as failable nor counted in m_closes.
    if (!IsOpen()) {
        m_calls.emplace_back("CloseClipboard");
        return FALSE;
    }
    ++m_closes;
    // Attempt would not do here: a forced failure must still let go of the clipboard, which
    // Release does without the regular close.
    if (Fails(kCloseClipboard.pszName)) {
        Release();
        return kCloseClipboard.failed;
    }
    return Win32Emulation::CloseClipboard();
}

BOOL FaultyWin32::EmptyClipboard() {
    return Attempt(kEmptyClipboard, [&] { return Win32Emulation::EmptyClipboard(); });
}

HANDLE FaultyWin32::GetClipboardData(UINT uFormat) {
    return Attempt(kGetClipboardData, [&] { return Win32Emulation::GetClipboardData(uFormat); });
}

HANDLE FaultyWin32::SetClipboardData(UINT uFormat, HANDLE hMem) {
    // On a forced failure the emulation never sees hMem, so the block remains the caller's to
    // free.
    return Attempt(kSetClipboardData, [&] {
        HANDLE h = Win32Emulation::SetClipboardData(uFormat, hMem);
        // Only a placement that succeeded counts.
        if (h)
            m_placed.push_back(uFormat);
        return h;
    });
}

HGLOBAL FaultyWin32::GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return Attempt(kGlobalAlloc, [&] {
        HGLOBAL h = Win32Emulation::GlobalAlloc(uFlags, dwBytes);
        if (h)
            m_allocFlags.push_back(uFlags);
        return h;
    });
}

HGLOBAL FaultyWin32::GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    // A forced failure leaves the old block as it was, still owned by the caller.
    return Attempt(kGlobalReAlloc,
                   [&] { return Win32Emulation::GlobalReAlloc(hMem, dwBytes, uFlags); });
}

LPVOID FaultyWin32::GlobalLock(HGLOBAL hMem) {
    return Attempt(kGlobalLock, [&] { return Win32Emulation::GlobalLock(hMem); });
}

BOOL FaultyWin32::GlobalUnlock(HGLOBAL hMem) {
    m_calls.emplace_back("GlobalUnlock");
    return Win32Emulation::GlobalUnlock(hMem);
}

HGLOBAL FaultyWin32::GlobalFree(HGLOBAL hMem) {
    m_calls.emplace_back("GlobalFree");
    return Win32Emulation::GlobalFree(hMem);
}

FakeDesktop::FakeDesktop() : m_win(*this) {
    // The previous emulation is kept for the destructor to put back, so nested desktops must be
    // destroyed in reverse order of their making; otherwise a pointer to a destroyed one would be
    // reinstalled.
    m_pPrevious = SetCurrentWin32(&m_win);
}

FakeDesktop::~FakeDesktop() {
    SetCurrentWin32(m_pPrevious);
}

void FakeDesktop::SetScrollLock(bool bHeld, bool bToggled) {
    m_scrollLock =
        static_cast<SHORT>((bHeld ? KEY_STATE_DOWN : 0) | (bToggled ? KEY_STATE_TOGGLED : 0));
}

void FakeDesktop::PutFormat(UINT uFormat, const void* pData, SIZE_T cb) {
    // Replaces any earlier block of the format; the length is explicit, so NUL bytes are kept.
    m_clipboard[uFormat].assign(static_cast<const char*>(pData), cb);
}

std::string FakeDesktop::FormatBytes(UINT uFormat) const {
    auto it = m_clipboard.find(uFormat);
    // A format present with no bytes looks the same as a missing one here; HasFormat tells them
    // apart.
    return it == m_clipboard.end() ? std::string() : it->second;
}

std::vector<UINT> FakeDesktop::Formats() const {
    std::vector<UINT> formats;
    for (const auto& entry : m_clipboard)
        formats.push_back(entry.first);
    return formats;
}

SHORT FakeDesktop::KeyState(int nVirtKey) {
    return nVirtKey == VK_SCROLL ? m_scrollLock : 0;
}

int FakeDesktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // Answers at once with IDOK, so a test never waits for a user.
    m_boxes.push_back(BoxOf(lpText, lpCaption, uType, m_win.IsOpen()));
    return IDOK;
}

void FakeDesktop::WriteDebugLine(LPCWSTR lpOutputString) {
    m_debug.push_back(Text(lpOutputString));
}

void FakeDesktop::Pause(DWORD dwMilliseconds) {
    m_pauses.push_back(dwMilliseconds);
}

int FakeDesktop::OfferedFormat(const UINT* paFormatPriorityList, int cFormats) {
    // Follows GetPriorityClipboardFormat: 0 for an empty clipboard, -1 when it holds formats but
    // none from the list. Otherwise the caller's order decides: holding 1 and 13, the list {13, 1}
    // gives 13.
    if (m_clipboard.empty())
        return 0;
    for (int i = 0; i < cFormats; ++i) {
        if (m_clipboard.count(paFormatPriorityList[i]))
            return static_cast<int>(paFormatPriorityList[i]);
    }
    return -1;
}

bool FakeDesktop::ReadClipboard(Win32Emulation& win) {
    if (m_bBusy)
        return false;
    for (const auto& entry : m_clipboard) {
        // The first block that cannot be copied ends the read as a failure.
        if (!win.HoldCopy(entry.first, entry.second.data(), entry.second.size()))
            return false;
    }
    return true;
}

bool FakeDesktop::WriteClipboard(Win32Emulation& win) {
    // Built aside and swapped in whole, so formats no longer held disappear, and an exception
    // while copying leaves the old contents intact.
    std::map<UINT, std::string> clipboard;
    for (const auto& entry : win.HeldFormats())
        clipboard.emplace(entry.first, win.BlockBytes(entry.second));
    m_clipboard.swap(clipboard);
    return true;
}

} // namespace tobrin
