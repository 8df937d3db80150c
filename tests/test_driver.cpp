// The clipboard transaction, run against the in-memory desktop.

#include "app/convert.h"
#include "desktops/folder.h"
#include "escape/escape.h"
#include "fake_util.h"
#include "testing/fake.h"
#include "settings/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using tobrin::FakeDesktop;
using tobrin_test::ExpectBoxes;
using tobrin_test::ScopedTempCwd;
using tobrin_test::Utf8;

namespace {

std::string Utf16Bytes(const std::u16string& text, bool bTerminate = true) {
    return tobrin_test::Utf16Le(text) + (bTerminate ? std::string(2, '\0') : std::string());
}

// The UTF-16 text of a block's bytes, up to its first NUL.
std::u16string TextOfUtf16(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

std::string TextOfAnsi(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

std::u16string BannerW() {
    WCHAR buf[1024];
    FormatVersionBannerW(buf);
    return tobrin_test::U16(buf);
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override { bSilent = 0; }
    void TearDown() override { bSilent = 0; }

    void PutUnicode(const std::u16string& text) {
        std::string bytes = Utf16Bytes(text);
        fake.PutFormat(CF_UNICODETEXT, bytes.data(), bytes.size());
    }
    void PutAnsi(const std::string& text) {
        fake.PutFormat(CF_TEXT, text.c_str(), text.size() + 1);
    }
    std::u16string Unicode() const { return TextOfUtf16(fake.FormatBytes(CF_UNICODETEXT)); }
    std::string Ansi() const { return TextOfAnsi(fake.FormatBytes(CF_TEXT)); }

    // Runs the program once and checks what holds on every path.
    void Run() {
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        EXPECT_FALSE(fake.IsOpen());
        EXPECT_EQ(fake.OpenCount(), fake.CloseCount());
        // Every block has been freed: the clipboard's content is the desktop's.
        EXPECT_EQ(fake.LiveGlobalBlocks(), 0);
    }

    ScopedTempCwd cwd;
    FakeDesktop fake;
};

TEST_F(DriverTest, ConvertsUtf16TextAndPlacesBothFormatsInOrder) {
    PutUnicode(u"a<b");
    Run();
    EXPECT_EQ(Unicode(), u"a&lt;b");
    EXPECT_EQ(Ansi(), "a&lt;b");
    EXPECT_EQ(fake.PlacedOrder(), (std::vector<UINT>{CF_TEXT, CF_UNICODETEXT}));
    // The output block is allocated for the worst case and shrunk to its text
    // before it is placed; the 8-bit copy is sized for its text.
    EXPECT_EQ(fake.FormatBytes(CF_UNICODETEXT).size(), (6u + 1u) * 2u);
    EXPECT_EQ(fake.FormatBytes(CF_TEXT).size(), 7u + 1u);
    for (UINT uFlags : fake.AllocFlags()) {
        EXPECT_EQ(uFlags, static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT));
    }
    ExpectBoxes(fake, {{u"Iuput length: 3\r\nOutput length: 6\r\nSuccess!\r\n", MB_ICONINFORMATION,
                        false}});
    ASSERT_EQ(fake.DebugLines().size(), 1u);
    EXPECT_EQ(fake.DebugLines()[0], u"bDoubleSlash=0\r\n");
}

TEST_F(DriverTest, ReportsALossyAnsiCopyWithAWarning) {
    // alpha is not in Windows-1252; a surrogate pair counts two units
    PutUnicode(u"\u03b1 \U0001F600 &");
    Run();
    EXPECT_EQ(Unicode(), u"\u03b1 \U0001F600 &amp;");
    EXPECT_EQ(Ansi(), "? ?? &amp;");
    ExpectBoxes(fake, {{u"Iuput length: 6\r\nOutput length: 10\r\nCF_UNICODETEXT Only\r\n",
                        MB_ICONWARNING}});
}

TEST_F(DriverTest, AUtf8AnsiCodePageRepresentsEverything) {
    fake.SetAnsiCodePage(CP_UTF8);
    fake.SetScrollLock(false, true); // toggled: nothing is unrepresentable
    PutUnicode(u"\u03b1<\U0001F600");
    Run();
    EXPECT_EQ(Unicode(), u"\u03b1&lt;\U0001F600");
    EXPECT_EQ(Ansi(), "\xCE\xB1&lt;\xF0\x9F\x98\x80");
    ExpectBoxes(fake, {{u"Iuput length: 4\r\nOutput length: 7\r\nSuccess!\r\n"}});
}

TEST_F(DriverTest, ConvertsAnsiTextAndPlacesOnlyAnsi) {
    PutAnsi("x&y\xE9");
    Run();
    EXPECT_EQ(Ansi(), "x&amp;y\xE9");
    EXPECT_FALSE(fake.HasFormat(CF_UNICODETEXT));
    EXPECT_EQ(fake.PlacedOrder(), (std::vector<UINT>{CF_TEXT}));
    EXPECT_EQ(fake.FormatBytes(CF_TEXT).size(), 8u + 1u);
    ExpectBoxes(fake, {{u"Iuput length: 4\r\nOutput length: 8"}});
    EXPECT_TRUE(fake.DebugLines().empty());
}

// A block that cannot be shrunk goes to the clipboard as it was allocated,
// with the whole result in it.
TEST_F(DriverTest, KeepsTheWholeBlockWhenItCannotBeShrunk) {
    struct {
        UINT uFormat;
        std::string bytes;
        size_t cbBlock; // the block as allocated for the worst case
    } const cases[] = {
        {CF_UNICODETEXT, Utf16Bytes(u"a<b"), (3u + 32u) * 32u},
        {CF_TEXT, std::string("a<b", 4), (3u + 64u) * 16u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uFormat);
        std::vector<std::string> calls;
        {
            FakeDesktop clean;
            clean.PutFormat(c.uFormat, c.bytes.data(), c.bytes.size());
            ConvertClipboard(NULL, NULL, NULL, 0);
            calls = clean.FailableCalls();
        }
        auto it = std::find(calls.begin(), calls.end(), "GlobalReAlloc");
        ASSERT_NE(it, calls.end());
        FakeDesktop local;
        local.PutFormat(c.uFormat, c.bytes.data(), c.bytes.size());
        local.FailCall(static_cast<long>(it - calls.begin()) + 1);
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        const std::string block = local.FormatBytes(c.uFormat);
        EXPECT_EQ(block.size(), c.cbBlock);
        if (c.uFormat == CF_TEXT)
            EXPECT_EQ(TextOfAnsi(block), "a&lt;b");
        else
            EXPECT_EQ(TextOfUtf16(block), u"a&lt;b");
        ExpectBoxes(local, {{c.uFormat == CF_TEXT
                                 ? u"Iuput length: 3\r\nOutput length: 6"
                                 : u"Iuput length: 3\r\nOutput length: 6\r\nSuccess!\r\n"}});
        EXPECT_EQ(local.LiveGlobalBlocks(), 0);
    }
}

TEST_F(DriverTest, PrefersUtf16WhenBothFormatsAreThere) {
    PutAnsi("ansi");
    PutUnicode(u"wide'");
    Run();
    EXPECT_EQ(Unicode(), u"wide&#39;");
    EXPECT_EQ(Ansi(), "wide&#39;");
}

TEST_F(DriverTest, SaysSoWhenThereIsNoTextEvenWhenAskedForSilence) {
    cwd.WriteFile("tobrin.ini", "silent=1\n");
    const char bitmap[] = "BM";
    for (bool bPicture : {false, true}) {
        SCOPED_TRACE(bPicture ? "picture only" : "empty clipboard");
        FakeDesktop local;
        if (bPicture)
            local.PutFormat(CF_BITMAP, bitmap, sizeof bitmap);
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        ExpectBoxes(local, {{u"No text found in Clipboard."}});
        EXPECT_EQ(local.OpenCount(), 0);
        EXPECT_EQ(local.HasFormat(CF_BITMAP), bPicture);
        EXPECT_EQ(bSilent, 0);
    }
}

TEST_F(DriverTest, LeavesAnEmptyTextAlone) {
    PutUnicode(u"");
    const char bitmap[] = "BM";
    fake.PutFormat(CF_BITMAP, bitmap, sizeof bitmap);
    Run();
    EXPECT_TRUE(fake.Boxes().empty());
    EXPECT_EQ(fake.Formats(), (std::vector<UINT>{CF_BITMAP, CF_UNICODETEXT}));
    EXPECT_EQ(fake.FormatBytes(CF_UNICODETEXT), std::string(2, '\0'));
    EXPECT_EQ(fake.OpenCount(), 1);
}

TEST_F(DriverTest, ReadsAnUnterminatedTextOnlyUpToItsBlock) {
    std::string bytes = Utf16Bytes(u"a>b", false);
    fake.PutFormat(CF_UNICODETEXT, bytes.data(), bytes.size());
    Run();
    EXPECT_EQ(Unicode(), u"a&gt;b");
    ExpectBoxes(fake, {{u"Iuput length: 3\r\nOutput length: 6\r\nSuccess!\r\n"}});

    FakeDesktop ansi;
    ansi.PutFormat(CF_TEXT, "q\"", 2);
    EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
    EXPECT_EQ(TextOfAnsi(ansi.FormatBytes(CF_TEXT)), "q&quot;");
}

// A text longer than a conversion takes ((0x7FFFFFFF - 1024) / 16 units) is
// refused before anything is allocated for it: the clipboard keeps it, and a
// box says so even when an earlier run asked for silence. A block that large
// whose text ends sooner is converted as any other.
TEST_F(DriverTest, RefusesATextTooLongBeforeCopyingIt) {
    const size_t kLimit = (0x7FFFFFFF - 1024) / 16;
    const struct {
        UINT uFormat;
        size_t cbUnit;
    } cases[] = {{CF_TEXT, 1}, {CF_UNICODETEXT, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uFormat);
        FakeDesktop local;
        {
            // One unit over the limit and no terminator: the block ends the text.
            const std::string bytes((kLimit + 1) * c.cbUnit, 'a');
            local.PutFormat(c.uFormat, bytes.data(), bytes.size());
        }
        bSilent = 1;
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        bSilent = 0;
        ExpectBoxes(local, {{u"The text on the clipboard is too long to convert.",
                             MB_ICONINFORMATION, false}});
        const std::vector<std::string>& calls = local.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "GlobalAlloc"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "EmptyClipboard"), 0);
        EXPECT_EQ(local.OpenCount(), local.CloseCount());
        EXPECT_EQ(local.Formats(), std::vector<UINT>{c.uFormat});
        const std::string kept = local.FormatBytes(c.uFormat);
        EXPECT_EQ(kept.size(), (kLimit + 1) * c.cbUnit);
        EXPECT_EQ(kept.find_first_not_of('a'), std::string::npos);
        EXPECT_EQ(local.LiveGlobalBlocks(), 0);
    }

