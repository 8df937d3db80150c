// The folder desktop over a desktop folder made from the input: files of
// format names and odd names, dot names, links, FIFOs, folders, odd sizes,
// leftovers of interrupted runs, a Scroll Lock file. The clipboard is listed,
// opened and read, then converted; the same conversion on the in-memory test
// desktop, over the blocks the folder gave, must give the same boxes, debug
// lines and result. Afterwards the clipboard folder holds its old content
// unchanged or exactly that result, every block is freed, the lock is free,
// no leftover remains and nothing outside the desktop folder has changed.
//
// The input: one byte of choices (the settings folder, Scroll Lock, the
// clipboard folder's mode), then entries of a header byte (what to make, and
// where: the low three bits; the name: the high five), an odd name's bytes
// when the name asks for them, two bytes of size (low first) and the content.
#include "fuzz_common.h"

#include "app/convert.h"
#include "desktops/folder.h"
#include "emulation/win32_emulation.h"
#include "testing/fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tobrin::Win32Emulation;

namespace {

void Require(bool bHolds, const std::string& what) {
    if (!bHolds) {
        std::fprintf(stderr, "folder desktop: %s\n", what.c_str());
        std::abort();
    }
}

// The scratch folder of this process: the desktop folder and a folder of
// the user's that links point into, which must stay as it is.
struct Scratch {
    std::string root;
    std::string desk;
    std::string victim;
};

Scratch* g_pScratch = nullptr;

void RemoveScratch() {
    if (g_pScratch) {
        std::error_code ec;
        fs::remove_all(g_pScratch->root, ec);
    }
}

const Scratch& TheScratch() {
    if (!g_pScratch) {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string name =
            std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/tobrin-fuzz-folder-XXXXXX";
        Require(mkdtemp(name.data()) != nullptr, "cannot make the scratch folder");
        g_pScratch = new Scratch{name, name + "/desk", name + "/victim"};
        std::atexit(RemoveScratch);
        fs::create_directory(g_pScratch->victim);
        FILE* pFile = std::fopen((g_pScratch->victim + "/keep").c_str(), "wb");
        Require(pFile != nullptr, "cannot make the victim's file");
        std::fputs("years of work", pFile);
        std::fclose(pFile);
    }
    return *g_pScratch;
}

// The names an entry of the clipboard folder can have (the header's high
// five bits below 16), and the letters of the odd names made from the input.
const char* const kClipNames[] = {
    "CF_TEXT",     "CF_UNICODETEXT", "CF_UNICODETEXT", "HTML Format", "CF_BITMAP",
    "CF_OEMTEXT",  "CF_LOCALE",      "CF_DIB",         ".hidden",     ".lock",
    "CF_TEXT ",    "cf_text",        "CF_13",          "...",         "Rich Text",
    "\xE4\xB8\xAD"};
const char kOddLetters[] = {'a', 'Z', '.', ' ', '-', '\x01', '\xFF', '\\'};
// Names in the desktop folder itself.
const char* const kDeskNames[] = {
    "scroll-lock",       ".lock",   "clipboard",   ".clipboard-old-abc123",
    ".clipboard-abc123", "CF_TEXT", ".clipboard-", "other"};
const char kOldLeftover[] = ".clipboard-old-abc123";

struct Reader {
    const std::uint8_t* p;
    std::size_t cb;
    std::size_t at = 0;
    bool More() const { return at < cb; }
    unsigned Byte() { return at < cb ? p[at++] : 0; }
    std::string Bytes(std::size_t n) {
        n = std::min(n, cb - at);
        std::string s(reinterpret_cast<const char*>(p + at), n);
        at += n;
        return s;
    }
};

void WriteFile(const std::string& path, const std::string& bytes, off_t cbExtend) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
    if (fd < 0)
        return; // a name taken already by something else (a FIFO is never waited on)
    Require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "cannot write a file of the clipboard");
    if (cbExtend > 0)
        Require(ftruncate(fd, static_cast<off_t>(bytes.size()) + cbExtend) == 0,
                "cannot extend a file");
    close(fd);
}

