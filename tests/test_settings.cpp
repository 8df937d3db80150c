// The replacement set's defaults, the setting line parser and the reader of
// "tobrin.ini".
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using tobrin_test::ScopedTempCwd;

// Everything a settings file can change, held as ReadSettingsFile's caller
// holds it.
struct Settings {
    char szQuote[REPLACEMENT_CCH];
    char szApostrophe[REPLACEMENT_CCH];
    char szNewline[REPLACEMENT_CCH];
    char szTab[REPLACEMENT_CCH];
    int bDoubleSlash;
    int bSilent;
};

// The built-in defaults, with bSilent at its starting 0.
Settings Defaults() {
    ReplacementSet set;
    FillDefaultReplacementSet(&set);
    Settings s = {};
    std::memcpy(s.szQuote, set.szQuote, sizeof(s.szQuote));
    std::memcpy(s.szApostrophe, set.szApostrophe, sizeof(s.szApostrophe));
    std::memcpy(s.szNewline, set.szNewline, sizeof(s.szNewline));
    std::memcpy(s.szTab, set.szTab, sizeof(s.szTab));
    s.bDoubleSlash = set.bDoubleSlash;
    s.bSilent = 0;
    return s;
}

// Values no setting can produce, so that every write shows, even one that
// stores what a default would be.
Settings Primed() {
    Settings s = {};
    std::strcpy(s.szQuote, "?quote");
    std::strcpy(s.szApostrophe, "?apos");
    std::strcpy(s.szNewline, "?newline");
    std::strcpy(s.szTab, "?tab");
    s.bDoubleSlash = 5;
    s.bSilent = 5;
    return s;
}

std::string Escaped(const char* psz) {
    std::string r = "\"";
    for (; *psz; ++psz) {
        const unsigned char ch = static_cast<unsigned char>(*psz);
        if (ch == '\r')
            r += "\\r";
        else if (ch == '\n')
            r += "\\n";
        else if (ch == '\t')
            r += "\\t";
        else if (ch < 0x20 || ch >= 0x7F) {
            char sz[8];
            std::snprintf(sz, sizeof(sz), "\\x%02X", ch);
            r += sz;
        } else
            r += static_cast<char>(ch);
    }
    return r + "\"";
}

// One line per field, so that a failure shows which field differs.
std::string Describe(const Settings& s) {
    return "quot=" + Escaped(s.szQuote) + "\napos=" + Escaped(s.szApostrophe) +
           "\nnl2br=" + Escaped(s.szNewline) + "\ntab=" + Escaped(s.szTab) +
           "\ndslash=" + std::to_string(s.bDoubleSlash) + "\nsilent=" + std::to_string(s.bSilent);
}

Settings ApplyLines(const std::vector<std::string>& lines, Settings s) {
    for (const std::string& line : lines)
        ApplySettingLine(line.c_str(), s.szQuote, s.szApostrophe, s.szNewline, s.szTab,
                         &s.bDoubleSlash, &s.bSilent);
    return s;
}

// Writes the bytes as "tobrin.ini" into the current directory and reads it.
Settings ReadFixture(const ScopedTempCwd& dir, const std::string& bytes, Settings s) {
    dir.WriteFile("tobrin.ini", bytes);
    ReadSettingsFile(s.szQuote, s.szApostrophe, s.szNewline, s.szTab, &s.bDoubleSlash, &s.bSilent);
    return s;
}

std::string Repeat(char ch, size_t n) {
    return std::string(n, ch);
}

// n comment lines, each ending in the given line break.
std::string Comments(int n, const std::string& eol) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += "# comment " + std::to_string(i) + eol;
    return r;
}

std::string WithCrLf(const std::string& lf) {
    std::string r;
    for (char ch : lf) {
        if (ch == '\n')
            r += '\r';
        r += ch;
    }
    return r;
}

TEST(ReplacementSet, DefaultsOverwriteEveryField) {
    ReplacementSet set;
    std::memset(&set, 0x55, sizeof(set));
    FillDefaultReplacementSet(&set);
    EXPECT_STREQ(set.szQuote, "&quot;");
    EXPECT_STREQ(set.szApostrophe, "&#39;");
    EXPECT_STREQ(set.szNewline, "\r\n");
    EXPECT_STREQ(set.szTab, "    ");
    EXPECT_STREQ(set.szDoubleHyphen, "-&#45;");
    EXPECT_EQ(set.bDoubleSlash, 0);
}