    FakeDesktop big;
    {
        std::string bytes(kLimit + 1, 'a');
        bytes.replace(0, 4, std::string("a<b\0", 4));
        big.PutFormat(CF_TEXT, bytes.data(), bytes.size());
    }
    EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
    EXPECT_EQ(TextOfAnsi(big.FormatBytes(CF_TEXT)), "a&lt;b");
    ExpectBoxes(big, {{u"Iuput length: 3\r\nOutput length: 6"}});
}

TEST_F(DriverTest, WaitsForAClipboardThatAnotherProgramHolds) {
    PutUnicode(u"<");
    fake.FailCall(1); // the first attempt to open
    Run();
    EXPECT_EQ(Unicode(), u"&lt;");
    EXPECT_EQ(fake.Pauses(), (std::vector<DWORD>{OPEN_CLIPBOARD_PAUSE_MS}));
}

TEST_F(DriverTest, GivesUpSilentlyWhenTheClipboardStaysBusy) {
    PutUnicode(u"<");
    fake.SetClipboardBusy(true);
    Run();
    EXPECT_EQ(Unicode(), u"<");
    EXPECT_TRUE(fake.Boxes().empty());
    EXPECT_EQ(fake.Pauses(),
              std::vector<DWORD>(OPEN_CLIPBOARD_TRIES - 1, DWORD{OPEN_CLIPBOARD_PAUSE_MS}));
}

