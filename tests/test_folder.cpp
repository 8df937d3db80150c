// The folder desktop, used in this process.

#include "platform/backend_folder.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tobrin::FolderBackend;
using tobrin_test::ScopedTempCwd;

namespace {

std::string ReadFile(const fs::path& path) {
    return tobrin_test::ReadFileBytes(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    tobrin_test::WriteFileBytes(path.string(), bytes);
}

// The bytes of a clipboard block.
std::string BlockBytes(HGLOBAL hMem) {
    const char* p = static_cast<const char*>(GlobalLock(hMem));
    std::string bytes(p, GlobalSize(hMem));
    GlobalUnlock(hMem);
    return bytes;
}

HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL hMem = GlobalAlloc(GHND, bytes.size());
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(GlobalLock(hMem)));
    GlobalUnlock(hMem);
    return hMem;
}

class FolderTest : public ::testing::Test {
  protected:
    FolderTest() : desktop(tmp.Path() + "/desk"), clip(fs::path(desktop.Path()) / "clipboard") {
        m_pPrevious = tobrin::SetPlatformBackend(&desktop);
    }
    ~FolderTest() override { tobrin::SetPlatformBackend(m_pPrevious); }

    int Priority() {
        UINT list[2] = {CF_UNICODETEXT, CF_TEXT};
        return GetPriorityClipboardFormat(list, 2);
    }

    ScopedTempCwd tmp;
    FolderBackend desktop;
    fs::path clip;

  private:
    tobrin::PlatformBackend* m_pPrevious;
};

TEST_F(FolderTest, CreatesItsFolderAndStartsEmpty) {
    EXPECT_TRUE(desktop.Usable());
    EXPECT_TRUE(fs::is_directory(desktop.Path()));
    EXPECT_EQ(Priority(), 0);
    fs::create_directories(clip);
    WriteFile(clip / ".notes", "backend's own");
    EXPECT_EQ(Priority(), 0);
    WriteFile(clip / "HTML Format", "<b>x</b>");
    EXPECT_EQ(Priority(), -1);
    WriteFile(clip / "CF_TEXT", "x");
    EXPECT_EQ(Priority(), CF_TEXT);
    WriteFile(clip / "CF_UNICODETEXT", std::string("x\0", 2));
    EXPECT_EQ(Priority(), CF_UNICODETEXT);
}

TEST_F(FolderTest, ReadsTextFilesAsTerminatedTexts) {
    WriteFile(clip / "CF_UNICODETEXT", std::string("a\0b\0c", 5)); // odd: the last byte is dropped
    WriteFile(clip / "CF_TEXT", "\xE9t\xE9");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_UNICODETEXT)), std::string("a\0b\0\0\0", 6));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_TEXT)), std::string("\xE9t\xE9\0", 4));
    EXPECT_TRUE(GetClipboardData(CF_BITMAP) == NULL);
    EXPECT_TRUE(CloseClipboard());
    // Nothing was changed, so nothing was written.
    EXPECT_EQ(ReadFile(clip / "CF_UNICODETEXT"), std::string("a\0b\0c", 5));
}

TEST_F(FolderTest, OnlyOneRunHasTheClipboardOpen) {
    FolderBackend other(desktop.Path());
    ASSERT_TRUE(desktop.OpenClipboard(NULL));
    EXPECT_FALSE(other.OpenClipboard(NULL));
    EXPECT_TRUE(desktop.CloseClipboard());
    EXPECT_TRUE(other.OpenClipboard(NULL));
    EXPECT_FALSE(desktop.OpenClipboard(NULL));
    EXPECT_TRUE(other.CloseClipboard());
}

TEST_F(FolderTest, EmptyingRemovesEveryFormatAndClosingSwapsInTheNewContent) {
    WriteFile(clip / "CF_TEXT", "old");
    WriteFile(clip / "HTML Format", "<i>old</i>");
    WriteFile(fs::path(desktop.Path()) / ".clipboard-left-by-a-crash" / "CF_TEXT", "half");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_FALSE(fs::exists(fs::path(desktop.Path()) / ".clipboard-left-by-a-crash"));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(Priority(), 0);
    EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("new\0junk", 8))) != NULL);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, BlockOf(std::string("n\0\0\0x\0", 6))) != NULL);
    // Until it is closed, the clipboard folder still holds the old content.
    EXPECT_EQ(ReadFile(clip / "CF_TEXT"), "old");
    ASSERT_TRUE(CloseClipboard());

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(clip))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CF_TEXT", "CF_UNICODETEXT"}));
    EXPECT_EQ(ReadFile(clip / "CF_TEXT"), "new");
    EXPECT_EQ(ReadFile(clip / "CF_UNICODETEXT"), std::string("n\0", 2));
    for (const auto& entry : fs::directory_iterator(desktop.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".clipboard-", 0), 0u)
            << entry.path() << " left behind";
    EXPECT_EQ(desktop.LiveGlobalBlocks(), 0);
}

