// tobrin --bind-keys and --unbind-keys, run as the user runs them, against
// GNOME's settings (gsettings over the schema package), a scratch
// kglobalshortcutsrc, and the desktops it prints lines for.

#include "process_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tobrin_test::ReadFileBytes;
using tobrin_test::RunProcess;
using tobrin_test::ScopedTempCwd;
using tobrin_test::WriteFileBytes;

// The variables a session sets that name its desktop, all cleared first so
// that the desktop the tests run in does not leak into them.
const std::vector<std::string> kSessionVariables = {"XDG_CURRENT_DESKTOP",
                                                    "XDG_SESSION_DESKTOP",
                                                    "DESKTOP_SESSION",
                                                    "SWAYSOCK",
                                                    "I3SOCK",
                                                    "HYPRLAND_INSTANCE_SIGNATURE",
                                                    "KDE_SESSION_VERSION",
                                                    "GSETTINGS_BACKEND",
                                                    "DBUS_SESSION_BUS_ADDRESS"};

// The environment of a run: no desktop named, the user's folders in folder,
// then changes.
std::vector<std::string> Environment(const std::string& folder,
                                     const std::vector<std::string>& changes) {
    // A bare name in this list stands for a variable to be unset, and NAME=value for one to be
    // set. The order matters: the names to clear come first and the caller's changes last, so a
    // test can set again what was just cleared, as the GNOME fixture does with GSETTINGS_BACKEND.
    std::vector<std::string> all = kSessionVariables;
    all.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    // The KDE tests put applications/tobrin.desktop under this folder, so the program finds the
    // scratch copy there and not one in the home folder of whoever runs the tests.
    all.push_back("XDG_DATA_HOME=" + folder + "/data");
    all.insert(all.end(), changes.begin(), changes.end());
    return tobrin_test::EnvironmentWith(all);
}

// Runs the program once with a single option, in the given environment and working folder. The
// exit status, standard output and standard error come back separately, so a test can require one
// stream to be empty while it checks the text of the other.
tobrin_test::ProcessResult Tobrin(const char* pszOption, const std::vector<std::string>& env,
                                  const std::string& cwd) {
    return RunProcess({TOBRIN_EXE, pszOption}, env, cwd, "", 30000);
}

// The program's absolute path, as /proc/self/exe gives it to the program.
std::string ProgramPath() {
    // realpath resolves symbolic links and relative parts into this buffer and returns null on
    // failure, in which case the path is used as the build spelled it. The resolved form is needed
    // because the tests compare it character by character with the path the program reports about
    // itself.
    char szPath[PATH_MAX];
    return realpath(TOBRIN_EXE, szPath) ? szPath : TOBRIN_EXE;
}

// ---------------------------------------------------------------------------
// GNOME

