// Message boxes through zenity or notify-send.

#include "desktops/boxes.h"

#include "system/spawn.h"
#include "text/utf.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tobrin {

namespace {

const char kEllipsis[] = "\xE2\x80\xA6"; // U+2026

// A notification server may read the body as markup.
std::string EscapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// What zenity wrote on standard error, read from the start of the file.
std::string ReadAll(std::FILE* pFile) {
    std::string out;
    if (!pFile)
        return out;
    std::rewind(pFile);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pFile)) > 0)
        out.append(buf, n);
    return out;
}

// Runs a box program (zenity, kdialog) until its box is dismissed: false when
// it could not show the box.
bool ShowDialog(const char* pszProgram, const std::vector<std::string>& args) {
    ChildProgram child;
    SpawnOptions options;
    // Kept in a file rather than a pipe: nothing has to read it while the
    // box is up, and helpers the program leaves behind cannot hold it open.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
    options.errFd = errors ? fileno(errors.get()) : -1;
    if (!SpawnChild(pszProgram, args, options, &child))
        return false;
    // A modal box: wait as long as the user takes.
    int status = WaitChild(&child, -1);
    return !DialogCouldNotShow(status, ReadAll(errors.get()));
}

} // namespace

bool DialogCouldNotShow(int status, const std::string& errors) {
    if (status == 0)
        return false;
    if (status != 1)
        return true;
    // GTK's words when it has no display to open ("cannot open display:
    // ..."), or Qt's ("could not connect to display").
    std::string lower;
    for (char c : errors)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("open display") != std::string::npos ||
           lower.find("connect to display") != std::string::npos;
}

bool IsKdeSession(const char* pszCurrentDesktop) {
    std::string names = pszCurrentDesktop ? pszCurrentDesktop : "";
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(':', start);
        if (end == std::string::npos)
            end = names.size();
        if (names.compare(start, end - start, "KDE") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> KdialogArguments(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    UINT uIcon = uType & MB_ICONMASK;
    const char* pszKind = uIcon == MB_ICONWARNING ? "--sorry"
                          : uIcon == MB_ICONERROR ? "--error"
                                                  : "--msgbox";
    return {"--title", Utf16ToUtf8(lpCaption), pszKind, BoxText(lpText)};
}

std::string BoxText(LPCWSTR lpText) {
    LPCWSTR p = lpText ? lpText : WTEXT("");
    std::vector<std::u16string> lines(1);
    for (; *p; ++p) {
        if (*p == u'\r' || *p == u'\n') {
            if (*p == u'\r' && p[1] == u'\n')
                ++p;
            lines.emplace_back();
        } else {
            lines.back().push_back(*p);
        }
    }
    while (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    bool bCutLines = lines.size() > kBoxMaxLines;
    if (bCutLines)
        lines.resize(kBoxMaxLines - 1);

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string& line = lines[i];
        // Count characters, not units: a surrogate pair is one column.
        size_t columns = 0;
        size_t cut = line.size();
        size_t keep = line.size();
        for (size_t j = 0; j < line.size(); ++j) {
            if (j > 0 && line[j] >= 0xDC00 && line[j] <= 0xDFFF && line[j - 1] >= 0xD800 &&
                line[j - 1] <= 0xDBFF)
                continue;
            ++columns;
            if (columns == kBoxMaxColumns)
                keep = j;
            if (columns > kBoxMaxColumns) {
                cut = j;
                break;
            }
        }
        if (i > 0)
            out += '\n';
        if (cut < line.size())
            out += Utf16ToUtf8(line.data(), keep) + kEllipsis;
        else
            out += Utf16ToUtf8(line.data(), line.size());
    }
    if (bCutLines)
        out += std::string("\n") + kEllipsis;
    return out;
}

std::vector<std::string> ZenityArguments(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    UINT uIcon = uType & MB_ICONMASK;
    const char* pszKind = uIcon == MB_ICONWARNING ? "--warning"
                          : uIcon == MB_ICONERROR ? "--error"
                                                  : "--info";
    // Options with their values in one word, so that no text is ever taken
    // for an option; --no-markup because zenity reads --text as Pango markup.
    return {pszKind, "--no-markup", "--title=" + Utf16ToUtf8(lpCaption),
            "--text=" + BoxText(lpText)};
}

bool ShowDesktopBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    if (IsKdeSession(std::getenv("XDG_CURRENT_DESKTOP")) &&
        ShowDialog("kdialog", KdialogArguments(lpText, lpCaption, uType)))
        return true;
    if (ShowDialog("zenity", ZenityArguments(lpText, lpCaption, uType)))
        return true;
    UINT uIcon = uType & MB_ICONMASK;
    std::vector<std::string> args = {"--app-name=tobrin",
                                     uIcon == MB_ICONWARNING ? "--icon=dialog-warning"
                                                             : "--icon=dialog-information",
                                     "--", Utf16ToUtf8(lpCaption), EscapeMarkup(BoxText(lpText))};
    return RunChild("notify-send", args, "", nullptr, 5000) == 0;
}

} // namespace tobrin
