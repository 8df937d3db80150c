// The program's three shortcuts in the user's Linux desktop.

#include "desktops/key_bindings.h"

#include "platform/settings_file.h"
#include "system/files.h"
#include "system/spawn.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

namespace {

struct Shortcut {
    // The name of its GNOME path and of its entry in kglobalshortcutsrc
    // ("_launch", the desktop entry's own; else its action's name).
    const char* pszGnomeId;
    const char* pszKdeEntry;
    const char* pszArgument; // what tobrin is given ("" for nothing)
    const char* pszTitle;    // how the desktop's lists name it (no comma: Plasma 5 splits there)
    char chKey;              // the letter, lower case
    bool bShift;             // Shift besides Ctrl and Alt
};

// The same keys as the Windows installer's shortcuts. The actions' names are
// those of packaging/linux/tobrin.desktop.
const Shortcut kShortcuts[] = {
    {"tobrin", "_launch", "", "tobrin", 'h', false},
    {"tobrin-non-ascii", "refs-non-ascii", "--refs=non-ascii",
     "tobrin: references for non-ASCII characters", 'h', true},
    {"tobrin-unrepresentable", "refs-unrepresentable", "--refs=unrepresentable",
     "tobrin: references for unrepresentable characters", 'u', true},
};

enum class Desktop { Unknown, Gnome, Kde, Xfce, Sway, I3, Hyprland };

// How long a settings tool (gsettings) may take.
const int kToolTimeoutMs = 10000;

const char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
const char kCustomSchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char kCustomFolder[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// The pieces of text between the separators (a list of PATH's kind; the lines
// of a text, each without its line end). An empty text has none, and a
// separator at its end begins none.
std::vector<std::string> Split(const std::string& text, char chSeparator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(chSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool EqualsNoCase(const std::string& a, const char* pszB) {
    size_t cch = std::strlen(pszB);
    return a.size() == cch && strncasecmp(a.c_str(), pszB, cch) == 0;
}

bool StartsNoCase(const std::string& a, const char* pszPrefix) {
    return strncasecmp(a.c_str(), pszPrefix, std::strlen(pszPrefix)) == 0;
}

// The desktop one name of XDG_CURRENT_DESKTOP's list stands for.
Desktop DesktopOfName(const std::string& name) {
    if (EqualsNoCase(name, "GNOME") || StartsNoCase(name, "GNOME-"))
        return Desktop::Gnome;
    if (EqualsNoCase(name, "KDE"))
        return Desktop::Kde;
    if (EqualsNoCase(name, "XFCE"))
        return Desktop::Xfce;
    if (EqualsNoCase(name, "sway"))
        return Desktop::Sway;
    if (EqualsNoCase(name, "i3"))
        return Desktop::I3;
    if (EqualsNoCase(name, "Hyprland"))
        return Desktop::Hyprland;
    return Desktop::Unknown;
}

// The desktop a session name stands for (XDG_SESSION_DESKTOP, DESKTOP_SESSION:
// "gnome-xorg", "plasmawayland", "xfce", ...; display managers may give the
// path of the session file).
Desktop DesktopOfSession(const char* pszSession) {
    std::string name = pszSession ? pszSession : "";
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty())
        return Desktop::Unknown;
    if (StartsNoCase(name, "gnome"))
        return Desktop::Gnome;
    if (StartsNoCase(name, "plasma") || StartsNoCase(name, "kde"))
        return Desktop::Kde;
    if (StartsNoCase(name, "xfce"))
        return Desktop::Xfce;
    if (StartsNoCase(name, "sway"))
        return Desktop::Sway;
    if (EqualsNoCase(name, "i3") || StartsNoCase(name, "i3-"))
        return Desktop::I3;
    if (StartsNoCase(name, "hyprland"))
        return Desktop::Hyprland;
    return Desktop::Unknown;
}

bool IsSet(const char* pszVariable) {
    const char* pszValue = std::getenv(pszVariable);
    return pszValue && *pszValue;
}

Desktop SessionDesktop() {
    const char* pszCurrent = std::getenv("XDG_CURRENT_DESKTOP");
    for (const std::string& name : Split(pszCurrent ? pszCurrent : "", ':')) {
        Desktop desktop = DesktopOfName(name);
        if (desktop != Desktop::Unknown)
            return desktop;
    }
    for (const char* pszVariable : {"XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
        Desktop desktop = DesktopOfSession(std::getenv(pszVariable));
        if (desktop != Desktop::Unknown)
            return desktop;
    }
    // The compositors' own sockets; sway sets I3SOCK too, for i3's tools.
    if (IsSet("SWAYSOCK"))
        return Desktop::Sway;
    if (IsSet("HYPRLAND_INSTANCE_SIGNATURE"))
        return Desktop::Hyprland;
    if (IsSet("I3SOCK"))
        return Desktop::I3;
    return Desktop::Unknown;
}

// The key as people write it: "Ctrl+Alt+Shift+H".
std::string KeyName(const Shortcut& s) {
    std::string name = s.bShift ? "Ctrl+Alt+Shift+" : "Ctrl+Alt+";
    name += static_cast<char>(s.chKey - 'a' + 'A');
    return name;
}

// A word for sh: as it is when nothing in it is special, else in single
// quotes.
std::string ShellWord(const std::string& word) {
    bool bPlain = !word.empty();
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-=:,@%", c)))
            bPlain = false;
    if (bPlain)
        return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The command line of a shortcut: program (a shell word already) and its
// argument.
std::string CommandOf(const std::string& program, const Shortcut& s) {
    return *s.pszArgument ? program + " " + s.pszArgument : program;
}

// The path of this program, from /proc/self/exe; empty when it cannot be
// read.
std::string OwnPath() {
    char szPath[4096];
    ssize_t cch = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (cch <= 0)
        return std::string();
    szPath[cch] = '\0';
    return szPath;
}

// How printed lines name the program: "tobrin" when that is what PATH finds
// (the same file), else its absolute path.
std::string PrintedProgram(const std::string& ownPath) {
    struct stat own;
    if (stat(ownPath.c_str(), &own) == 0) {
        const char* pszPath = std::getenv("PATH");
        for (const std::string& folder : Split(pszPath ? pszPath : "", ':')) {
            struct stat found;
            // The first tobrin on PATH is the one a bare name runs.
            if (!folder.empty() && folder[0] == '/' &&
                stat((folder + "/tobrin").c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
                access((folder + "/tobrin").c_str(), X_OK) == 0)
                return found.st_dev == own.st_dev && found.st_ino == own.st_ino
                           ? "tobrin"
                           : ShellWord(ownPath);
        }
    }
    return ShellWord(ownPath);
}

// Runs a settings tool to its end: its standard output in *pOutput, the
// first line of its standard error in *pError. Its exit status, -1 when it
// ran too long, -2 when it could not be started.
int RunTool(const std::string& program, const std::vector<std::string>& args, std::string* pOutput,
            std::string* pError) {
    pOutput->clear();
    pError->clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
    SpawnOptions options;
    options.bPipeOut = true;
    options.errFd = errors ? fileno(errors.get()) : -1;
    ChildProgram child;
    if (!SpawnChild(program, args, options, &child)) {
        *pError = errno == ENOENT ? "not installed" : std::strerror(errno);
        return -2;
    }
    if (!ExchangeWithChild(&child, std::string(), pOutput, false, kToolTimeoutMs)) {
        KillChild(&child);
        *pError = "did not answer in time";
        return -1;
    }
    int status = WaitChild(&child, kToolTimeoutMs);
    if (errors) {
        std::rewind(errors.get());
        char szLine[512];
        if (std::fgets(szLine, sizeof szLine, errors.get())) {
            *pError = szLine;
            while (!pError->empty() && (pError->back() == '\n' || pError->back() == '\r'))
                pError->pop_back();
        }
    }
    if (status != 0 && pError->empty())
        *pError = "exit status " + std::to_string(status);
    return status;
}

// ---------------------------------------------------------------------------
// GNOME

// A string as GVariant text: in single quotes, with \ and ' escaped.
std::string VariantString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Reads a GVariant array of strings as gsettings prints it ("@as []",
// "['/a/', '/b/']"). False when the text is anything else.
bool ParseStringArray(const std::string& text, std::vector<std::string>* pItems) {
    pItems->clear();
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    skipSpace();
    if (text.compare(i, 4, "@as ") == 0)
        i += 4;
    skipSpace();
    if (i >= text.size() || text[i] != '[')
        return false;
    ++i;
    skipSpace();
    if (i < text.size() && text[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skipSpace();
            if (i >= text.size() || (text[i] != '\'' && text[i] != '"'))
                return false;
            char quote = text[i++];
            std::string item;
            while (i < text.size() && text[i] != quote) {
                // The escapes of a path (\\, \', \"); anything else (\n,
                // \u...) is no path of a shortcut.
                if (text[i] == '\\') {
                    if (i + 1 >= text.size() || !std::strchr("\\'\"", text[i + 1]))
                        return false;
                    ++i;
                }
                item += text[i++];
            }
            if (i >= text.size())
                return false;
            ++i;
            pItems->push_back(item);
            skipSpace();
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == ']') {
                ++i;
                break;
            }
            return false;
        }
    }
    skipSpace();
    return i == text.size();
}

std::string VariantStringArray(const std::vector<std::string>& items) {
    if (items.empty())
        return "@as []";
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + VariantString(items[i]);
    return out + "]";
}

// The key as GNOME's settings write it: "<Control><Alt><Shift>h".
std::string GnomeKey(const Shortcut& s) {
    std::string key = s.bShift ? "<Control><Alt><Shift>" : "<Control><Alt>";
    return key + s.chKey;
}

// The settings path of one of our custom shortcuts.
std::string GnomePath(const Shortcut& s) {
    return std::string(kCustomFolder) + s.pszGnomeId + "/";
}

// Runs gsettings with args; says on pErr what failed (what, and gsettings'
// words), returning false.
bool Gsettings(const std::vector<std::string>& args, const char* pszWhat, std::string* pOutput,
               std::FILE* pErr) {
    std::string error;
    if (RunTool("gsettings", args, pOutput, &error) == 0)
        return true;
    std::fprintf(pErr, "tobrin: GNOME: cannot %s (gsettings: %s)\n", pszWhat, error.c_str());
    return false;
}

int BindGnome(bool bUnbind, const std::string& ownPath, std::FILE* pOut, std::FILE* pErr) {
    std::string output;
    std::vector<std::string> list;
    if (!Gsettings({"get", kMediaKeys, "custom-keybindings"}, "read the custom shortcuts", &output,
                   pErr))
        return 1;
    if (!ParseStringArray(output, &list)) {
        std::fprintf(pErr,
                     "tobrin: GNOME: cannot read the custom shortcuts (gsettings printed %s)\n",
                     output.c_str());
        return 1;
    }
    int nStatus = 0;
    std::vector<std::string> newList;
    if (bUnbind) {
        // Everything but our own paths stays, in its order.
        for (const std::string& path : list) {
            bool bOurs = false;
            for (const Shortcut& s : kShortcuts)
                bOurs = bOurs || path == GnomePath(s);
            if (!bOurs)
                newList.push_back(path);
        }
        if (newList != list &&
            !Gsettings({"set", kMediaKeys, "custom-keybindings", VariantStringArray(newList)},
                       "change the list of custom shortcuts", &output, pErr))
            return 1;
        for (const Shortcut& s : kShortcuts) {
            std::string path = GnomePath(s);
            bool bListed = std::find(list.begin(), list.end(), path) != list.end();
            bool bReset = true;
            for (const char* pszKey : {"name", "command", "binding"})
                bReset = Gsettings({"reset", std::string(kCustomSchema) + ":" + path, pszKey},
                                   "clear a shortcut of tobrin's", &output, pErr) &&
                         bReset;
            if (!bReset)
                nStatus = 1;
            std::fprintf(pOut,
                         bListed ? "GNOME: %s no longer runs %s\n"
                                 : "GNOME: %s was not bound by tobrin --bind-keys (%s)\n",
                         KeyName(s).c_str(), CommandOf("tobrin", s).c_str());
        }
        return nStatus;
    }
    // The settings of each path first, so that a listed path always has
    // them; then the paths missing from the list, after the user's.
    newList = list;
    const std::string program = ShellWord(ownPath);
    std::vector<bool> abListed;
    for (const Shortcut& s : kShortcuts) {
        std::string path = GnomePath(s);
        std::string where = std::string(kCustomSchema) + ":" + path;
        abListed.push_back(std::find(list.begin(), list.end(), path) != list.end());
        if (!Gsettings({"set", where, "name", VariantString(s.pszTitle)}, "name a shortcut",
                       &output, pErr) ||
            !Gsettings({"set", where, "command", VariantString(CommandOf(program, s))},
                       "set a shortcut's command", &output, pErr) ||
            !Gsettings({"set", where, "binding", VariantString(GnomeKey(s))},
                       "set a shortcut's key", &output, pErr))
            return 1;
        if (!abListed.back())
            newList.push_back(path);
    }
    if (newList != list &&
        !Gsettings({"set", kMediaKeys, "custom-keybindings", VariantStringArray(newList)},
                   "add to the list of custom shortcuts", &output, pErr))
        return 1;
    for (size_t i = 0; i < std::size(kShortcuts); ++i)
        std::fprintf(pOut, "GNOME: %s runs %s%s\n", KeyName(kShortcuts[i]).c_str(),
                     CommandOf(program, kShortcuts[i]).c_str(),
                     abListed[i] ? " (already bound)" : "");
    return nStatus;
}

// ---------------------------------------------------------------------------
// KDE Plasma

// Whether the desktop entry tobrin.desktop lies where Plasma looks for one
// (the applications folder of $XDG_DATA_HOME or of a folder of
// $XDG_DATA_DIRS): its shortcuts are the desktop entry's.
bool HasDesktopEntry() {
    std::vector<std::string> folders = {XdgBaseFolder("XDG_DATA_HOME", ".local/share")};
    const char* pszDirs = std::getenv("XDG_DATA_DIRS");
    for (const std::string& folder :
         Split(pszDirs && *pszDirs ? pszDirs : "/usr/local/share:/usr/share", ':'))
        folders.push_back(folder);
    for (const std::string& folder : folders) {
        struct stat st;
        if (!folder.empty() && folder[0] == '/' &&
            stat((folder + "/applications/tobrin.desktop").c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// The key of an entry line "key=value" (spaces around it trimmed); empty for
// a group header, a comment or a blank line.
std::string EntryKey(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '[' || line[0] == '#')
        return std::string();
    size_t start = line.find_first_not_of(" \t");
    size_t end = line.find_last_not_of(" \t", eq - 1);
    return start >= eq || end == std::string::npos ? std::string()
                                                   : line.substr(start, end - start + 1);
}

bool IsHeader(const std::string& line) {
    return !line.empty() && line[0] == '[';
}

// Reads the whole file at path into *pText (empty when there is none):
// false, with errno, when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* pText) {
    pText->clear();
    std::FILE* pFile = OpenRegularFileForReading(path.c_str());
    if (!pFile) {
        struct stat st;
        return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pFile)) > 0)
        pText->append(buf, n);
    bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    return bRead;
}

// Replaces the file name in folder with text, in one step (a new file
// renamed over it), keeping its permissions. False, with errno, on failure.
bool ReplaceFile(const std::string& folder, const char* pszName, const std::string& text) {
    if (!MakeFolders(folder))
        return false;
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return false;
    std::string temp = std::string(pszName) + ".tobrin-" + std::to_string(getpid());
    unlinkat(dir.Get(), temp.c_str(), 0);
    if (!WriteFileAt(dir.Get(), temp.c_str(), text.data(), text.size()))
        return false;
    struct stat st;
    const bool bKeepMode =
        fstatat(dir.Get(), pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if ((bKeepMode && fchmodat(dir.Get(), temp.c_str(), st.st_mode & 0777, 0) != 0) ||
        renameat(dir.Get(), temp.c_str(), dir.Get(), pszName) != 0) {
        int error = errno;
        unlinkat(dir.Get(), temp.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

int BindKde(bool bUnbind, std::FILE* pOut, std::FILE* pErr) {
    // Plasma 6 keeps a desktop entry's shortcuts under [services] and reads
    // one key list an entry; Plasma 5 reads a top-level group whose entries
    // are "keys,default keys,name", and would take a [services] group for a
    // component of its own. A running Plasma keeps what is written here: it
    // writes back only the groups of the components it has loaded, merged
    // into the file, and reads the rest as it next starts.
    const char* pszVersion = std::getenv("KDE_SESSION_VERSION");
    const bool bPlasma5 = pszVersion && std::strcmp(pszVersion, "5") == 0;
    const std::string header = bPlasma5 ? "[tobrin.desktop]" : "[services][tobrin.desktop]";
    const std::string folder = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (folder.empty()) {
        std::fputs("tobrin: KDE Plasma: no home folder to find kglobalshortcutsrc in\n", pErr);
        return 1;
    }
    const std::string path = folder + "/kglobalshortcutsrc";
    if (!bUnbind && !HasDesktopEntry()) {
        std::fputs("tobrin: KDE Plasma: tobrin.desktop is in no applications folder "
                   "($XDG_DATA_HOME/applications, $XDG_DATA_DIRS): Plasma's shortcuts start "
                   "desktop entries; install tobrin's first\n",
                   pErr);
        return 1;
    }
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        std::fprintf(pErr, "tobrin: KDE Plasma: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::vector<std::string> lines = Split(text, '\n');
    size_t first = lines.size(); // the group's header
    for (size_t i = 0; i < lines.size() && first == lines.size(); ++i)
        if (lines[i] == header)
            first = i;
    // The lines of the group: from its header to the next one.
    auto groupEnd = [&] {
        size_t end = first + 1;
        while (end < lines.size() && !IsHeader(lines[end]))
            ++end;
        return end;
    };
    auto findEntry = [&](const std::string& key) {
        if (first == lines.size())
            return lines.size();
        for (size_t i = first + 1, end = groupEnd(); i < end; ++i)
            if (EntryKey(lines[i]) == key)
                return i;
        return lines.size();
    };
    std::vector<std::string> reports;
    if (bUnbind) {
        for (const Shortcut& s : kShortcuts) {
            size_t at = findEntry(s.pszKdeEntry);
            bool bFound = at != lines.size();
            if (bFound)
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            reports.push_back(
                "KDE Plasma: " + KeyName(s) +
                (bFound ? " no longer runs " + CommandOf("tobrin", s)
                        : " was not bound by tobrin --bind-keys (" + CommandOf("tobrin", s) + ")"));
        }
        if (bPlasma5 && first != lines.size()) {
            size_t at = findEntry("_k_friendly_name");
            if (at != lines.size())
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // A group left with no entries goes, with the blank lines after it.
        if (first != lines.size()) {
            size_t end = groupEnd();
            bool bEmpty = true;
            for (size_t i = first + 1; i < end; ++i)
                bEmpty = bEmpty && lines[i].find_first_not_of(" \t\r") == std::string::npos;
            // At the end of the file, so go the blank lines before it, which
            // binding put there to part it from the group above.
            if (bEmpty && end == lines.size())
                while (first > 0 && lines[first - 1].empty())
                    --first;
            if (bEmpty)
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                            lines.begin() + static_cast<std::ptrdiff_t>(end));
        }
    } else {
        if (first == lines.size()) {
            if (!lines.empty() && !lines.back().empty())
                lines.push_back(std::string());
            first = lines.size();
            lines.push_back(header);
        }
        std::vector<std::pair<std::string, std::string>> entries;
        if (bPlasma5)
            entries.push_back({"_k_friendly_name", "tobrin"});
        for (const Shortcut& s : kShortcuts)
            entries.push_back(
                {s.pszKdeEntry, bPlasma5 ? KeyName(s) + ",none," + s.pszTitle : KeyName(s)});
        for (const auto& [key, value] : entries) {
            std::string line = key + "=" + value;
            size_t at = findEntry(key);
            bool bAlready = at != lines.size() && lines[at] == line;
            if (at != lines.size()) {
                lines[at] = line;
            } else {
                // After the group's last entry, before the blank lines that
                // part it from the next group.
                size_t end = groupEnd();
                while (end > first + 1 && lines[end - 1].empty())
                    --end;
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), line);
            }
            for (const Shortcut& s : kShortcuts)
                if (key == s.pszKdeEntry)
                    reports.push_back("KDE Plasma: " + KeyName(s) + " runs " +
                                      CommandOf("tobrin", s) +
                                      (bAlready ? " (already bound)" : ""));
        }
    }
    std::string newText;
    for (const std::string& line : lines)
        newText += line + "\n";
    if (newText != text && !ReplaceFile(folder, "kglobalshortcutsrc", newText)) {
        std::fprintf(pErr, "tobrin: KDE Plasma: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    for (const std::string& report : reports)
        std::fprintf(pOut, "%s\n", report.c_str());
    if (newText != text)
        std::fprintf(pOut, "KDE Plasma %s reads %s as it starts: log out and back in\n",
                     bPlasma5 ? "5" : "6", path.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// The desktops that are told by hand

// The key of a config line of sway (Alt) or i3 (which names Alt Mod1).
std::string BindsymKey(const Shortcut& s, const char* pszAlt) {
    std::string key = std::string("Ctrl+") + pszAlt + (s.bShift ? "+Shift+" : "+");
    return key + s.chKey;
}

void PrintLines(Desktop desktop, bool bUnbind, const std::string& program, std::FILE* pOut) {
    const char* pszVerb = bUnbind ? "remove these lines from" : "add these lines to";
    switch (desktop) {
    case Desktop::Sway:
    case Desktop::I3: {
        bool bSway = desktop == Desktop::Sway;
        std::fprintf(pOut, "%s: %s ~/.config/%s/config, then reload %s:\n", bSway ? "sway" : "i3",
                     pszVerb, bSway ? "sway" : "i3", bSway ? "sway" : "i3");
        for (const Shortcut& s : kShortcuts)
            std::fprintf(pOut, "bindsym %s exec %s\n",
                         BindsymKey(s, bSway ? "Alt" : "Mod1").c_str(),
                         CommandOf(program, s).c_str());
        break;
    }
    case Desktop::Hyprland:
        std::fprintf(pOut, "Hyprland: %s ~/.config/hypr/hyprland.conf:\n", pszVerb);
        for (const Shortcut& s : kShortcuts)
            std::fprintf(pOut, "bind = %s, %c, exec, %s\n",
                         s.bShift ? "CTRL ALT SHIFT" : "CTRL ALT", s.chKey - 'a' + 'A',
                         CommandOf(program, s).c_str());
        break;
    case Desktop::Xfce:
        std::fprintf(pOut, "Xfce: run these commands:\n");
        for (const Shortcut& s : kShortcuts) {
            std::string property = std::string("/commands/custom/<Primary><Alt>") +
                                   (s.bShift ? "<Shift>" : "") + s.chKey;
            if (bUnbind)
                std::fprintf(pOut, "xfconf-query -c xfce4-keyboard-shortcuts -p %s -r\n",
                             ShellWord(property).c_str());
            else
                std::fprintf(pOut,
                             "xfconf-query -c xfce4-keyboard-shortcuts -p %s -n -t string -s %s\n",
                             ShellWord(property).c_str(), ShellWord(CommandOf(program, s)).c_str());
        }
        break;
    default:
        break;
    }
}

} // namespace

int BindKeys(bool bUnbind, std::FILE* pOut, std::FILE* pErr) {
    const std::string ownPath = OwnPath();
    if (ownPath.empty()) {
        std::fprintf(pErr, "tobrin: cannot find the program's own path (/proc/self/exe: %s)\n",
                     std::strerror(errno));
        return 1;
    }
    Desktop desktop = SessionDesktop();
    int nStatus = 0;
    if (desktop == Desktop::Gnome) {
        nStatus = BindGnome(bUnbind, ownPath, pOut, pErr);
    } else if (desktop == Desktop::Kde) {
        nStatus = BindKde(bUnbind, pOut, pErr);
    } else {
        std::string program = PrintedProgram(ownPath);
        if (desktop == Desktop::Unknown) {
            const char* pszCurrent = std::getenv("XDG_CURRENT_DESKTOP");
            if (pszCurrent && !*pszCurrent)
                pszCurrent = nullptr;
            std::fprintf(pOut,
                         "tobrin cannot tell which desktop runs (XDG_CURRENT_DESKTOP is %s%s%s); "
                         "in GNOME or KDE Plasma run tobrin %s there; elsewhere:\n",
                         pszCurrent ? "'" : "", pszCurrent ? pszCurrent : "unset",
                         pszCurrent ? "'" : "", bUnbind ? "--unbind-keys" : "--bind-keys");
            for (Desktop each : {Desktop::Sway, Desktop::I3, Desktop::Hyprland, Desktop::Xfce})
                PrintLines(each, bUnbind, program, pOut);
        } else {
            PrintLines(desktop, bUnbind, program, pOut);
        }
        std::fputs("Nothing was changed.\n", pOut);
    }
    if (std::fflush(pOut) != 0 || std::ferror(pOut)) {
        std::fputs("tobrin: cannot write to standard output\n", pErr);
        nStatus = 1;
    }
    return nStatus;
}

} // namespace tobrin