const char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
// The custom-keybinding schema has no fixed path, so gsettings wants SCHEMA:PATH. The constant
// ends in a slash and the path itself must end in one too: a caller appends an id and "/", so the
// id tobrin gives a path ending in custom-keybindings/tobrin/.
const char kCustom[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
                       "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// GNOME's settings of a scratch folder. The keyfile backend keeps them in
// $XDG_CONFIG_HOME/glib-2.0/settings/keyfile, where the next gsettings
// process (tobrin's, then the test's) finds them; the memory backend would
// keep nothing from one process to the next, and dconf would need a session
// bus of its own.
class GnomeSettings : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each one starts from an empty settings
    // folder. m_env has to be filled before the first Gsettings call, which reads it. A skip
    // raised in SetUp also keeps the test body from running.
    void SetUp() override {
        m_env = Environment(m_folder.Path(),
                            {"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "GSETTINGS_BACKEND=keyfile"});
        // Listing the keys is a harmless probe: it writes nothing, and it gives a non-zero status
        // when the schema is not installed.
        tobrin_test::ProcessResult r = Gsettings({"list-keys", kMediaKeys});
        if (r.status != 0)
            GTEST_SKIP() << "no gsettings with GNOME's media-keys schema "
                            "(gnome-settings-daemon-common, libglib2.0-bin): "
                         << r.err;
    }

    // Each call is a process of its own, named by absolute path so that PATH plays no part. It
    // gets the same m_env that the tests pass to tobrin, which is what makes both sides read and
    // write the same keyfile.
    tobrin_test::ProcessResult Gsettings(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/gsettings"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, m_env, m_folder.Path(), "", 10000);
    }
    // What gsettings prints for a key, without the line end.
    std::string Get(const std::string& schema, const char* pszKey) {
        // gsettings prints values as GVariant text, so a string keeps its single quotes. An empty
        // string therefore reads as '' and the expected values in the tests carry the quotes as
        // well.
        std::string out = Gsettings({"get", schema, pszKey}).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The value is GVariant text too, so strings are passed with their inner quotes, such as
    // "'tobrin'". The function returns void because ASSERT_EQ can only be used in a function that
    // does.
    void Set(const std::string& schema, const char* pszKey, const std::string& value) {
        ASSERT_EQ(Gsettings({"set", schema, pszKey, value}).status, 0) << pszKey << "=" << value;
    }

    ScopedTempCwd m_folder;
    std::vector<std::string> m_env;
};

// Binds twice, then unbinds twice, over a list that already holds two shortcuts. The second run of
// each must leave the settings as the first did and only change what is reported. The user's
// custom1 also runs tobrin, so unbinding has to recognise its own entries by their ids and not by
// the command.
TEST_F(GnomeSettings, BindingAppendsOurThreeOnceAndUnbindingLeavesTheUsersOwn) {
    // Two shortcuts of the user's, one with a command of tobrin's own.
    const std::string user0 =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    const std::string user1 =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/";
    const std::string userList = "['" + user0 + "', '" + user1 + "']";
    Set(kMediaKeys, "custom-keybindings", userList);
    // Ends at the colon, unlike kCustom, because user0 and user1 already hold the whole path.
    const std::string schema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";
    Set(schema + user0, "name", "'Terminal'");
    Set(schema + user0, "command", "'gnome-terminal'");
    Set(schema + user0, "binding", "'<Control><Alt>t'");
    Set(schema + user1, "name", "'my tobrin'");
    Set(schema + user1, "command", "'tobrin'");
    Set(schema + user1, "binding", "'<Super>h'");

    const std::string exe = ProgramPath();
    // Opens with a single quote that each use below closes after the id, so that ours + "tobrin/'"
    // is one complete quoted element of the list.
    const std::string ours = "'/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    const std::string boundList = "['" + user0 + "', '" + user1 + "', " + ours + "tobrin/', " +
                                  ours + "tobrin-non-ascii/', " + ours +
                                  "tobrin-unrepresentable/']";
    // One row for each shortcut the program binds. pszBinding is the value as gsettings prints it,
    // quotes included, while pszKey is the same key as the report spells it.
    struct Ours {
        const char* pszId;
        const char* pszCommand; // after the program's path
        const char* pszBinding;
        const char* pszKey;
    };
    // The options start with a space so that they can be joined straight to the path. The first
    // row has none, and its command is the bare path.
    const Ours aOurs[] = {
        {"tobrin", "", "'<Control><Alt>h'", "Ctrl+Alt+H"},
        {"tobrin-non-ascii", " --refs=non-ascii", "'<Control><Alt><Shift>h'", "Ctrl+Alt+Shift+H"},
        {"tobrin-unrepresentable", " --refs=unrepresentable", "'<Control><Alt><Shift>u'",
         "Ctrl+Alt+Shift+U"},
    };
    // The loop value is the ending expected on each report line: nothing on the first run, "
    // (already bound)" on the second. Everything else checked in the body is the same for both
    // runs.
    for (const char* pszAlready : {"", " (already bound)"}) {
        SCOPED_TRACE(*pszAlready ? "the second time" : "the first time");
        tobrin_test::ProcessResult r = Tobrin("--bind-keys", m_env, m_folder.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string expected;
        for (const Ours& o : aOurs)
            expected += std::string("GNOME: ") + o.pszKey + " runs " + exe + o.pszCommand +
                        pszAlready + "\n";
        // The whole output is compared, so an extra line or another order fails. The first line
        // reads "GNOME: Ctrl+Alt+H runs " and the program's path, with " (already bound)" after it
        // the second time.
        EXPECT_EQ(r.out, expected);
        // The user's first, in their order, then ours, once.
        EXPECT_EQ(Get(kMediaKeys, "custom-keybindings"), boundList);
        for (const Ours& o : aOurs) {
            std::string where = std::string(kCustom) + o.pszId + "/";
            // The stored command holds the absolute path and not the bare name, so the shortcut
            // does not depend on the PATH of the session that starts it.
            EXPECT_EQ(Get(where, "command"), "'" + exe + o.pszCommand + "'") << o.pszId;
            EXPECT_EQ(Get(where, "binding"), o.pszBinding) << o.pszId;
            // Only requires that the shortcut has some name; its wording is left open.
            EXPECT_NE(Get(where, "name"), "''") << o.pszId;
        }
    }

    // The first pass removes the three shortcuts. The second finds nothing to remove, and must
    // still succeed and say so for each key.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i ? "unbinding again" : "unbinding");
        tobrin_test::ProcessResult r = Tobrin("--unbind-keys", m_env, m_folder.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        // The list must equal the one set at the start, so both the order and the user's two
        // entries survive.
        EXPECT_EQ(Get(kMediaKeys, "custom-keybindings"), userList);
        for (const Ours& o : aOurs) {
            // Taking an entry off the list is not enough: its own keys have to be cleared as well,
            // so that the command reads as the empty string again.
            EXPECT_EQ(Get(std::string(kCustom) + o.pszId + "/", "command"), "''") << o.pszId;
            EXPECT_NE(r.out.find(std::string("GNOME: ") + o.pszKey +
                                 (i ? " was not bound" : " no longer runs")),
                      std::string::npos)
                << r.out;
        }
    }
    // The user's shortcuts, the one that runs tobrin too, are as they were.
    EXPECT_EQ(Get(schema + user0, "command"), "'gnome-terminal'");
    // The values are read back one at a time because the list holds only paths; a shortcut could
    // still be listed while its contents had been changed.
    EXPECT_EQ(Get(schema + user0, "binding"), "'<Control><Alt>t'");
    EXPECT_EQ(Get(schema + user1, "name"), "'my tobrin'");
    EXPECT_EQ(Get(schema + user1, "command"), "'tobrin'");
    EXPECT_EQ(Get(schema + user1, "binding"), "'<Super>h'");
}

// SetUp has already reached the schema with the ordinary environment, or the test would have been
// skipped. The failure here therefore comes from the changed XDG_DATA_DIRS, and a separate env is
// built so that m_env stays usable.
TEST_F(GnomeSettings, WithoutTheSchemaTheStepFailsAndSaysSo) {
    // No data folders: gsettings finds no schemas at all.
    std::vector<std::string> env =
        Environment(m_folder.Path(), {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                      "XDG_DATA_DIRS=" + m_folder.Path() + "/nothing"});
    for (const char* pszOption : {"--bind-keys", "--unbind-keys"}) {
        tobrin_test::ProcessResult r = Tobrin(pszOption, env, m_folder.Path());
        EXPECT_EQ(r.status, 1) << pszOption;
        EXPECT_EQ(r.out, "") << pszOption;
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with" and anything else is npos. What follows the prefix is gsettings' own message,
        // which is not compared.
        EXPECT_EQ(r.err.rfind("tobrin: GNOME: cannot read the custom shortcuts (gsettings: ", 0),
                  0u)
            << r.err;
    }
}

// ---------------------------------------------------------------------------
// KDE Plasma

// A kglobalshortcutsrc of a user's: other components, another desktop
// entry's shortcut, a comment, no line end at its end.
const char kUserShortcuts[] = "[ActivityManager]\n"
                              "_k_friendly_name=Activity Manager\n"
                              "switch-to-activity-1=none,none,Switch to activity \"Default\"\n"
                              "\n"
                              "# kept as it is\n"
                              "[kwin]\n"
                              "Kill Window=Meta+Ctrl+Esc,Meta+Ctrl+Esc,Kill Window\n"
                              "\n"
                              "[services][org.kde.konsole.desktop]\n"
                              "_launch=Ctrl+Alt+T";

// Each case goes through bind, bind again and unbind on a file that already has the user's
// entries, and compares the whole file after every run. The cases differ only in the session
// version, which decides the form of the group that is appended.
TEST(KdeShortcuts, BindingWritesTheDesktopEntrysGroupAndUnbindingRemovesIt) {
    struct Case {
        const char* pszVersion; // KDE_SESSION_VERSION
        const char* pszGroup;   // what binding appends
    };
    const char kPlasma6[] = "[services][tobrin.desktop]\n"
                            "_launch=Ctrl+Alt+H\n"
                            "refs-non-ascii=Ctrl+Alt+Shift+H\n"
                            "refs-unrepresentable=Ctrl+Alt+Shift+U\n";
    // Version 5 uses a group without the [services] prefix, a friendly name, and values of three
    // comma-separated fields like those of the user's [kwin] entry. Version 6 and an unset version
    // share one text, in which a value is the key alone.
    const Case aCases[] = {
        {"6", kPlasma6},
        {"", kPlasma6},
        {"5", "[tobrin.desktop]\n"
              "_k_friendly_name=tobrin\n"
              "_launch=Ctrl+Alt+H,none,tobrin\n"
              "refs-non-ascii=Ctrl+Alt+Shift+H,none,tobrin: references for non-ASCII characters\n"
              "refs-unrepresentable=Ctrl+Alt+Shift+U,none,tobrin: references for unrepresentable "
              "characters\n"},
    };
    const std::string entry = ReadFileBytes(TOBRIN_DESKTOP_ENTRY);
    // Stops the test at once if the entry could not be read: every case installs this text and
    // then searches it.
    ASSERT_NE(entry, "");
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string("KDE_SESSION_VERSION=") + c.pszVersion);
        // A new folder for each case, so that no case starts with a group written by the one
        // before.
        ScopedTempCwd folder;
        const std::string rc = folder.Path() + "/config/kglobalshortcutsrc";
        WriteFileBytes(rc, kUserShortcuts);
        WriteFileBytes(folder.Path() + "/data/applications/tobrin.desktop", entry);
        // Without KDE_SESSION_VERSION (an empty one: unset), Plasma 6's.
        std::vector<std::string> env = Environment(
            folder.Path(), {"XDG_CURRENT_DESKTOP=KDE",
                            *c.pszVersion ? std::string("KDE_SESSION_VERSION=") + c.pszVersion
                                          : std::string("KDE_SESSION_VERSION")});
        // The user's text ends without a line end, so the first "\n" finishes the _launch line of
        // konsole and the second leaves a blank line before the new group.
        const std::string bound = std::string(kUserShortcuts) + "\n\n" + c.pszGroup;
        for (const char* pszAlready : {"", " (already bound)"}) {
            tobrin_test::ProcessResult r = Tobrin("--bind-keys", env, folder.Path());
            EXPECT_EQ(r.status, 0) << r.err;
            // Checks that the output begins with these three lines and lets more text follow. The
            // commands use the bare name tobrin here, matching the Exec lines of the desktop
            // entry, where GNOME's report has the full path.
            EXPECT_EQ(r.out.rfind(std::string("KDE Plasma: Ctrl+Alt+H runs tobrin") + pszAlready +
                                      "\nKDE Plasma: Ctrl+Alt+Shift+H runs tobrin "
                                      "--refs=non-ascii" +
                                      pszAlready +
                                      "\nKDE Plasma: Ctrl+Alt+Shift+U runs tobrin "
                                      "--refs=unrepresentable" +
                                      pszAlready + "\n",
                                  0),
                      0u)
                << r.out;
            // Compared after both runs, so the second one must neither append another group nor
            // add blank lines.
            EXPECT_EQ(ReadFileBytes(rc), bound);
        }
        // Each action bound is one of the desktop entry's, and starts what
        // the report says.
        for (const char* pszAction : {"refs-non-ascii", "refs-unrepresentable"}) {
            // The name has to follow the group header directly, since the two lines are searched
            // for as one string.
            EXPECT_NE(
                entry.find(std::string("[Desktop Action ") + pszAction + "]\nName=References for "),
                std::string::npos)
                << pszAction;
            // Adding 5 skips "refs-", so refs-non-ascii gives non-ascii and the line looked for is
            // Exec=tobrin --refs=non-ascii. The action ids must keep that prefix for this to work.
            EXPECT_NE(entry.find(std::string("Exec=tobrin --refs=") + (pszAction + 5) + "\n"),
                      std::string::npos)
                << pszAction;
        }
        // Unbinding must take away the whole group together with the blank line that binding put
        // before it.
        tobrin_test::ProcessResult r = Tobrin("--unbind-keys", env, folder.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("KDE Plasma: Ctrl+Alt+Shift+U no longer runs"), std::string::npos)
            << r.out;
        // The user's lines, byte for byte (a line end added at the end).
        EXPECT_EQ(ReadFileBytes(rc), std::string(kUserShortcuts) + "\n");
    }
}

// Here the group exists before binding and has both a key that binding takes over and one it knows
// nothing about. Binding has to merge into the group, and unbinding may drop only its own three
// entries.
TEST(KdeShortcuts, UnbindingKeepsTheUsersOtherEntriesOfTheGroup) {
    ScopedTempCwd folder;
    const std::string rc = folder.Path() + "/config/kglobalshortcutsrc";
    // A group Plasma wrote for tobrin.desktop with an entry of its own, and
    // a group after it.
    WriteFileBytes(rc, "[services][tobrin.desktop]\n"
                       "_launch=Meta+H\n"
                       "other=Meta+J\n"
                       "\n"
                       "[kwin]\n"
                       "Expose=Ctrl+F9\n");
    // Binding needs the desktop entry in an applications folder; without it the run would end with
    // status 1 and write nothing.
    WriteFileBytes(folder.Path() + "/data/applications/tobrin.desktop",
                   ReadFileBytes(TOBRIN_DESKTOP_ENTRY));
    std::vector<std::string> env = Environment(folder.Path(), {"XDG_CURRENT_DESKTOP=KDE"});
    tobrin_test::ProcessResult r = Tobrin("--bind-keys", env, folder.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // _launch changes in place from Meta+H to Ctrl+Alt+H, other keeps its position, and the two
    // new entries go after the last entry of the group, before the blank line that separates it
    // from [kwin].
    EXPECT_EQ(ReadFileBytes(rc), "[services][tobrin.desktop]\n"
                                 "_launch=Ctrl+Alt+H\n"
                                 "other=Meta+J\n"
                                 "refs-non-ascii=Ctrl+Alt+Shift+H\n"
                                 "refs-unrepresentable=Ctrl+Alt+Shift+U\n"
                                 "\n"
                                 "[kwin]\n"
                                 "Expose=Ctrl+F9\n");
    r = Tobrin("--unbind-keys", env, folder.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The header stays because other=Meta+J is still under it. The _launch line is gone
    // altogether: the Meta+H that binding replaced does not come back.
    EXPECT_EQ(ReadFileBytes(rc), "[services][tobrin.desktop]\n"
                                 "other=Meta+J\n"
                                 "\n"
                                 "[kwin]\n"
                                 "Expose=Ctrl+F9\n");
}

TEST(KdeShortcuts, WithoutTheDesktopEntryNothingIsWritten) {
    ScopedTempCwd folder;
    const std::string rc = folder.Path() + "/config/kglobalshortcutsrc";
    WriteFileBytes(rc, kUserShortcuts);
    // Both places to look are empty: XDG_DATA_DIRS names a folder that does not exist, and nothing
    // is put in the data folder set by Environment. An entry installed on the machine is thus not
    // found.
    std::vector<std::string> env = Environment(
        folder.Path(), {"XDG_CURRENT_DESKTOP=KDE", "XDG_DATA_DIRS=" + folder.Path() + "/none"});
    tobrin_test::ProcessResult r = Tobrin("--bind-keys", env, folder.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tobrin: KDE Plasma: tobrin.desktop is in no applications folder", 0), 0u)
        << r.err;
    // The file must match to the byte, still without a line end at its end, so the check for the
    // entry has to come before any rewriting.
    EXPECT_EQ(ReadFileBytes(rc), kUserShortcuts);
}

// ---------------------------------------------------------------------------
// The desktops it prints lines for

TEST(PrintedKeyBindings, TheLinesOfEachDesktopAndNothingChanged) {
    const std::string exe = ProgramPath();
    // Everything before the last slash: /build/bin/tobrin would give /build/bin, which the cases
    // with bOnPath put first on PATH.
    const std::string folderOfExe = exe.substr(0, exe.rfind('/'));
    struct Case {
        std::vector<std::string> env;
        const char* pszOption;
        bool bOnPath;         // the program's folder first on PATH: printed as "tobrin"
        std::string expected; // with @ for how the program is named
    };
    // Each text below is a template in which @ marks the program's name, so one text serves both
    // ways of naming it. sway's lines call the modifier Alt, and i3's call it Mod1.
    const std::string sway = "sway: add these lines to ~/.config/sway/config, then reload sway:\n"
                             "bindsym Ctrl+Alt+h exec @\n"
                             "bindsym Ctrl+Alt+Shift+h exec @ --refs=non-ascii\n"
                             "bindsym Ctrl+Alt+Shift+u exec @ --refs=unrepresentable\n";
    const std::string i3 = "i3: add these lines to ~/.config/i3/config, then reload i3:\n"
                           "bindsym Ctrl+Mod1+h exec @\n"
                           "bindsym Ctrl+Mod1+Shift+h exec @ --refs=non-ascii\n"
                           "bindsym Ctrl+Mod1+Shift+u exec @ --refs=unrepresentable\n";
    const std::string hyprland = "Hyprland: add these lines to ~/.config/hypr/hyprland.conf:\n"
                                 "bind = CTRL ALT, H, exec, @\n"
                                 "bind = CTRL ALT SHIFT, H, exec, @ --refs=non-ascii\n"
                                 "bind = CTRL ALT SHIFT, U, exec, @ --refs=unrepresentable\n";
    // A command with an option is in single quotes, so that the shell passes it to -s as one
    // argument; the plain command needs none.
    const std::string xfce =
        "Xfce: run these commands:\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt>h' -n -t "
        "string -s @\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt><Shift>h' "
        "-n -t string -s '@ --refs=non-ascii'\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt><Shift>u' "
        "-n -t string -s '@ --refs=unrepresentable'\n";
    // Removing a binding takes only its property path and -r, so there is no @ to fill in here.
    const std::string xfceUnbind =
        "Xfce: run these commands:\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt>h' -r\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt><Shift>h' "
        "-r\n"
        "xfconf-query -c xfce4-keyboard-shortcuts -p '/commands/custom/<Primary><Alt><Shift>u' "
        "-r\n";
    const std::string nothing = "Nothing was changed.\n";
    // Only the opening words differ between binding and unbinding. The replace covers the 24
    // characters of "sway: add these lines to" and keeps the path, the reload hint and the bindsym
    // lines as they are.
    std::string swayUnbind = sway;
    swayUnbind.replace(0, std::string("sway: add these lines to").size(),
                       "sway: remove these lines from");
    // The cases cover recognition by XDG_CURRENT_DESKTOP, by a socket or signature variable, and
    // by DESKTOP_SESSION given as a path ending in xfce. With both sockets set, sway wins over i3.
    // An unknown or unnamed desktop gets the lines of all four in a fixed order, after a heading
    // that tells an unset variable from an unfamiliar value.
    const Case aCases[] = {
        {{"XDG_CURRENT_DESKTOP=sway"}, "--bind-keys", true, sway + nothing},
        {{"XDG_CURRENT_DESKTOP=sway"}, "--bind-keys", false, sway + nothing},
        {{"XDG_CURRENT_DESKTOP=sway"}, "--unbind-keys", true, swayUnbind + nothing},
        // sway sets I3SOCK too, for i3's tools.
        {{"SWAYSOCK=/run/user/1/sway.sock", "I3SOCK=/run/user/1/sway.sock"},
         "--bind-keys",
         true,
         sway + nothing},
        {{"XDG_CURRENT_DESKTOP=i3"}, "--bind-keys", true, i3 + nothing},
        {{"I3SOCK=/run/user/1/i3/ipc"}, "--bind-keys", true, i3 + nothing},
        {{"XDG_CURRENT_DESKTOP=Hyprland"}, "--bind-keys", true, hyprland + nothing},
        {{"HYPRLAND_INSTANCE_SIGNATURE=abc"}, "--bind-keys", false, hyprland + nothing},
        {{"XDG_CURRENT_DESKTOP=XFCE"}, "--bind-keys", true, xfce + nothing},
        {{"DESKTOP_SESSION=/usr/share/xsessions/xfce"}, "--bind-keys", false, xfce + nothing},
        {{"XDG_CURRENT_DESKTOP=XFCE"}, "--unbind-keys", true, xfceUnbind + nothing},
        {{"XDG_CURRENT_DESKTOP=X-Cinnamon"},
         "--bind-keys",
         true,
         "tobrin cannot tell which desktop runs (XDG_CURRENT_DESKTOP is 'X-Cinnamon'); in GNOME "
         "or KDE Plasma run tobrin --bind-keys there; elsewhere:\n" +
             sway + i3 + hyprland + xfce + nothing},
        {{},
         "--bind-keys",
         false,
         "tobrin cannot tell which desktop runs (XDG_CURRENT_DESKTOP is unset); in GNOME or KDE "
         "Plasma run tobrin --bind-keys there; elsewhere:\n" +
             sway + i3 + hyprland + xfce + nothing},
    };
    for (const Case& c : aCases) {
        // The last case sets no variables, so env[0] may be read only after the check for an empty
        // list.
        SCOPED_TRACE((c.env.empty() ? std::string("nothing set") : c.env[0]) + " " + c.pszOption +
                     (c.bOnPath ? " on PATH" : ""));
        ScopedTempCwd folder;
        std::vector<std::string> changes = c.env;
        // PATH is always set, so the caller's own PATH cannot decide whether the short name or the
        // absolute path is printed.
        changes.push_back(c.bOnPath ? "PATH=" + folderOfExe + ":/usr/bin:/bin"
                                    : "PATH=/usr/bin:/bin");
        tobrin_test::ProcessResult r =
            Tobrin(c.pszOption, Environment(folder.Path(), changes), folder.Path());
        // Printing instructions counts as success, even when the desktop could not be told.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string expected = c.expected;
        const std::string name = c.bOnPath ? "tobrin" : exe;
        // Searches from the start until no mark is left, as a text can hold several. With the
        // program on PATH, "exec @ --refs=non-ascii" becomes "exec tobrin --refs=non-ascii";
        // otherwise the absolute path takes the place of the mark.
        for (size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, name);
        EXPECT_EQ(r.out, expected);
        // Nothing was written: no configuration folder was even made.
        EXPECT_EQ(tobrin_test::Names(folder.Path()), std::vector<std::string>{});
    }
}

} // namespace
