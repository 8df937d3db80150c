// What the desktops of a Linux session have in common.

#include "desktops/session.h"

#include "desktops/boxes.h"
#include "text/utf.h"
#include "emulation/win32_emulation.h"

#include <new>

namespace tobrin {

namespace {

// Appended to the text of a box the run shows anyway, while kReplacedMessage fills a box of its
// own and so has to name the program and the result itself.
const WCHAR kReplacedLine[] =
    WTEXT("But another program has since put something else on the clipboard: pasting now "
          "gives that, not this result.");
const WCHAR kReplacedMessage[] =
    WTEXT("tobrin put its result on the clipboard, but another program has since put something "
          "else there: pasting now gives that, not the result.");

} // namespace

std::string WithLfLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped, in one pass: "a\r\r\nb" becomes "a\r\nb",
        // and a CR ending the text stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

int SessionDesktop::ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    try {
        std::u16string amended;
        if (m_bReplaced) {
            m_bReplaced = false;
            amended = lpText;
            // One empty line between, whatever line ends the text has.
            while (!amended.empty() && (amended.back() == u'\r' || amended.back() == u'\n'))
                amended.pop_back();
            amended += u"\r\n\r\n";
            amended += kReplacedLine;
            // amended is declared outside this block because lpText points into it until the last
            // call below returns.
            lpText = amended.c_str();
            // Only the icon bits change; the caller's buttons stay.
            uType = (uType & ~static_cast<UINT>(MB_ICONMASK)) | MB_ICONWARNING;
        }
        if (ShowDesktopBox(lpText, lpCaption, uType))
            return IDOK;
        return Desktop::ShowBox(lpText, lpCaption, uType);
    } catch (const std::bad_alloc&) {
        // Zero is what MessageBox returns on failure, so no button is reported as chosen.
        return 0;
    }
}

void SessionDesktop::EndRun() {
    if (!m_bReplaced)
        return;
    // Cleared first: this box says it already, ShowBox is not to add it.
    m_bReplaced = false;
    ShowBox(kReplacedMessage, m_pszTitle, MB_ICONWARNING);
}

int SessionDesktop::OfferedFormat(const UINT* paFormatPriorityList, int cFormats) {
    const Content content = LookAtClipboard();
    if (content == Content::Nothing)
        return 0;
    // The results are those of GetPriorityClipboardFormat: 0 for an empty clipboard, -1 when no
    // listed format is there. Content other than text skips the loop and gives -1.
    for (int i = 0; content == Content::Text && i < cFormats; ++i) {
        if (paFormatPriorityList[i] == CF_UNICODETEXT)
            return CF_UNICODETEXT;
    }
    return -1;
}

bool SessionDesktop::ReadClipboard(Win32Emulation& win) {
    std::u16string text;
    bool bText = false;
    if (!ReadText(&text, &bText))
        return false;
    // A clipboard without text still opens, with nothing held. The size counts the terminating
    // null: "ab" is 6 bytes.
    return !bText || win.HoldCopy(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

bool SessionDesktop::WriteClipboard(Win32Emulation& win) {
    std::u16string text;
    if (!win.PlacedText(&text))
        return ClearText();
    std::string ansi;
    const bool bAnsi = win.PlacedAnsiText(&ansi);
    if (bAnsi)
        ansi = WithLfLineEnds(ansi);
    // Converting after the encoding works because CR and LF are single bytes in UTF-8, never part
    // of a longer sequence. The pointer to ansi is good only during the call.
    return WriteText(WithLfLineEnds(Utf16ToUtf8(text.data(), text.size())),
                     bAnsi ? &ansi : nullptr);
}

} // namespace tobrin