TEST(ReplacementSet, SilentIsWrittenOnlyThroughTheCallersAddress) {
    EXPECT_EQ(bSilent, 0);
    ScopedTempCwd dir;
    Settings s = ReadFixture(dir, "silent=1\ndslash=1\n", Defaults());
    EXPECT_EQ(s.bSilent, 1);
    EXPECT_EQ(bSilent, 0);
}

enum Field { kQuote, kApostrophe, kNewline, kTab, kDoubleSlash, kSilent, kNone };

struct KeyCase {
    const char* pszLine;
    Field field; // kNone: the line changes nothing
    const char* pszText;
    int nFlag;
};

// Starting from primed values, so that a case also fails when the wrong
// field is written or the right one is left alone.
TEST(ApplySettingLine, KeysAndTheirValues) {
    const std::string sixteen = Repeat(' ', 16);
    const KeyCase cases[] = {
        {"quot=0", kQuote, "\"", 0},
        {"quot=1", kQuote, "&quot;", 0},
        {"quot=-7", kQuote, "&quot;", 0},
        {"quot=", kQuote, "\"", 0},
        {"apos=0", kApostrophe, "'", 0},
        {"apos=1", kApostrophe, "&apos;", 0},
        {"apos=2", kApostrophe, "&#39;", 0},
        {"apos=-1", kApostrophe, "&#39;", 0},
        {"nl2br=0", kNewline, "\r\n", 0},
        {"nl2br=1", kNewline, "<br>\r\n", 0},
        {"nl2br=2", kNewline, "<BR>\r\n", 0},
        {"nl2br=3", kNewline, "<br />\r\n", 0},
        {"nl2br=-1", kNewline, "<br />\r\n", 0},
        {"nl2br=99", kNewline, "<br />\r\n", 0},
        {"tab=1", kTab, " ", 0},
        {"tab=4", kTab, "    ", 0},
        {"tab=16", kTab, sixteen.c_str(), 0},
        {"tab=17", kTab, "\t", 0},
        {"tab=0", kTab, "\t", 0},
        {"tab=-4", kTab, "\t", 0},
        {"tab=99999999999", kTab, "\t", 0},
        // Cut to 32 bits this would be 4; saturated it is far above 16.
        {"tab=4294967300", kTab, "\t", 0},
        {"dslash=1", kDoubleSlash, nullptr, 1},
        {"dslash=0", kDoubleSlash, nullptr, 0},
        {"DSLASH=7", kDoubleSlash, nullptr, 1},
        {"dSlAsH=-3", kDoubleSlash, nullptr, 1},
        {"DSlash=0", kDoubleSlash, nullptr, 0},
        {"silent=1", kSilent, nullptr, 1},
        {"SILENT=0", kSilent, nullptr, 0},
        {"Silent=2", kSilent, nullptr, 1},
        {"silent=-99999999999", kSilent, nullptr, 1},
        // Cut to 32 bits this would be 0.
        {"silent=4294967296", kSilent, nullptr, 1},
        {"silent=-4294967296", kSilent, nullptr, 1},
        {"silent=abc", kSilent, nullptr, 0},
        // Blanks before the equals sign are dropped, even inside the key.
        {"s i\tl e n t = 1", kSilent, nullptr, 1},
        {" t a b = 8", kTab, "        ", 0},
        {"\ttab=2", kTab, "  ", 0},
        // Only the exact keys count; the first four are case-sensitive.
        {"QUOT=0", kNone, nullptr, 0},
        {"Apos=0", kNone, nullptr, 0},
        {"NL2BR=1", kNone, nullptr, 0},
        {"TAB=8", kNone, nullptr, 0},
        {"Tab=8", kNone, nullptr, 0},
        {"tabs=8", kNone, nullptr, 0},
        {"ta=8", kNone, nullptr, 0},
        {"quotquot=0", kNone, nullptr, 0},
        {"dslas=1", kNone, nullptr, 0},
        {"silentx=1", kNone, nullptr, 0},
        {"sil-ent=1", kNone, nullptr, 0},
        {"=1", kNone, nullptr, 0},
        {"", kNone, nullptr, 0},
        // Skipped lines, whatever follows their first character.
        {"#tab=8", kNone, nullptr, 0},
        {"\rtab=8", kNone, nullptr, 0},
        {"\ntab=8", kNone, nullptr, 0},
        // A bare key keeps its line break in the name.
        {"quot\n", kNone, nullptr, 0},
        {"quot\r\n", kNone, nullptr, 0},
        {"quot", kQuote, "\"", 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(Escaped(c.pszLine));
        Settings expected = Primed();
        switch (c.field) {
        case kQuote:
            std::strcpy(expected.szQuote, c.pszText);
            break;
        case kApostrophe:
            std::strcpy(expected.szApostrophe, c.pszText);
            break;
        case kNewline:
            std::strcpy(expected.szNewline, c.pszText);
            break;
        case kTab:
            std::strcpy(expected.szTab, c.pszText);
            break;
        case kDoubleSlash:
            expected.bDoubleSlash = c.nFlag;
            break;
        case kSilent:
            expected.bSilent = c.nFlag;
            break;
        case kNone:
            break;
        }
        EXPECT_EQ(Describe(ApplyLines({c.pszLine}, Primed())), Describe(expected));
    }
}

TEST(ApplySettingLine, LaterLineForTheSameKeyWins) {
    Settings s =
        ApplyLines({"tab=8", "quot=0", "tab=2", "silent=1", "SILENT=0", "quot=5"}, Defaults());
    Settings expected = Defaults();
    std::strcpy(expected.szTab, "  ");
    EXPECT_EQ(Describe(s), Describe(expected));
}

struct SplitCase {
    std::string line;
    std::string name;
    int nValue;
};

TEST(SplitSettingLine, NameAndValue) {
    const SplitCase cases[] = {
        {"tab=4", "tab", 4},
        {" t a b \t= 8", "tab", 8},
        {"tab==4", "tab", 4},
        {"tab=1=2", "tab", 12},
        {"silent = 1 more words", "silent", 1},
        {"tab= \t 7", "tab", 7},
        {"tab=\v\f\r\n5", "tab", 5},
        {"nl2br=2\r\n", "nl2br", 2},
        {"tab=5x", "tab", 5},
        {"tab=x5", "tab", 0},
        {"tab=007", "tab", 7},
        {"tab=+5", "tab", 5},
        {"tab=-5", "tab", -5},
        {"tab=- 5", "tab", 0},
        {"tab=+-5", "tab", 0},
        {"tab=-", "tab", 0},
        {"tab=", "tab", 0},
        {"tab", "tab", 0},
        {"quot\n", "quot\n", 0},
        {"quot\r\n", "quot\r\n", 0},
        {"quot=\r\n", "quot", 0},
        {"=5", "", 5},
        {"a b=c d", "ab", 0},
        {"k=2147483647", "k", INT_MAX},
        {"k=2147483648", "k", INT_MAX},
        {"k=99999999999", "k", INT_MAX},
        {"k=4294967296", "k", INT_MAX},
        {"k=-2147483647", "k", -INT_MAX},
        {"k=-2147483648", "k", INT_MIN},
        {"k=-2147483649", "k", INT_MIN},
        {"k=-99999999999", "k", INT_MIN},
        {"k=-4294967296", "k", INT_MIN},
        // As many digits as the 30 characters hold: far beyond 64 bits.
        {"k=" + Repeat('9', 28), "k", INT_MAX},
        {"k=-" + Repeat('9', 27), "k", INT_MIN},
        // The 30th character is the last one looked at.
        {"k=" + Repeat('0', 27) + "1", "k", 1},
        {"k=" + Repeat('0', 28) + "1", "k", 0},
        {"k=" + Repeat('0', 27) + "12", "k", 1},
        {Repeat(' ', 30) + "tab=4", "", 0},
        {Repeat(' ', 29) + "tab=4", "t", 0},
        {"tab" + Repeat(' ', 25) + "=4", "tab", 4},
        {"tab" + Repeat(' ', 26) + "=4", "tab", 0},
        {"tab" + Repeat(' ', 27) + "=4", "tab", 0},
        {Repeat('a', 29) + "=1", Repeat('a', 29), 0},
        {Repeat('a', 40), Repeat('a', 30), 0},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(Escaped(c.line.c_str()));
        // Bytes the call must not reach stay as they are; the caller's
        // clearing is left out so that a missing terminator shows.
        char szName[SETTING_NAME_CB + 8];
        std::memset(szName, 'Z', sizeof(szName));
        EXPECT_EQ(SplitSettingLine(c.line.c_str(), szName), c.nValue);
        ASSERT_NE(std::memchr(szName, '\0', SETTING_NAME_CB), nullptr);
        EXPECT_EQ(std::string(szName), c.name);
        for (size_t i = c.name.size() + 1; i < sizeof(szName); ++i)
            EXPECT_EQ(szName[i], 'Z') << "byte " << i;
    }
}

// A small binary file in a temporary directory, read back piece by piece.
std::vector<std::string> ReadPieces(const std::string& bytes, int cb) {
    ScopedTempCwd dir;
    dir.WriteFile("pieces.bin", bytes);
    FILE* pFile = std::fopen("pieces.bin", "rb");
    EXPECT_NE(pFile, nullptr);
    std::vector<std::string> pieces;
    if (!pFile)
        return pieces;
    std::vector<char> buf(static_cast<size_t>(cb) + 1, 'Z');
    while (ReadTextModeLine(buf.data(), cb, pFile)) {
        const size_t cch = std::strlen(buf.data());
        EXPECT_LE(cch, static_cast<size_t>(cb - 1));
        pieces.push_back(buf.data());
    }
    // The end, once met, stays.
    EXPECT_EQ(ReadTextModeLine(buf.data(), cb, pFile), nullptr);
    std::fclose(pFile);
    return pieces;
}

struct PieceCase {
    std::string bytes;
    int cb;
    std::vector<std::string> pieces;
};

TEST(ReadTextModeLine, DeliversWhatWindowsTextModeDelivers) {
    const PieceCase cases[] = {
        {"", 16, {}},
        {"a\nb\n", 16, {"a\n", "b\n"}},
        {"a\r\nb\r\n", 16, {"a\n", "b\n"}},
        {"a\nb", 16, {"a\n", "b"}},
        {"a\rb\n", 16, {"a\rb\n"}},
        {"a\r", 16, {"a\r"}},
        {"a\r\r\n", 16, {"a\r\n"}},
        {"\r\n\r\n", 16, {"\n", "\n"}},
        {"ab\x1A"
         "cd\n",
         16,
         {"ab"}},
        {"ab\n\x1A"
         "cd\n",
         16,
         {"ab\n"}},
        {"\x1A"
         "ab\n",
         16,
         {}},
        {"a\r\x1A"
         "b",
         16,
         {"a\r"}},
        // Pieces of at most cb - 1 characters.
        {"abcdefg\n", 4, {"abc", "def", "g\n"}},
        {"abc\n", 4, {"abc", "\n"}},
        // A CR LF pair is one character, even where a piece ends between them.
        {"ab\r\ncd", 4, {"ab\n", "cd"}},
        {"abc\r\nd", 4, {"abc", "\n", "d"}},
        // A lone CR at the end of a piece leaves the next byte for the next one.
        {"ab\rcd", 4, {"ab\r", "cd"}},
        {"ab\r\x1A"
         "cd",
         4,
         {"ab\r"}},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(Escaped(c.bytes.c_str()) + " cb=" + std::to_string(c.cb));
        EXPECT_EQ(ReadPieces(c.bytes, c.cb), c.pieces);
    }
}

TEST(ReadSettingsFile, MissingOrUnreadableFileChangesNothing) {
    ScopedTempCwd dir;
    Settings s = Primed();
    ReadSettingsFile(s.szQuote, s.szApostrophe, s.szNewline, s.szTab, &s.bDoubleSlash, &s.bSilent);
    EXPECT_EQ(Describe(s), Describe(Primed()));

    // A folder of that name opens on some systems but cannot be read.
    std::filesystem::create_directory(std::filesystem::path(dir.Path()) / "tobrin.ini");
    ReadSettingsFile(s.szQuote, s.szApostrophe, s.szNewline, s.szTab, &s.bDoubleSlash, &s.bSilent);
    EXPECT_EQ(Describe(s), Describe(Primed()));
}

TEST(ReadSettingsFile, AFifoCountsAsNoFile) {
#if !defined(_WIN32)
    // A thread offers settings on the FIFO for as long as the reading takes,
    // so that a reader that waited for them would take them, not hang.
    ScopedTempCwd dir;
    const std::string path = dir.Path() + "/tobrin.ini";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> bStop{false};
    std::thread writer([&] {
        const char kLine[] = "quot=0\n";
        while (!bStop) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                if (write(fd, kLine, sizeof kLine - 1) < 0) {
                    // The reader has gone: offer the line again.
                }
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Settings s = Primed();
    ReadSettingsFile(s.szQuote, s.szApostrophe, s.szNewline, s.szTab, &s.bDoubleSlash, &s.bSilent);
    bStop = true;
    writer.join();
    EXPECT_EQ(Describe(s), Describe(Primed()));
#else
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#endif
}

TEST(ReadSettingsFile, EmptyFileKeepsTheDefaults) {
    ScopedTempCwd dir;
    EXPECT_EQ(Describe(ReadFixture(dir, "", Defaults())), Describe(Defaults()));
}

// A file of comments, blank lines, unknown keys and every key; the same
// outcome whether its lines end in LF or in CR LF.
TEST(ReadSettingsFile, TypicalFileWithEitherLineBreak) {
    const std::string lf = "# tobrin settings\n"
                           "\n"
                           "quot = 0\n"
                           "apos=1\n"
                           "nl2br=2   # capitals\n"
                           "tab=8\n"
                           "colour=3\n"
                           "DSlash=1\n"
                           "silent\n"
                           "Silent=1\n"
                           "apos\n"
                           "tab=2\n";
    Settings expected = Defaults();
    std::strcpy(expected.szQuote, "\"");
    std::strcpy(expected.szApostrophe, "&apos;");
    std::strcpy(expected.szNewline, "<BR>\r\n");
    std::strcpy(expected.szTab, "  ");
    expected.bDoubleSlash = 1;
    expected.bSilent = 1;
    ScopedTempCwd dir;
    for (const std::string& bytes : {lf, WithCrLf(lf)}) {
        SCOPED_TRACE(Escaped(bytes.c_str()));
        EXPECT_EQ(Describe(ReadFixture(dir, bytes, Defaults())), Describe(expected));
    }
}

TEST(ReadSettingsFile, BareKeyMatchesOnlyAsTheLastLineWithoutLineBreak) {
    struct {
        const char* pszFile;
        const char* pszQuote;
    } const cases[] = {
        {"quot\n", "&quot;"},
        {"quot\r\n", "&quot;"},
        {"tab=8\nquot", "\""},
        {"quot\ntab=8\n", "&quot;"},
    };
    ScopedTempCwd dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.pszFile));
        EXPECT_STREQ(ReadFixture(dir, c.pszFile, Defaults()).szQuote, c.pszQuote);
    }
}

