// The desktop that serves the platform calls until another is started.

#include "platform/posix/desktop.h"

#include "platform/posix/utf.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace tobrin {

// Answers the platform services without a graphical session: keys read as up, boxes and debug text
// go to stderr, and a pause sleeps the calling thread. A box returns IDOK at once, so nothing
// waits for a user. HasOwnClipboard answers false; reading and writing the clipboard then succeed
// without doing anything, and LoadFormat reports the format as missing.
Desktop::~Desktop() = default;

SHORT Desktop::KeyState(int) {
    return 0;
}

int Desktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT) {
    std::string caption = Utf16ToUtf8(lpCaption, static_cast<size_t>(lstrlenW(lpCaption)));
    std::string text = Utf16ToUtf8(lpText, static_cast<size_t>(lstrlenW(lpText)));
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

void Desktop::WriteDebugLine(LPCWSTR lpOutputString) {
    std::string s = Utf16ToUtf8(lpOutputString, static_cast<size_t>(lstrlenW(lpOutputString)));
    std::fputs(s.c_str(), stderr);
    std::fflush(stderr);
}

void Desktop::Pause(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

UINT Desktop::AnsiCodePage() {
    return 1252;
}

bool Desktop::HasOwnClipboard() {
    return false;
}

// 0 is also what GetPriorityClipboardFormat gives for an empty clipboard.
int Desktop::OfferedFormat(const UINT*, int) {
    return 0;
}

bool Desktop::ReadClipboard(Win32Emulation&) {
    return true;
}

HGLOBAL Desktop::LoadFormat(Win32Emulation&, UINT, bool* pbMissing) {
    *pbMissing = true;
    return nullptr;
}

bool Desktop::WriteClipboard(Win32Emulation&) {
    return true;
}

void Desktop::ReleaseClipboard() {}

} // namespace tobrin
