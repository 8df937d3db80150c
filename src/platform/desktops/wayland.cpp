// The Wayland desktop.

#include "platform/desktops/wayland.h"

#include "platform/posix/clock.h"
#include "platform/posix/spawn.h"
#include "platform/posix/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tobrin {

namespace {

const WCHAR kMissingTools[] =
    WTEXT("tobrin needs wl-paste and wl-copy to reach the Wayland clipboard.\r\n"
          "Install the package wl-clipboard (sudo apt-get install wl-clipboard).");

bool IsTextType(std::string_view type) {
    return type.starts_with("text/plain") || type == "UTF8_STRING" || type == "STRING" ||
           type == "TEXT";
}

// Reads wl-paste's list of types: whether it names any, and any text type.
void ScanTypes(std::string_view types, bool* pbAny, bool* pbText) {
    while (!types.empty()) {
        size_t end = std::min(types.find('\n'), types.size());
        std::string_view type = types.substr(0, end);
        *pbAny = *pbAny || !type.empty();
        *pbText = *pbText || IsTextType(type);
        types.remove_prefix(std::min(end + 1, types.size()));
    }
}

// The type named, so that wl-copy does not guess one from the content (an
// escaped text may look like HTML).
const char kTextType[] = "text/plain;charset=utf-8";

// Pause between two read-backs of a hand-over.
constexpr DWORD kReadBackPauseMs = 25;

// An unlinked file holding bytes, its offset at the start; -1 when it cannot
// be made.
int TextFile(const std::string& bytes) {
    int fd = -1;
#if defined(MFD_CLOEXEC)
    fd = memfd_create("tobrin-text", MFD_CLOEXEC);
#endif
    if (fd < 0) {
        char path[] = "/tmp/tobrin-text-XXXXXX";
        fd = mkostemp(path, O_CLOEXEC);
        if (fd >= 0)
            unlink(path);
    }
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<size_t>(put);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int WaylandDesktop::RunTool(const char* pszTool, const std::vector<std::string>& args,
                            const std::string& input, std::string* pOutput) {
    if (m_bUnreachable)
        return -1;
    int status = RunChild(pszTool, args, input, pOutput, kWaylandTimeoutMs);
    if (status == -2 && errno == ENOENT) {
        m_bUnreachable = true;
        ShowBox(kMissingTools, m_pszTitle, MB_ICONWARNING);
        return -1;
    }
    if (status < 0)
        m_bUnreachable = true;
    return status;
}

WaylandDesktop::Content WaylandDesktop::LookAtClipboard() {
    bool bText = true;
    bool bAny = true;
    try {
        std::string types;
        int status = RunTool("wl-paste", {"--list-types"}, "", &types);
        bText = m_bUnreachable;
        bAny = m_bUnreachable;
        if (status == 0)
            ScanTypes(types, &bAny, &bText);
    } catch (const std::bad_alloc&) {
        // Cannot tell: opening will.
        bText = true;
        bAny = true;
    }
    // wl-paste fails when nothing is on the clipboard.
    if (!bAny)
        return Content::Nothing;
    return bText ? Content::Text : Content::NoText;
}

bool WaylandDesktop::ReadText(std::u16string* pText, bool* pbText) {
    try {
        std::string text;
        // -n: the text as it is, without a line end added.
        int status = RunTool("wl-paste", {"--no-newline", "--type", "text"}, "", &text);
        if (m_bUnreachable)
            return false;
        if (status == 0) {
            *pText = Utf8ToUtf16(text.data(), text.size());
            *pbText = true;
            m_original = std::move(text);
            m_bHadText = true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void WaylandDesktop::ReleaseClipboard() {
    m_original = std::string();
    m_bHadText = false;
}

int WaylandDesktop::Paste(bool bTypes, std::string* pOutput, int timeoutMs) {
    try {
        std::vector<std::string> args = {"--list-types"};
        if (!bTypes)
            args = {"--no-newline", "--type", "text"};
        int status = RunChild("wl-paste", args, "", pOutput, timeoutMs);
        return status < 0 ? -1 : status;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

bool WaylandDesktop::StartServer(const std::string& text, ChildProgram* pServer) {
    *pServer = ChildProgram();
    bool bStarted = false;
    int err = 0;
    int fd = -1;
    try {
        std::vector<std::string> args = {"--foreground", "--type", kTextType};
        fd = TextFile(text);
        if (fd >= 0) {
            SpawnOptions options;
            options.inFd = fd;
            options.bNewSession = true;
            bStarted = SpawnChild("wl-copy", args, options, pServer);
            err = errno;
        }
    } catch (const std::bad_alloc&) {
        bStarted = false;
    }
    if (fd >= 0)
        close(fd);
    if (!bStarted && err == ENOENT)
        ShowBox(kMissingTools, m_pszTitle, MB_ICONWARNING);
    return bStarted;
}

bool WaylandDesktop::ReadsBack(const std::string& text, const ChildProgram& server,
                               long long deadline) {
    for (;;) {
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        std::string back;
        int timeoutMs = static_cast<int>(std::min<long long>(left, kWaylandTimeoutMs));
        if (Paste(false, &back, timeoutMs) == 0 && back == text)
            return true;
        // A server that ended well may have handed the text on (to a clipboard
        // manager, say): only a failed one is given up on at once.
        if (PeekChild(server) > 0)
            return false;
        Pause(kReadBackPauseMs);
    }
}

bool WaylandDesktop::WriteText(const std::string& text, const std::string*) {
    ChildProgram server;
    if (!StartServer(text, &server))
        return false;
    if (ReadsBack(text, server, MonotonicMs() + kWaylandTimeoutMs))
        return true; // the server goes on serving after we have ended
    // Stopped, so that it cannot take the clipboard once we have given up.
    KillChildGroup(&server);
    return Recover(text);
}

bool WaylandDesktop::Recover(const std::string& text) {
    std::string now;
    int status = Paste(false, &now, kWaylandTimeoutMs);
    if (status == 0 && !now.empty())
        // The new text (a clipboard manager took it over), the old one, or
        // one copied meanwhile: left as it is.
        return now == text;
    if (status > 0) {
        // No text: left alone if something else was copied meanwhile.
        std::string types;
        bool bAny = false;
        bool bText = false;
        if (Paste(true, &types, kWaylandTimeoutMs) == 0)
            ScanTypes(types, &bAny, &bText);
        if (bAny && !bText)
            return false;
    }
    // Empty, or it cannot be told: the text read at opening goes back. Its
    // server is left running even when it does not read back in time, as
    // it can only bring back the user's own text.
    ChildProgram restorer;
    if (m_bHadText && StartServer(m_original, &restorer))
        ReadsBack(m_original, restorer, MonotonicMs() + kWaylandTimeoutMs);
    return false;
}

bool WaylandDesktop::ClearText() {
    return RunTool("wl-copy", {"--clear"}, "", nullptr) == 0;
}

} // namespace tobrin