// Makes one entry: kind 0-4 of the clipboard folder (a file, a file with a
// zero tail past its bytes, a link, a FIFO, a folder); 5 and 6 of the desktop
// folder (the same kinds, name and kind from the name bits); 7 a leftover
// folder of an interrupted run with a text in it.
void MakeEntry(Reader& in, const Scratch& s) {
    const unsigned header = in.Byte();
    const unsigned kindBits = header & 7, nameBits = header >> 3;
    std::string folder = s.desk + "/clipboard", name;
    unsigned kind = kindBits;
    if (kindBits <= 4) {
        if (nameBits < 16) {
            name = kClipNames[nameBits];
        } else {
            const unsigned letters = in.Byte();
            for (unsigned i = 0; i <= ((nameBits >> 2) & 3); ++i)
                name += kOddLetters[(letters >> (2 * i)) & 7];
            if (nameBits & 1)
                name = "." + name;
        }
        mkdir(folder.c_str(), 0700);
    } else if (kindBits <= 6) {
        folder = s.desk;
        name = kDeskNames[nameBits & 7];
        kind = ((nameBits >> 3) + (kindBits - 5) * 4) % 5;
    } else {
        folder = s.desk + "/" + (nameBits & 1 ? kOldLeftover : ".clipboard-abc123");
        mkdir(folder.c_str(), 0700);
        name = nameBits & 2 ? "CF_UNICODETEXT" : "CF_TEXT";
        kind = 0;
    }
    const unsigned size = in.Byte() | (in.Byte() << 8);
    // Nothing is made through a link an earlier entry left in the way.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const std::string path = folder + "/" + name;
    switch (kind) {
    case 0:
        WriteFile(path, in.Bytes(size), 0);
        break;
    case 1:
        // Odd sizes past what the input holds: the bytes, then zeros.
        WriteFile(path, in.Bytes(size & 0xFF), static_cast<off_t>(size >> 8) * 97);
        break;
    case 2: {
        // A link to the victim's file or folder, to nothing, or to another
        // format of the same folder.
        const std::string targets[] = {s.victim + "/keep", s.victim, s.root + "/nothing",
                                       "CF_TEXT"};
        if (symlink(targets[size & 3].c_str(), path.c_str()) != 0) {
            // The name is taken.
        }
        break;
    }
    case 3:
        mkfifo(path.c_str(), 0600);
        break;
    default:
        if (mkdir(path.c_str(), 0700) == 0)
            WriteFile(path + "/CF_TEXT", in.Bytes(size & 0xF), 0);
        break;
    }
}

// Everything under a folder, links as their targets, folders as "/", each
// with its permissions: what must not change when the clipboard does not.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return entries;
    entries[""] = std::to_string(st.st_mode);
    if (!S_ISDIR(st.st_mode))
        return entries;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        std::string value;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        value = std::to_string(st.st_mode) + ":";
        if (S_ISLNK(st.st_mode)) {
            value += fs::read_symlink(it->path(), ec).string();
        } else if (S_ISREG(st.st_mode)) {
            FILE* pFile = std::fopen(path.c_str(), "rb");
            Require(pFile != nullptr, "cannot read " + path);
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pFile)) > 0;)
                value.append(buf, n);
            std::fclose(pFile);
        }
        entries[path.substr(folder.size())] = value;
    }
    return entries;
}

