// The Wayland desktop.

#include "platform/backend_wayland.h"

#include "escape/escape.h" // the program title, the caption of every box
#include "platform/boxes_posix.h"
#include "platform/spawn_posix.h"
#include "platform/text_posix.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace tobrin {

namespace {

// Moves Unicode text between the Wayland clipboard and memory by running wl-paste and wl-copy.
// Opening reads the text into the held formats, and closing writes it back only if m_bChanged was
// set meanwhile. Both go through RunTool, whose m_bUnreachable flag is never cleared here: after
// one failed run no tool is started again and later opens fail.
const WCHAR kMissingTools[] =
    WTEXT("tobrin needs wl-paste and wl-copy to reach the Wayland clipboard.\r\n"
          "Install the package wl-clipboard (sudo apt-get install wl-clipboard).");

// Matched by prefix because a type may carry parameters: "text/plain;charset=utf-8" counts as
// text, "text/html" does not.
bool IsTextType(const std::string& type) {
    return type.rfind("text/plain", 0) == 0 || type == "UTF8_STRING" || type == "STRING" ||
           type == "TEXT";
}

} // namespace

int WaylandBackend::ShowMessageBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    if (ShowDesktopBox(lpText, lpCaption, uType))
        return IDOK;
    return PlatformBackend::ShowMessageBox(lpText, lpCaption, uType);
}

int WaylandBackend::RunTool(const char* pszTool, const std::vector<std::string>& args,
                            const std::string& input, std::string* pOutput) {
    if (m_bUnreachable)
        return -1;
    int status = RunChild(pszTool, args, input, pOutput, kWaylandTimeoutMs);
    if (status == -2 && errno == ENOENT) {
        // Set before the box is shown, so later calls return at the top and the box appears once.
        m_bUnreachable = true;
        ShowMessageBox(kMissingTools, PROGRAM_TITLE_W, MB_ICONWARNING);
        return -1;
    }
    // Only negative results mark the clipboard unreachable. A positive exit status is the tool's
    // own answer, such as wl-paste finding no text, and goes back to the caller.
    if (status < 0)
        m_bUnreachable = true;
    return status;
}

int WaylandBackend::GetPriorityClipboardFormat(UINT* paFormatPriorityList, int cFormats) {
    if (m_bOpen)
        return PlatformBackend::GetPriorityClipboardFormat(paFormatPriorityList, cFormats);
    std::string types;
    int status = RunTool("wl-paste", {"--list-types"}, "", &types);
    // Starting from m_bUnreachable makes an unreachable clipboard count as holding text, so the
    // caller goes on to OpenClipboard, which then fails.
    bool bText = m_bUnreachable;
    bool bAny = m_bUnreachable;
    if (status == 0) {
        std::istringstream lines(types);
        std::string type;
        while (std::getline(lines, type)) {
            bAny = bAny || !type.empty();
            bText = bText || IsTextType(type);
        }
    }
    // wl-paste fails when nothing is on the clipboard.
    if (!bAny)
        return 0;
    // Text is offered as CF_UNICODETEXT only: a list holding just CF_TEXT gets -1, and so does a
    // clipboard that offers only "image/png".
    for (int i = 0; bText && i < cFormats; ++i) {
        if (paFormatPriorityList[i] == CF_UNICODETEXT)
            return CF_UNICODETEXT;
    }
    return -1;
}

BOOL WaylandBackend::OpenClipboard(HWND) {
    // Reading again here would discard what has been placed since the first open.
    if (m_bOpen)
        return TRUE;
    std::string text;
    // -n: the text as it is, without a line end added.
    int status = RunTool("wl-paste", {"--no-newline", "--type", "text"}, "", &text);
    if (m_bUnreachable)
        return FALSE;
    DiscardFormats();
    // A nonzero status still opens the clipboard, with no text held.
    if (status == 0) {
        if (!HoldUnicodeText(Utf8ToUtf16(text.data(), text.size())))
            return FALSE;
    }
    m_bOpen = true;
    m_bChanged = false;
    return TRUE;
}

BOOL WaylandBackend::CloseClipboard() {
    if (!m_bOpen)
        return FALSE;
    bool bOk = true;
    if (m_bChanged) {
        std::u16string text;
        if (PlacedText(&text)) {
            std::string utf8 = Utf16ToUtf8(text.data(), text.size());
            // The type named, so that wl-copy does not guess one from the
            // content (an escaped text may look like HTML).
            bOk = RunTool("wl-copy", {"--type", "text/plain;charset=utf-8"}, utf8, nullptr) == 0;
            // Read back: wl-copy may return before its background process
            // has taken the clipboard.
            for (int i = 0; bOk && i < 40; ++i) {
                std::string back;
                if (RunTool("wl-paste", {"--no-newline", "--type", "text"}, "", &back) == 0 &&
                    back == utf8)
                    break;
                // With 40 reads there are at most 39 pauses, about 2 seconds plus the time the
                // reads take. A failed read counts as not ready yet, unless it made the clipboard
                // unreachable.
                if (i == 39 || m_bUnreachable)
                    bOk = false;
                else
                    Pause(50);
            }
        } else {
            // Changed but without text to place, so the desktop's clipboard is emptied too.
            bOk = RunTool("wl-copy", {"--clear"}, "", nullptr) == 0;
        }
    }
    // Done even when the hand-over failed: the clipboard is closed either way, and a second close
    // returns FALSE.
    DiscardFormats();
    m_bChanged = false;
    m_bOpen = false;
    return bOk ? TRUE : FALSE;
}

} // namespace tobrin