TEST_F(DriverTest, SaysSoWhenTheClipboardCannotKeepTheResult) {
    // A desktop that writes the clipboard out on closing may fail there.
    std::vector<std::string> calls;
    {
        FakeDesktop clean;
        clean.PutFormat(CF_TEXT, "<", 2);
        ConvertClipboard(NULL, NULL, NULL, 0);
        calls = clean.FailableCalls();
    }
    auto it = std::find(calls.begin(), calls.end(), "CloseClipboard");
    ASSERT_NE(it, calls.end());
    // Also when the settings ask for silence: it is an error, not a report.
    for (const char* pszSettings : {"", "Silent = 1\r\n"}) {
        SCOPED_TRACE(pszSettings);
        cwd.WriteFile("tobrin.ini", pszSettings);
        FakeDesktop local;
        local.PutFormat(CF_TEXT, "<", 2);
        local.FailCall(static_cast<long>(it - calls.begin()) + 1);
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        EXPECT_EQ(TextOfAnsi(local.FormatBytes(CF_TEXT)), "<");
        ExpectBoxes(local, {{NOT_CHANGED_MESSAGE, MB_ICONWARNING, false}});
    }
}

TEST_F(DriverTest, StaysSilentWhenTheSettingsFileSaysSo) {
    cwd.WriteFile("tobrin.ini", "Silent = 1\r\n");
    PutUnicode(u"<p>");
    Run();
    EXPECT_EQ(Unicode(), u"&lt;p&gt;");
    EXPECT_TRUE(fake.Boxes().empty());

    FakeDesktop ansi;
    ansi.PutFormat(CF_TEXT, "<", 2);
    EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
    EXPECT_EQ(TextOfAnsi(ansi.FormatBytes(CF_TEXT)), "&lt;");
    EXPECT_TRUE(ansi.Boxes().empty());
}