// The formats of a clipboard folder as the desktop documents them: its
// regular files whose names do not start with a dot, with their bytes.
std::map<std::string, std::string> Formats(const std::string& clip) {
    std::map<std::string, std::string> formats;
    struct stat st;
    if (lstat(clip.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return formats;
    for (const auto& entry : Snapshot(clip)) {
        const std::string& name = entry.first;
        if (name.size() > 1 && name.find('/', 1) == std::string::npos && name[1] != '.' &&
            lstat((clip + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            formats[name.substr(1)] = entry.second.substr(entry.second.find(':') + 1);
    }
    return formats;
}

// The block the clipboard gives for a file: a text with its terminator (a
// UTF-16 one without its odd last byte), anything else as it is.
std::string BlockForFile(const std::string& name, std::string bytes) {
    if (name == "CF_TEXT")
        return bytes + '\0';
    if (name == "CF_UNICODETEXT") {
        bytes.resize(bytes.size() & ~std::size_t{1});
        return bytes + std::string(2, '\0');
    }
    return bytes;
}

// The file the clipboard writes for a block: a text up to its terminator.
std::string FileForBlock(UINT uFormat, const std::string& block) {
    if (uFormat == CF_TEXT)
        return block.substr(0, block.find('\0'));
    if (uFormat == CF_UNICODETEXT) {
        std::size_t n = 0;
        while (n + 1 < block.size() && (block[n] || block[n + 1]))
            n += 2;
        return block.substr(0, n);
    }
    return block;
}

std::string BlockBytes(Win32Emulation& win, HGLOBAL hMem) {
    const char* p = static_cast<const char*>(win.GlobalLock(hMem));
    std::string bytes(p ? p : "", p ? win.GlobalSize(hMem) : 0);
    win.GlobalUnlock(hMem);
    return bytes;
}

std::u16string Text(LPCWSTR psz) {
    std::u16string text;
    for (; psz && *psz; ++psz)
        text += static_cast<char16_t>(*psz);
    return text;
}

// A box as one line: its caption, text and type.
std::u16string BoxLine(const std::u16string& caption, const std::u16string& text, UINT uType) {
    return caption + u"|" + text + u"|" + static_cast<char16_t>(u'0' + uType);
}

// The folder desktop with its boxes and debug lines kept for comparison.
class RecordingFolder : public tobrin::FolderDesktop {
  public:
    using FolderDesktop::FolderDesktop;
    int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override {
        boxes.push_back(BoxLine(Text(lpCaption), Text(lpText), uType));
        return IDOK;
    }
    void WriteDebugLine(LPCWSTR lpOutputString) override {
        debugLines.push_back(Text(lpOutputString));
    }
    std::vector<std::u16string> boxes;
    std::vector<std::u16string> debugLines;
};

// Whether nobody holds the desktop's lock.
bool LockIsFree(const std::string& desk) {
    int fd = open((desk + "/.lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // none, or not a file that can be locked
    struct stat st;
    bool bFree = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return bFree;
}

bool HasLeftovers(const std::string& desk) {
    for (const auto& entry : fs::directory_iterator(desk)) {
        if (entry.path().filename().string().rfind(".clipboard-", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cb) {
    if (cb == 0)
        return 0;
    const Scratch& s = TheScratch();
    const std::map<std::string, std::string> victim = Snapshot(s.victim);
    std::error_code ec;
    fs::remove_all(s.desk, ec);
    Require(mkdir(s.desk.c_str(), 0700) == 0, "cannot make the desktop folder");

    Reader in{pData, cb};
    const unsigned select = in.Byte();
    EnterSettingsFolder(select & 3);
    static const char* const apszScrollLock[] = {nullptr, "held\n", "toggled", " held\ttoggled"};
    if (const char* pszWords = apszScrollLock[(select >> 2) & 3])
        WriteFile(s.desk + "/scroll-lock", pszWords, 0);
    for (int i = 0; i < 24 && in.More(); ++i)
        MakeEntry(in, s);
    const std::string clip = s.desk + "/clipboard";
    struct stat st;
    if ((select & 0x30) && lstat(clip.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        chmod(clip.c_str(), (select & 0x20) ? 0500 : 0750);

    const std::map<std::string, std::string> deskBefore = Snapshot(s.desk);
    // The clipboard a run finds: the folder in place, or the one an
    // interrupted swap left aside.
    const bool bClipThere = lstat(clip.c_str(), &st) == 0;
    const std::string found =
        !bClipThere && lstat((s.desk + "/" + kOldLeftover).c_str(), &st) == 0 && S_ISDIR(st.st_mode)
            ? s.desk + "/" + kOldLeftover
            : clip;
    const std::map<std::string, std::string> files = Formats(found);
    const unsigned clipMode = lstat(found.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0700;

    RecordingFolder folder(s.desk);
    if (!folder.Usable()) {
        Require(Snapshot(s.desk) == deskBefore, "an unusable desktop folder was changed");
        Require(Snapshot(s.victim) == victim, "the victim's folder was changed");
        return 0;
    }
    Win32Emulation win(folder);
    Win32Emulation* pPrevious = tobrin::SetCurrentWin32(&win);

    // Listed, opened and read: the formats its files give, the blocks as
    // documented, and nothing written.
    UINT aTexts[2] = {CF_UNICODETEXT, CF_TEXT};
    const int want = files.empty()                   ? 0
                     : files.count("CF_UNICODETEXT") ? CF_UNICODETEXT
                     : files.count("CF_TEXT")        ? CF_TEXT
                                                     : -1;
    Require(GetPriorityClipboardFormat(aTexts, 2) == want, "listed the wrong text format");
    Require(!HasLeftovers(s.desk), "leftovers stay after the listing");
    Require(OpenClipboard(NULL) == TRUE, "cannot open the clipboard");
    std::map<UINT, std::string> blocks;
    for (const auto& file : files) {
        const UINT uFormat = tobrin::FolderFormatForName(file.first);
        HANDLE hMem = GetClipboardData(uFormat);
        Require(hMem != NULL, "no block for " + file.first);
        blocks[uFormat] = BlockBytes(win, hMem);
        Require(blocks[uFormat] == BlockForFile(file.first, file.second),
                "the block of " + file.first + " is not its file's bytes");
    }
    Require(files.count("CF_BITMAP") || GetClipboardData(CF_BITMAP) == NULL,
            "a block for a format with no file");
    Require(CloseClipboard() == TRUE, "cannot close a clipboard that was only read");
    const std::map<std::string, std::string> clipBefore = Snapshot(clip);
    Require(Formats(clip) == files, "reading changed the clipboard");
    const SHORT scrollLock = folder.KeyState(VK_SCROLL);

    // Converted, as the program does.
    ConvertClipboard(NULL, NULL, NULL, 0);
    Require(!win.IsOpen(), "the clipboard stays open");
    Require(win.LiveGlobalBlocks() == 0, "blocks are left allocated");
    Require(LockIsFree(s.desk), "the lock is still held");
    Require(!HasLeftovers(s.desk), "leftovers stay after the conversion");
    Require(Snapshot(s.victim) == victim, "the victim's folder was changed");
    tobrin::SetCurrentWin32(pPrevious);

    // The same clipboard on the in-memory desktop.
    std::vector<std::u16string> boxes, debugLines;
    std::map<UINT, std::string> result;
    bool bWritten = false;
    {
        tobrin::FakeDesktop fake;
        fake.SetScrollLock((scrollLock & KEY_STATE_DOWN) != 0,
                           (scrollLock & KEY_STATE_TOGGLED) != 0);
        for (const auto& block : blocks)
            fake.PutFormat(block.first, block.second.data(), block.second.size());
        ConvertClipboard(NULL, NULL, NULL, 0);
        for (const tobrin::FakeBox& box : fake.Boxes())
            boxes.push_back(BoxLine(box.caption, box.text, box.type));
        debugLines = fake.DebugLines();
        for (UINT uFormat : fake.Formats())
            result[uFormat] = fake.FormatBytes(uFormat);
        bWritten = !fake.PlacedOrder().empty();
        Require(fake.LiveGlobalBlocks() == 0, "the in-memory desktop leaks blocks");
    }
    Require(folder.boxes == boxes, "the boxes differ from the in-memory desktop's");
    Require(folder.debugLines == debugLines, "the debug lines differ from the in-memory desktop's");
    if (!bWritten) {
        Require(Snapshot(clip) == clipBefore, "a clipboard left as it was has changed");
    } else {
        std::map<std::string, std::string> want;
        for (const auto& block : result)
            want[tobrin::FolderNameForFormat(block.first)] =
                FileForBlock(block.first, block.second);
        Require(Formats(clip) == want, "the clipboard is not the whole result");
        Require(Snapshot(clip).size() == want.size() + 1,
                "the new clipboard has more than its formats");
        Require(lstat(clip.c_str(), &st) == 0 && (st.st_mode & 07777) == clipMode,
                "the clipboard folder lost its permissions");
    }
    return 0;
}
