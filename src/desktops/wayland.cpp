// The Wayland desktop.

#include "desktops/wayland.h"

#include "system/clock.h"
#include "system/files.h"
#include "system/spawn.h"
#include "text/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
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

SHORT WaylandDesktop::KeyState(int nVirtKey) {
    if (nVirtKey != VK_SCROLL || m_ledsFolder.empty())
        return 0;
    UniqueFd dirFd(open(m_ledsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0)
        return 0;
    const std::string_view kSuffix = "::scrolllock";
    try {
        for (const std::string& name : FolderEntries(dirFd.Get())) {
            if (!std::string_view(name).ends_with(kSuffix))
                continue;
            // Each entry is a link to the LED's device (or its folder): the
            // link is followed, brightness itself must be a plain file.
            struct stat st;
            UniqueFd fd(OpenRegularAt(dirFd.Get(), (name + "/brightness").c_str(), &st));
            char buf[16];
            const ssize_t got = fd.Get() < 0 ? -1 : ReadFully(fd.Get(), buf, sizeof buf);
            // A decimal number and a line end; anything but 0 is lit.
            bool bLit = false;
            for (ssize_t i = 0; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i)
                bLit = bLit || buf[i] != '0';
            if (bLit)
                return KEY_STATE_TOGGLED;
        }
    } catch (const std::bad_alloc&) {
        // The LEDs not read count as dark.
    }
    return 0;
}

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

WaylandDesktop::Holding WaylandDesktop::Look(const std::string& text) {
    std::string now;
    const int status = Paste(false, &now, kWaylandTimeoutMs);
    if (status == 0 && now == text)
        return Holding::Text;
    if (status == 0)
        return now.empty() ? Holding::Nothing : Holding::Other;
    if (status < 0)
        return Holding::Unknown;
    // No text: something else, or nothing at all.
    std::string types;
    const int typesStatus = Paste(true, &types, kWaylandTimeoutMs);
    if (typesStatus < 0)
        return Holding::Unknown;
    bool bAny = false;
    bool bText = false;
    if (typesStatus == 0)
        ScanTypes(types, &bAny, &bText);
    // Text named but not given: it cannot be told what pasting gives.
    if (bText)
        return Holding::Unknown;
    return bAny ? Holding::Other : Holding::Nothing;
}

bool WaylandDesktop::WriteText(const std::string& text, const std::string*) {
    ChildProgram server;
    if (!StartServer(text, &server))
        return false;
    if (!ReadsBack(text, server, MonotonicMs() + kWaylandTimeoutMs) && !Recover(text, &server))
        return false;
    // The server goes on serving after we have ended. A clipboard manager
    // may answer the new text a moment later: most take it over, which
    // changes nothing; one that puts something else there is reported.
    Pause(kWaylandSettleMs);
    if (Look(text) == Holding::Other)
        SayReplaced();
    return true;
}

bool WaylandDesktop::Recover(const std::string& text, ChildProgram* pServer) {
    // Looked at while the server still runs: stopped first, it would leave
    // the clipboard empty all through the look if it holds it.
    const Holding now = Look(text);
    if (now == Holding::Text)
        // It took the clipboard late, or a clipboard manager serves the
        // text: held after all.
        return true;
    if (now == Holding::Other) {
        // The old text, or what another program copied meanwhile: left as
        // it is, and the server stopped, so that it cannot take the
        // clipboard once we have given up.
        KillChildGroup(pServer);
        // Had it taken the clipboard in the instant between the look and
        // its stop, it would leave nothing: only then the old text goes back.
        const Holding after = Look(text);
        if (after != Holding::Nothing)
            return after == Holding::Text;
    }
    PutBackOriginal(pServer);
    return false;
}

void WaylandDesktop::PutBackOriginal(ChildProgram* pServer) {
    // The restorer first, the failed server stopped only once it has taken
    // the clipboard over (or given up): the clipboard is never left empty
    // in between, whenever this program is killed. The restorer is left
    // running even when it does not read back in time, as it can only
    // bring back the user's own text. Without one the server is stopped at
    // once: a hand-over given up on must not take the clipboard later.
    ChildProgram restorer;
    const bool bRestoring = m_bHadText && StartServer(m_original, &restorer);
    if (bRestoring)
        ReadsBack(m_original, restorer, MonotonicMs() + kWaylandTimeoutMs);
    if (pServer->pid <= 0)
        return;
    KillChildGroup(pServer);
    // The server may still have taken the clipboard from the restorer
    // before it was stopped, leaving nothing: the text goes back once more,
    // now that nothing of ours can take it late.
    if (bRestoring && PeekChild(restorer) >= 0 && Look(m_original) == Holding::Nothing &&
        StartServer(m_original, &restorer))
        ReadsBack(m_original, restorer, MonotonicMs() + kWaylandTimeoutMs);
}

bool WaylandDesktop::ClearText() {
    return RunTool("wl-copy", {"--clear"}, "", nullptr) == 0;
}

} // namespace tobrin