TEST_F(DriverTest, TheBannerRunShowsTheBannerThenItsReport) {
    cwd.WriteFile("tobrin.ini", "silent=1\n");
    PutUnicode(u"v");
    Run();
    std::u16string banner = Unicode();
    EXPECT_EQ(banner, BannerW());
    std::string length = std::to_string(banner.size());
    ExpectBoxes(fake, {{banner, MB_ICONINFORMATION, true},
                       {u"Iuput length: 1\r\nOutput length: " +
                            std::u16string(length.begin(), length.end()) + u"\r\nSuccess!\r\n",
                        MB_ICONINFORMATION, false}});
    EXPECT_EQ(bSilent, 0);
    EXPECT_TRUE(fake.DebugLines().empty());
}

TEST_F(DriverTest, ReferencesCountInTheOutputLength) {
    fake.SetScrollLock(true, false);
    PutUnicode(u"\u4e2d");
    Run();
    EXPECT_EQ(Unicode(), u"&#x4e2d;");
    ExpectBoxes(fake, {{u"Iuput length: 1\r\nOutput length: 8\r\nSuccess!\r\n"}});
}

TEST_F(DriverTest, AnUnpairedSurrogateLeavesTheClipboardAsItWas) {
    fake.SetScrollLock(true, false);
    const std::u16string original = u"ab\xD800"
                                    u"cd";
    PutUnicode(original);
    Run();
    EXPECT_EQ(Unicode(), original);
    EXPECT_FALSE(fake.HasFormat(CF_TEXT));
    ExpectBoxes(fake,
                {{u"ERROR: An unpaired surrogate is encountered.", MB_ICONINFORMATION, true}});
}

// What a run of the program must leave, whichever platform call fails.
struct SweepCase {
    const char* pszName;
    UINT uFormat;           // the format the clipboard starts with
    std::string original;   // its bytes, terminator included
    std::u16string resultW; // the expected result (UTF-16 path)
    std::string resultA;    // the expected 8-bit result or copy
    bool bSettingsFile;     // a tobrin.ini that changes the tab text
};

void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.pszName;
}