TEST(ReadSettingsFile, LoneCrDoesNotEndALine) {
    ScopedTempCwd dir;
    Settings s = ReadFixture(dir, "tab=8\rsilent=1\n", Defaults());
    EXPECT_STREQ(s.szTab, "        ");
    EXPECT_EQ(s.bSilent, 0);
}

TEST(ReadSettingsFile, CtrlZEndsTheFile) {
    struct {
        std::string file;
        const char* pszTab;
        int bSilent;
    } const cases[] = {
        {"tab=8\n\x1Asilent=1\n", "        ", 0},
        {"tab=8\x1A\nsilent=1\n", "        ", 0},
        {"tab=8\r\x1Asilent=1\n", "        ", 0},
        {"#note\x1A\nsilent=1\n", "    ", 0},
        {"\x1Atab=8\n", "    ", 0},
        {"silent=1\n\x1A", "    ", 1},
    };
    ScopedTempCwd dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(Escaped(c.file.c_str()));
        Settings s = ReadFixture(dir, c.file, Defaults());
        EXPECT_STREQ(s.szTab, c.pszTab);
        EXPECT_EQ(s.bSilent, c.bSilent);
    }

    // The key before the Ctrl-Z ends the last line, as a bare key without
    // line break does.
    EXPECT_STREQ(ReadFixture(dir, "quot\x1A", Defaults()).szQuote, "\"");
}

