// The desktop that serves the platform calls until another is started.

#include "emulation/desktop.h"

#include "text/utf.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace tobrin {

namespace {

// UTF-8 with every kind of line break (CR LF, lone CR, lone LF) as a
// terminal's line end.
std::string TerminalText(LPCWSTR lpText) {
    // Copies line by line, with pLine at the start of what is not yet copied: "a", CR LF, "b", CR,
    // "c" becomes a, b and c parted by single LFs. A null text counts as empty.
    std::string out;
    LPCWSTR p = lpText ? lpText : WTEXT("");
    LPCWSTR pLine = p;
    for (; *p; ++p) {
        if (*p != u'\r' && *p != u'\n')
            continue;
        // Cutting at a CR or LF never splits a surrogate pair.
        out += Utf16ToUtf8(pLine, static_cast<size_t>(p - pLine));
        out += '\n';
        // Reading p[1] stays in bounds: *p is not the terminator, so at worst p[1] is.
        if (*p == u'\r' && p[1] == u'\n')
            ++p;
        pLine = p + 1;
    }
    // The rest after the last break gets no line end of its own.
    out += Utf16ToUtf8(pLine, static_cast<size_t>(p - pLine));
    return out;
}

} // namespace

std::string BoxAsLines(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // The icons are values of one field, not separate flags: MB_ICONWARNING shares bits with the
    // error and question icons, so the masked value is compared whole.
    UINT uIcon = uType & MB_ICONMASK;
    const char* pszIcon = uIcon == MB_ICONWARNING    ? "warning"
                          : uIcon == MB_ICONERROR    ? "error"
                          : uIcon == MB_ICONQUESTION ? "question"
                                                     : "information";
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) at
    // "[" + string in an optimised build.
    std::string out = "[";
    out += Utf16ToUtf8(lpCaption);
    out += "] ";
    out += pszIcon;
    out += '\n';
    std::string body = TerminalText(lpText);
    // An empty text still gets its line; a text that ends in a break gets no second one.
    if (body.empty() || body.back() != '\n')
        body += '\n';
    out += body;
    out += '\n';
    return out;
}

Desktop::~Desktop() = default;

SHORT Desktop::KeyState(int) {
    return 0;
}

// Returns at once, without waiting for an answer.
int Desktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    std::string out = BoxAsLines(lpText, lpCaption, uType);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}

// Adds no line end, so successive writes can share a line.
void Desktop::WriteDebugLine(LPCWSTR lpOutputString) {
    std::string s = TerminalText(lpOutputString);
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

void Desktop::Pause(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

UINT Desktop::AnsiCodePage() {
    return 1252;
}

// 0 says the clipboard is empty; -1 would mean it holds other formats.
int Desktop::OfferedFormat(const UINT*, int) {
    return 0;
}

bool Desktop::ReadClipboard(Win32Emulation&) {
    return false;
}

HGLOBAL Desktop::LoadFormat(Win32Emulation&, UINT, bool* pbMissing) {
    *pbMissing = true;
    // Null together with *pbMissing set reports the format as gone, not as a failed read.
    return nullptr;
}

bool Desktop::WriteClipboard(Win32Emulation&) {
    return false;
}

void Desktop::ReleaseClipboard() {}

void Desktop::EndRun() {}

} // namespace tobrin