// A desktop the sweep runs the program over, with the faults in front of
// its calls; made afresh for each run, holding the original.
class SweepDesktop {
  public:
    virtual ~SweepDesktop() = default;
    virtual tobrin::FaultyWin32& Win32() = 0;
    // The desktop's clipboard once the run is over: each format's bytes.
    virtual std::map<UINT, std::string> Clipboard() = 0;
    // Checks what a run must leave besides the clipboard.
    virtual void ExpectNothingLeft() {}
};

class FakeSweepDesktop : public SweepDesktop {
  public:
    FakeSweepDesktop(UINT uFormat, const std::string& bytes) {
        m_fake.PutFormat(uFormat, bytes.data(), bytes.size());
    }
    tobrin::FaultyWin32& Win32() override { return m_fake.Win32(); }
    std::map<UINT, std::string> Clipboard() override {
        std::map<UINT, std::string> clipboard;
        for (UINT uFormat : m_fake.Formats())
            clipboard[uFormat] = m_fake.FormatBytes(uFormat);
        return clipboard;
    }

  private:
    FakeDesktop m_fake;
};

// The folder desktop without its boxes on standard output and without
// pauses (the sweep looks at the boxes the program asked for).
class QuietFolder : public tobrin::FolderDesktop {
  public:
    using FolderDesktop::FolderDesktop;
    int ShowBox(LPCWSTR, LPCWSTR, UINT) override { return IDOK; }
    void WriteDebugLine(LPCWSTR) override {}
    void Pause(DWORD) override {}
};

// Makes folder afresh with the text of bytes (a block, terminator included)
// as the file of uFormat, and returns its path.
const std::string& FreshFolder(const std::string& folder, UINT uFormat, const std::string& bytes) {
    std::filesystem::remove_all(folder);
    // A text file holds the text without its terminator.
    const std::string text =
        uFormat == CF_TEXT ? TextOfAnsi(bytes) : tobrin_test::Utf16Le(TextOfUtf16(bytes));
    tobrin_test::WriteFileBytes(folder + "/clipboard/" + tobrin::FolderNameForFormat(uFormat),
                                text);
    return folder;
}

class FolderSweepDesktop : public SweepDesktop {
  public:
    FolderSweepDesktop(const std::string& folder, UINT uFormat, const std::string& bytes)
        : m_folder(folder), m_desktop(FreshFolder(folder, uFormat, bytes)), m_win(m_desktop) {
        m_pPrevious = tobrin::SetCurrentWin32(&m_win);
    }
    ~FolderSweepDesktop() override { tobrin::SetCurrentWin32(m_pPrevious); }
    tobrin::FaultyWin32& Win32() override { return m_win; }
    // Read back from the files.
    std::map<UINT, std::string> Clipboard() override {
        std::map<UINT, std::string> clipboard;
        for (const std::string& name : tobrin_test::Names(m_folder + "/clipboard"))
            clipboard[tobrin::FolderFormatForName(name)] =
                tobrin_test::ReadFileBytes(m_folder + "/clipboard/" + name);
        return clipboard;
    }
    // The lock is free and no staging folder stays.
    void ExpectNothingLeft() override {
        EXPECT_EQ(tobrin_test::Names(m_folder), (std::vector<std::string>{".lock", "clipboard"}));
        tobrin::FolderDesktop other(m_folder);
        tobrin::Win32Emulation win(other);
        EXPECT_TRUE(win.OpenClipboard(NULL)) << "the lock is still held";
        win.CloseClipboard();
    }

  private:
    std::string m_folder;
    QuietFolder m_desktop;
    tobrin::FaultyWin32 m_win;
    tobrin::Win32Emulation* m_pPrevious = nullptr;
};

// A folder desktop that, when the escaper asks for Scroll Lock (after the
// program has copied the clipboard's text and let its block go), changes the
// clipboard file under the run.
class ChangingFolder : public QuietFolder {
  public:
    ChangingFolder(const std::string& folder, void (*pfnChange)(const std::string& file))
        : QuietFolder(folder), m_file(folder + "/clipboard/CF_UNICODETEXT"),
          m_pfnChange(pfnChange) {}
    SHORT KeyState(int nVirtKey) override {
        if (m_pfnChange)
            m_pfnChange(m_file);
        m_pfnChange = nullptr;
        return QuietFolder::KeyState(nVirtKey);
    }