// The last line of the file is "silent=1"; whether it takes effect tells
// how many lines were counted before it.
struct LimitCase {
    const char* pszWhat;
    std::string before;
    int bSilent;
};

TEST(ReadSettingsFile, ReadsAtMostTwoHundredLines) {
    for (const std::string eol : {"\n", "\r\n"}) {
        const std::string blanks = eol + eol + eol;
        const LimitCase cases[] = {
            {"199 comments", Comments(199, eol), 1},
            {"200 comments", Comments(200, eol), 0},
            {"196 comments, 3 blank lines", Comments(196, eol) + blanks, 1},
            {"197 comments, 3 blank lines", Comments(197, eol) + blanks, 0},
            {"199 unknown keys",
             [&] {
                 std::string r;
                 for (int i = 0; i < 199; ++i)
                     r += "key" + std::to_string(i) + "=1" + eol;
                 return r;
             }(),
             1},
        };
        for (const LimitCase& c : cases) {
            SCOPED_TRACE(std::string(c.pszWhat) + (eol == "\n" ? ", LF" : ", CR LF"));
            ScopedTempCwd dir;
            EXPECT_EQ(ReadFixture(dir, c.before + "silent=1" + eol, Defaults()).bSilent, c.bSilent);
        }
    }

    // Nothing after the 200th line is read, however many lines follow.
    ScopedTempCwd dir;
    Settings s = ReadFixture(dir, Comments(200, "\n") + "silent=1\ntab=8\nquot=0\n", Defaults());
    EXPECT_EQ(Describe(s), Describe(Defaults()));
}