TEST_F(FolderTest, BringsBackAClipboardThatAnInterruptedSwapLeftAside) {
    // What a run that died between the two renames of a non-atomic swap
    // leaves: the previous content aside, the new one still staged.
    fs::path desk(desktop.Path());
    WriteFile(desk / ".clipboard-old-a1b2c3" / "CF_TEXT", "previous");
    WriteFile(desk / ".clipboard-d4e5f6" / "CF_TEXT", "staged");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_TEXT)), std::string("previous\0", 9));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(ReadFile(clip / "CF_TEXT"), "previous");
    EXPECT_FALSE(fs::exists(desk / ".clipboard-d4e5f6"));
}

TEST_F(FolderTest, KeepsFormatsItDidNotTouch) {
    WriteFile(clip / "HTML Format", "<i>kept</i>");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("t\0", 2))) != NULL);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(ReadFile(clip / "HTML Format"), "<i>kept</i>");
    EXPECT_EQ(ReadFile(clip / "CF_TEXT"), "t");
}

TEST_F(FolderTest, ReadsScrollLockFromItsFile) {
    EXPECT_EQ(GetKeyState(VK_SCROLL), 0); // no file
    const struct {
        const char* pszWords;
        int state;
    } cases[] = {
        {"", 0},
        {"held", 0x8000},
        {"toggled\n", 0x0001},
        {"  toggled\theld\r\n", 0x8001},
        {"HELD on toggledx", 0},
        {"off held", 0x8000},
    };
    for (const auto& c : cases) {
        WriteFile(fs::path(desktop.Path()) / "scroll-lock", c.pszWords);
        EXPECT_EQ(static_cast<WORD>(GetKeyState(VK_SCROLL)), c.state) << '"' << c.pszWords << '"';
        EXPECT_EQ(GetKeyState(0x41), 0);
    }
}

TEST_F(FolderTest, PrintsEachBoxWithItsCaptionIconAndLines) {
    const struct {
        const WCHAR* pszText;
        UINT uType;
        const char* pszPrinted;
    } cases[] = {
        {WTEXT("Iuput length: 3\r\nOutput length: 6\r\nSuccess!\r\n"), MB_ICONINFORMATION,
         "[cap] information\nIuput length: 3\nOutput length: 6\nSuccess!\n\n"},
        {WTEXT("one\rtwo\nthree"), MB_ICONWARNING, "[cap] warning\none\ntwo\nthree\n\n"},
        {WTEXT("a\r\r\nb\n\r"), MB_ICONINFORMATION, "[cap] information\na\n\nb\n\n\n"},
        {WTEXT(""), MB_ICONINFORMATION, "[cap] information\n\n\n"},
        {WTEXT("\u00e9\u20ac"), MB_ICONINFORMATION, "[cap] information\n\xC3\xA9\xE2\x82\xAC\n\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(MessageBoxW(NULL, c.pszText, WTEXT("cap"), c.uType), IDOK);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.pszPrinted);
    }
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_name(pszName) {
        if (const char* p = std::getenv(pszName))
            m_old = p;
        if (pszValue)
            setenv(pszName, pszValue, 1);
        else
            unsetenv(pszName);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST(FolderDesktopPlace, FollowsTheEnvironment) {
    const struct {
        const char* pszDesktop;
        const char* pszState;
        const char* pszWant;
    } cases[] = {
        {"/d/x", "/s", "/d/x"},
        {"", "/s", "/s/tobrin/desktop"},
        {nullptr, "/s", "/s/tobrin/desktop"},
        {nullptr, "relative", "/h/.local/state/tobrin/desktop"},
        {nullptr, "", "/h/.local/state/tobrin/desktop"},
        {nullptr, nullptr, "/h/.local/state/tobrin/desktop"},
    };
    ScopedEnv home("HOME", "/h");
    for (const auto& c : cases) {
        ScopedEnv desktop("TOBRIN_DESKTOP", c.pszDesktop);
        ScopedEnv state("XDG_STATE_HOME", c.pszState);
        EXPECT_EQ(tobrin::DefaultDesktopFolder(), c.pszWant);
    }
}

TEST(FolderFormats, NamesMapBothWays) {
    EXPECT_EQ(tobrin::FolderFormatForName("CF_TEXT"), static_cast<UINT>(CF_TEXT));
    EXPECT_EQ(tobrin::FolderFormatForName("CF_UNICODETEXT"), static_cast<UINT>(CF_UNICODETEXT));
    UINT uHtml = tobrin::FolderFormatForName("HTML Format");
    EXPECT_GE(uHtml, 0xC000u);
    EXPECT_EQ(tobrin::FolderFormatForName("HTML Format"), uHtml);
    EXPECT_EQ(tobrin::FolderNameForFormat(uHtml), "HTML Format");
    EXPECT_EQ(tobrin::FolderNameForFormat(CF_BITMAP), "CF_BITMAP");
}

} // namespace