  private:
    std::string m_file;
    void (*m_pfnChange)(const std::string& file);
};

// The clipboard file truncated, rewritten or removed while the program
// converts its copy: the program never reads the block again, and the whole
// result of the text as it was copied replaces the clipboard. (The text is
// large enough for a block mapped on its own, the kind that lets its pages
// go.)
TEST(FolderRun, AClipboardFileChangedDuringTheRunChangesNothingOfTheResult) {
    std::u16string text;
    while (text.size() < (size_t{5} << 20) / 2)
        text += u"a<b \"c\"\r\n";
    std::u16string expected;
    for (size_t i = 0; i < text.size(); i += 9)
        expected += u"a&lt;b &quot;c&quot;\r\n";
    void (*const apfnChanges[])(const std::string&) = {
        [](const std::string& file) { std::filesystem::resize_file(file, 1000); },
        [](const std::string& file) { tobrin_test::WriteFileBytes(file, "x\0y\0"); },
        [](const std::string& file) { std::filesystem::remove(file); },
    };
    for (auto pfnChange : apfnChanges) {
        ScopedTempCwd cwd;
        const std::string folder = cwd.Path() + "/desk";
        FreshFolder(folder, CF_UNICODETEXT, Utf16Bytes(text));
        ChangingFolder desktop(folder, pfnChange);
        tobrin::Win32Emulation win(desktop);
        tobrin::Win32Emulation* pPrevious = tobrin::SetCurrentWin32(&win);
        bSilent = 0;
        EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        tobrin::SetCurrentWin32(pPrevious);
        EXPECT_EQ(win.LiveGlobalBlocks(), 0);
        EXPECT_TRUE(TextOfUtf16(tobrin_test::ReadFileBytes(folder + "/clipboard/CF_UNICODETEXT") +
                                std::string(2, '\0')) == expected);
        EXPECT_TRUE(tobrin_test::ReadFileBytes(folder + "/clipboard/CF_TEXT") == Utf8(expected));
    }
}

enum class SweepOn { Fake, Folder };

void PrintTo(SweepOn on, std::ostream* os) {
    *os << (on == SweepOn::Fake ? "the in-memory desktop" : "the folder desktop");
}

// How the nth call fails: once, every call from it on, or it and every later
// call of its name.
enum class Failing { Once, FromThenOn, ItsNameFromThenOn };

const char* const kFailingNames[] = {"call ", "from call ", "every call like "};

class FaultSweep : public ::testing::TestWithParam<std::tuple<SweepCase, SweepOn>> {
  protected:
    std::unique_ptr<SweepDesktop> MakeDesktop(const SweepCase& c) {
        if (std::get<1>(GetParam()) == SweepOn::Fake)
            return std::make_unique<FakeSweepDesktop>(c.uFormat, c.original);
        return std::make_unique<FolderSweepDesktop>(m_cwd.Path() + "/desk", c.uFormat, c.original);
    }

    ScopedTempCwd m_cwd;
};