// A line of more than 1,023 characters arrives in pieces, each a line of its
// own for both the settings and the count.
TEST(ReadSettingsFile, LongLinesArriveInPieces) {
    const LimitCase cases[] = {
        // The setting after 1,023 characters of comment starts a piece.
        {"comment of 1023 then key", "#" + Repeat('x', 1022) + "silent=1\n", 1},
        {"comment of 1022 then key", "#" + Repeat('x', 1021) + "silent=1\n", 0},
        // A lone CR ending the first piece leaves the key whole for the next.
        {"1022, lone CR, key", Repeat('#', 1022) + "\rsilent=1\n", 1},
        // Two pieces and 197 lines: the key is line 200.
        {"1500 + 197 comments", Repeat('#', 1500) + "\n" + Comments(197, "\n") + "silent=1\n", 1},
        {"1500 + 198 comments", Repeat('#', 1500) + "\n" + Comments(198, "\n") + "silent=1\n", 0},
        // 1,022 characters and CR LF fit one piece: the pair is one character.
        {"1022 + CR LF + 198 comments",
         Repeat('#', 1022) + "\r\n" + Comments(198, "\r\n") + "silent=1\r\n", 1},
        // 1,023 characters leave the pair's LF as a piece of its own.
        {"1023 + CR LF + 197 comments",
         Repeat('#', 1023) + "\r\n" + Comments(197, "\r\n") + "silent=1\r\n", 1},
        {"1023 + CR LF + 198 comments",
         Repeat('#', 1023) + "\r\n" + Comments(198, "\r\n") + "silent=1\r\n", 0},
    };
    ScopedTempCwd dir;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(ReadFixture(dir, c.before, Defaults()).bSilent, c.bSilent);
    }
}