TEST_P(FaultSweep, NeverLosesTheTextNorClaimsWhatDidNotHappen) {
    const SweepCase& c = std::get<0>(GetParam());
    if (c.bSettingsFile)
        m_cwd.WriteFile("tobrin.ini", "tab=2\n");

    // A clean run tells how many calls can fail.
    std::vector<std::string> calls;
    {
        std::unique_ptr<SweepDesktop> desktop = MakeDesktop(c);
        ASSERT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
        calls = desktop->Win32().FailableCalls();
    }
    ASSERT_GT(calls.size(), 3u);

    for (Failing failing : {Failing::Once, Failing::FromThenOn, Failing::ItsNameFromThenOn}) {
        for (size_t n = 1; n <= calls.size() + 1; ++n) {
            const std::string failed = n <= calls.size() ? calls[n - 1] : "none";
            SCOPED_TRACE(kFailingNames[static_cast<int>(failing)] + std::to_string(n) + " (" +
                         failed + ") on");
            bSilent = 0;
            std::unique_ptr<SweepDesktop> desktop = MakeDesktop(c);
            tobrin::FaultyWin32& win = desktop->Win32();
            if (failing == Failing::ItsNameFromThenOn)
                win.FailCallsLike(static_cast<long>(n));
            else
                win.FailCall(static_cast<long>(n), failing == Failing::FromThenOn);

            EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
            EXPECT_FALSE(win.IsOpen());
            EXPECT_EQ(win.OpenCount(), win.CloseCount());
            // Every block has been freed: the clipboard's content is the
            // desktop's.
            EXPECT_EQ(win.LiveGlobalBlocks(), 0);
            desktop->ExpectNothingLeft();

            const std::map<UINT, std::string> clipboard = desktop->Clipboard();
            auto bytes = [&](UINT uFormat) {
                auto it = clipboard.find(uFormat);
                return it == clipboard.end() ? std::string() : it->second;
            };
            const bool bOriginal =
                clipboard.size() == 1 && clipboard.count(c.uFormat) &&
                (c.uFormat == CF_TEXT ? TextOfAnsi(bytes(CF_TEXT)) == TextOfAnsi(c.original)
                                      : TextOfUtf16(bytes(c.uFormat)) == TextOfUtf16(c.original));
            bool bResult;
            bool bAnsiCopy = false;
            if (c.uFormat == CF_UNICODETEXT) {
                bResult = clipboard.count(CF_UNICODETEXT) &&
                          TextOfUtf16(bytes(CF_UNICODETEXT)) == c.resultW;
                bAnsiCopy = clipboard.count(CF_TEXT) != 0;
                if (bResult && bAnsiCopy) {
                    EXPECT_EQ(TextOfAnsi(bytes(CF_TEXT)), c.resultA);
                }
            } else {
                bResult = TextOfAnsi(bytes(CF_TEXT)) == c.resultA && clipboard.size() == 1 &&
                          clipboard.count(CF_TEXT);
            }
            // Also when the clipboard refuses every format after it was
            // emptied: a clipboard emptied and left with nothing is never
            // committed.
            EXPECT_TRUE(bOriginal || bResult)
                << "the clipboard holds neither the original nor the result";

            // Every box asked for counts, also one that failed to show.
            for (const auto& box : win.BoxAttempts()) {
                if (box.text.find(u"Success!") != std::u16string::npos) {
                    EXPECT_TRUE(bResult && bAnsiCopy) << "success claimed";
                } else if (box.text.find(u"CF_UNICODETEXT Only") != std::u16string::npos) {
                    EXPECT_TRUE(bResult) << "a result claimed";
                } else if (box.text.rfind(u"Iuput length", 0) == 0) {
                    EXPECT_TRUE(bResult) << "an 8-bit result claimed";
                } else if (box.text == NOT_CHANGED_MESSAGE) {
                    EXPECT_FALSE(bResult) << "a placed result called a failure";
                    EXPECT_TRUE(bOriginal) << "the original claimed";
                    EXPECT_EQ(box.type, UINT{MB_ICONWARNING});
                    EXPECT_FALSE(box.bClipboardOpen);
                }
            }
            if (failed == "none") {
                EXPECT_TRUE(bResult);
                EXPECT_FALSE(win.BoxAttempts().empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultSweep,
    ::testing::Combine(::testing::Values(SweepCase{"utf16", CF_UNICODETEXT,
                                                   Utf16Bytes(u"if (a < b)\tx = \"y\";"),
                                                   u"if (a &lt; b)  x = &quot;y&quot;;",
                                                   "if (a &lt; b)  x = &quot;y&quot;;", true},
                                         SweepCase{"ansi", CF_TEXT, std::string("a/*b*/\r\n", 9),
                                                   u"", "a&#47;*b*&#47;\r\n", false},
                                         SweepCase{"banner", CF_UNICODETEXT, Utf16Bytes(u"v"),
                                                   BannerW(), Utf8(BannerW()), false}),
                       ::testing::Values(SweepOn::Fake, SweepOn::Folder)),
    [](const ::testing::TestParamInfo<std::tuple<SweepCase, SweepOn>>& info) {
        return std::string(std::get<0>(info.param).pszName) +
               (std::get<1>(info.param) == SweepOn::Fake ? "_fake" : "_folder");
    });

} // namespace