#if defined(__GLIBC__)
// A stream that yields its text, then fails, then would yield more.
struct FailingSource {
    std::string text;
    int cReads;
};

ssize_t ReadFailingSource(void* pCookie, char* pBuf, size_t cb) {
    FailingSource* p = static_cast<FailingSource*>(pCookie);
    const int nRead = p->cReads++;
    if (nRead == 1)
        return -1;
    const std::string text = nRead == 0 ? p->text : std::string("silent=1\ntab=1\n");
    const size_t cch = text.size() < cb ? text.size() : cb;
    std::memcpy(pBuf, text.data(), cch);
    return static_cast<ssize_t>(cch);
}
#endif

TEST(ReadSettingsStream, ReadFailureEndsTheReading) {
#if defined(__GLIBC__)
    // What was read before the failure stands; the cut line and whatever the
    // stream would yield afterwards do not count.
    FailingSource source = {"nl2br=1\ntab=8\nquot", 0};
    cookie_io_functions_t io = {ReadFailingSource, nullptr, nullptr, nullptr};
    FILE* pFile = fopencookie(&source, "r", io);
    ASSERT_NE(pFile, nullptr);
    Settings s = Defaults();
    ReadSettingsStream(pFile, s.szQuote, s.szApostrophe, s.szNewline, s.szTab, &s.bDoubleSlash,
                       &s.bSilent);
    std::fclose(pFile);
    Settings expected = Defaults();
    std::strcpy(expected.szNewline, "<br>\r\n");
    std::strcpy(expected.szTab, "        ");
    EXPECT_EQ(Describe(s), Describe(expected));
#else
    GTEST_SKIP() << "needs a stream that can be made to fail";
#endif
}

} // namespace
