// The folder desktop, used in this process.

#include "app/convert.h"
#include "desktops/folder.h"
#include "emulation/desktop.h"
#include "escape/escape.h"
#include "emulation/win32_emulation.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tobrin::FolderDesktop;
using tobrin::Win32Emulation;
using tobrin_test::Names;
using tobrin_test::ReadFileBytes;
using tobrin_test::ScopedEnv;
using tobrin_test::ScopedTempCwd;
using tobrin_test::ScopedUmask;
using tobrin_test::WriteFileBytes;

namespace {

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

unsigned ModeOf(const fs::path& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : ~0u;
}

// A FIFO whose other end a thread keeps offering bytes on, until the object
// ends: a reader that opens the FIFO and waits for a writer gets them, so a
// reader that should never have read it shows rather than hangs.
class FedFifo {
  public:
    FedFifo(const fs::path& path, std::string bytes) : m_path(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        m_thread = std::thread([this, bytes = std::move(bytes)] {
            while (!m_bStop) {
                int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    if (write(fd, bytes.data(), bytes.size()) < 0) {
                        // The reader has gone: offer them again.
                    }
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FedFifo() {
        m_bStop = true;
        m_thread.join();
    }

  private:
    fs::path m_path;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

class FolderTest : public ::testing::Test {
  protected:
    FolderTest()
        : desktop(tmp.Path() + "/desk"), win(desktop),
          clip(fs::path(desktop.Path()) / "clipboard") {
        m_pPrevious = tobrin::SetCurrentWin32(&win);
    }
    ~FolderTest() override { tobrin::SetCurrentWin32(m_pPrevious); }

    int Priority() {
        UINT list[2] = {CF_UNICODETEXT, CF_TEXT};
        return GetPriorityClipboardFormat(list, 2);
    }

    ScopedUmask mask{022};
    ScopedTempCwd tmp;
    FolderDesktop desktop;
    Win32Emulation win;
    fs::path clip;

  private:
    Win32Emulation* m_pPrevious;
};

TEST_F(FolderTest, CreatesItsFolderAndStartsEmpty) {
    EXPECT_TRUE(desktop.Usable());
    EXPECT_TRUE(fs::is_directory(desktop.Path()));
    EXPECT_EQ(Priority(), 0);
    fs::create_directories(clip);
    WriteFileBytes(clip / ".notes", "the desktop's own");
    EXPECT_EQ(Priority(), 0);
    WriteFileBytes(clip / "HTML Format", "<b>x</b>");
    EXPECT_EQ(Priority(), -1);
    WriteFileBytes(clip / "CF_TEXT", "x");
    EXPECT_EQ(Priority(), CF_TEXT);
    WriteFileBytes(clip / "CF_UNICODETEXT", std::string("x\0", 2));
    EXPECT_EQ(Priority(), CF_UNICODETEXT);
}

TEST_F(FolderTest, ReadsTextFilesAsTerminatedTexts) {
    WriteFileBytes(clip / "CF_UNICODETEXT",
                   std::string("a\0b\0c", 5)); // odd: the last byte is dropped
    WriteFileBytes(clip / "CF_TEXT", "\xE9t\xE9");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_UNICODETEXT)), std::string("a\0b\0\0\0", 6));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_TEXT)), std::string("\xE9t\xE9\0", 4));
    EXPECT_TRUE(GetClipboardData(CF_BITMAP) == NULL);
    EXPECT_TRUE(CloseClipboard());
    // Nothing was changed, so nothing was written.
    EXPECT_EQ(ReadFileBytes(clip / "CF_UNICODETEXT"), std::string("a\0b\0c", 5));
}

// A text block, once the program has copied it and unlocked it, gives its
// pages back and is read again from its file when it is locked again: never
// from a file that has changed meanwhile (the lock fails, no signal reaches
// the program), always from one that is only replaced or removed by name.
TEST_F(FolderTest, ATextBlockLetGoIsReadAgainOnlyFromItsUnchangedFile) {
    // Large enough for a block mapped on its own.
    std::string text;
    for (int i = 0; text.size() < (SIZE_T{6} << 20); ++i)
        text += std::string("l\0i\0n\0e\0", 8) + static_cast<char>('0' + i % 10) + '\0';
    const fs::path file = clip / "CF_UNICODETEXT";
    const struct {
        const char* pszCase;
        std::function<void()> change;
        bool bReadable;
    } cases[] = {
        {"unchanged", [] {}, true},
        {"truncated", [&] { fs::resize_file(file, text.size() / 2); }, false},
        {"grown", [&] { fs::resize_file(file, text.size() + 4096); }, false},
        {"rewritten in place, same size",
         [&] {
             std::string other = text;
             other[0] = 'X';
             int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, other.data(), 1, 0), 1);
             // A time stamp of its own, whatever the clock's resolution.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(futimens(fd, times), 0);
             close(fd);
         },
         false},
        {"replaced by another file",
         [&] {
             WriteFileBytes(clip / "new", "other");
             fs::rename(clip / "new", file);
         },
         true},
        {"removed", [&] { fs::remove(file); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        WriteFileBytes(file, text);
        ASSERT_TRUE(OpenClipboard(NULL));
        HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
        ASSERT_TRUE(h != NULL);
        EXPECT_EQ(BlockBytes(h), text + std::string(2, '\0'));
        EXPECT_TRUE(win.PagesLetGo(h));
        c.change();
        const char* p = static_cast<const char*>(GlobalLock(h));
        if (c.bReadable) {
            ASSERT_TRUE(p != NULL);
            EXPECT_TRUE(std::string(p, GlobalSize(h)) == text + std::string(2, '\0'));
            EXPECT_FALSE(win.PagesLetGo(h));
            GlobalUnlock(h);
            EXPECT_TRUE(win.PagesLetGo(h));
        } else {
            EXPECT_TRUE(p == NULL);
            EXPECT_TRUE(win.PagesLetGo(h));
        }
        EXPECT_EQ(GlobalSize(h), text.size() + 2);
        EXPECT_TRUE(CloseClipboard());
    }
    EXPECT_EQ(win.LiveGlobalBlocks(), 0);
}

// The descriptors this process has open.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The files of the new content are all written before any is synced: one
// that cannot be written after another has been leaves the clipboard as it
// was, and neither a folder nor a descriptor behind; a whole result leaves
// no descriptor either.
TEST_F(FolderTest, AFormatThatCannotBeWrittenAfterAnotherLeavesTheClipboardAndNoDescriptor) {
    // Large enough for a block mapped on its own, which can be let go.
    const std::string text(SIZE_T{6} << 20, 'w');
    const fs::path file = clip / "CF_UNICODETEXT";
    for (bool bChange : {true, false}) {
        SCOPED_TRACE(bChange ? "its file changed" : "unchanged");
        WriteFileBytes(file, text);
        fs::remove(clip / "CF_TEXT");
        const size_t cFds = OpenDescriptors();
        ASSERT_TRUE(OpenClipboard(NULL));
        HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
        ASSERT_TRUE(h != NULL);
        EXPECT_TRUE(BlockBytes(h) == text + std::string(2, '\0'));
        ASSERT_TRUE(win.PagesLetGo(h));
        // CF_TEXT is written first; the text block let go cannot be read
        // back from a file that has changed.
        EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("new\0", 4))) != NULL);
        if (bChange)
            fs::resize_file(file, text.size() / 2);
        EXPECT_EQ(CloseClipboard(), bChange ? FALSE : TRUE);
        EXPECT_EQ(OpenDescriptors(), cFds);
        EXPECT_EQ(fs::exists(clip / "CF_TEXT"), !bChange);
        if (bChange)
            EXPECT_EQ(fs::file_size(file), text.size() / 2);
        else
            EXPECT_TRUE(ReadFileBytes(file) == text); // written past its first stretches
        EXPECT_EQ(Names(desktop.Path()), (std::vector<std::string>{".lock", "clipboard"}));
        EXPECT_EQ(win.LiveGlobalBlocks(), 0);
    }
}

// Reallocating a block let go reads it back first; it keeps its pages from
// then on, and its file is no longer its own.
TEST_F(FolderTest, ABlockLetGoIsReadBackBeforeItIsReallocated) {
    std::string text(SIZE_T{5} << 20, 'r');
    text[text.size() - 1] = 'z';
    const fs::path file = fs::path(tmp.Path()) / "block";
    WriteFileBytes(file, text);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HGLOBAL h = win.GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    ASSERT_TRUE(h != NULL);
    char* p = static_cast<char*>(win.GlobalLock(h));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    ASSERT_TRUE(win.LetPagesGo(h, fd, text.size()));
    close(fd);
    EXPECT_FALSE(win.PagesLetGo(h)); // not while it is locked
    win.GlobalUnlock(h);
    ASSERT_TRUE(win.PagesLetGo(h));
    HGLOBAL hBig = win.GlobalReAlloc(h, text.size() + 2, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_TRUE(hBig != NULL);
    EXPECT_FALSE(win.PagesLetGo(hBig));
    fs::resize_file(file, 10);
    EXPECT_TRUE(BlockBytes(hBig) == text + std::string(2, '\0'));
    EXPECT_FALSE(win.PagesLetGo(hBig));
    EXPECT_EQ(win.GlobalFree(hBig), nullptr);
    EXPECT_EQ(win.LiveGlobalBlocks(), 0);
}

TEST_F(FolderTest, OnlyOneRunHasTheClipboardOpen) {
    FolderDesktop otherDesktop(desktop.Path());
    Win32Emulation other(otherDesktop);
    ASSERT_TRUE(win.OpenClipboard(NULL));
    EXPECT_FALSE(other.OpenClipboard(NULL));
    EXPECT_TRUE(win.CloseClipboard());
    EXPECT_TRUE(other.OpenClipboard(NULL));
    EXPECT_FALSE(win.OpenClipboard(NULL));
    EXPECT_TRUE(other.CloseClipboard());
}

// Another run, played by hand, holds the lock while it replaces the
// clipboard the way a file system without an atomic exchange makes it: the
// old folder aside, then the new one in its place.
TEST_F(FolderTest, ListingWaitsForARunThatIsReplacingTheClipboard) {
    const fs::path desk(desktop.Path());
    WriteFileBytes(clip / "CF_TEXT", "old");
    const int lockFd = open((desk / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    WriteFileBytes(desk / ".clipboard-abcdef" / "CF_UNICODETEXT", std::string("n\0", 2));
    fs::rename(clip, desk / ".clipboard-old-ghijkl");
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::rename(desk / ".clipboard-abcdef", clip);
        fs::remove_all(desk / ".clipboard-old-ghijkl");
        close(lockFd);
    });
    // Not "no text" at the moment without a clipboard folder: the other
    // run's result, once it is done.
    EXPECT_EQ(Priority(), CF_UNICODETEXT);
    other.join();

    // A run that keeps the lock past the wait: what the folder in place
    // holds is offered.
    const int heldFd = open((desk / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(heldFd, LOCK_EX), 0);
    fs::remove(clip / "CF_UNICODETEXT");
    WriteFileBytes(clip / "CF_TEXT", "t");
    EXPECT_EQ(Priority(), CF_TEXT);
    close(heldFd);
}

TEST_F(FolderTest, EmptyingRemovesEveryFormatAndClosingSwapsInTheNewContent) {
    WriteFileBytes(clip / "CF_TEXT", "old");
    WriteFileBytes(clip / "HTML Format", "<i>old</i>");
    WriteFileBytes(fs::path(desktop.Path()) / ".clipboard-left-by-a-crash" / "CF_TEXT", "half");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_FALSE(fs::exists(fs::path(desktop.Path()) / ".clipboard-left-by-a-crash"));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(Priority(), 0);
    EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("new\0junk", 8))) != NULL);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, BlockOf(std::string("n\0\0\0x\0", 6))) != NULL);
    // Until it is closed, the clipboard folder still holds the old content.
    EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "old");
    ASSERT_TRUE(CloseClipboard());

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(clip))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CF_TEXT", "CF_UNICODETEXT"}));
    EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "new");
    EXPECT_EQ(ReadFileBytes(clip / "CF_UNICODETEXT"), std::string("n\0", 2));
    for (const auto& entry : fs::directory_iterator(desktop.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".clipboard-", 0), 0u)
            << entry.path() << " left behind";
    EXPECT_EQ(win.LiveGlobalBlocks(), 0);
}

// A text file holds its block's text up to the terminator wherever it lies
// in a long block (the block is looked at a stretch at a time as it is
// written), or the whole block when it has none; other formats hold every
// byte, NULs included.
TEST_F(FolderTest, WritesLongTextsUpToTheirTerminatorWhereverItLies) {
    const SIZE_T cbBlock = SIZE_T{1} << 20;
    const struct {
        UINT uFormat;
        SIZE_T cbBlock;
        SIZE_T cbNul; // where the NUL is; cbBlock for none
        SIZE_T cbFile;
    } cases[] = {
        {CF_TEXT, cbBlock, cbBlock, cbBlock},
        {CF_TEXT, cbBlock, (256 << 10) - 1, (256 << 10) - 1},
        {CF_TEXT, cbBlock, 256 << 10, 256 << 10},
        {CF_TEXT, cbBlock, cbBlock - 1, cbBlock - 1},
        {CF_UNICODETEXT, cbBlock, cbBlock, cbBlock},
        {CF_UNICODETEXT, cbBlock + 1, cbBlock + 1, cbBlock}, // the odd byte is no unit
        {CF_UNICODETEXT, cbBlock, (512 << 10) + 6, (512 << 10) + 6},
        {CF_UNICODETEXT, cbBlock, 256 << 10, 256 << 10},
        {CF_UNICODETEXT, cbBlock, 2, 2},
        {0xC000, cbBlock, 1000, cbBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uFormat << " " << c.cbBlock << " " << c.cbNul);
        std::string bytes(c.cbBlock, 'q');
        for (SIZE_T i = 1; i < bytes.size(); i += 3)
            bytes[i] = static_cast<char>(i % 7 + 1);
        if (c.cbNul < c.cbBlock) {
            bytes[c.cbNul] = 0;
            if (c.uFormat == CF_UNICODETEXT)
                bytes[c.cbNul + 1] = 0;
        }
        ASSERT_TRUE(OpenClipboard(NULL));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_TRUE(SetClipboardData(c.uFormat, BlockOf(bytes)) != NULL);
        ASSERT_TRUE(CloseClipboard());
        const std::string name = tobrin::FolderNameForFormat(c.uFormat);
        EXPECT_TRUE(ReadFileBytes(clip / name) == bytes.substr(0, c.cbFile));
    }
}

TEST_F(FolderTest, BringsBackAClipboardThatAnInterruptedSwapLeftAside) {
    // What a run that died between the two renames of a non-atomic swap
    // leaves: the previous content aside, the new one still staged.
    fs::path desk(desktop.Path());
    WriteFileBytes(desk / ".clipboard-old-a1b2c3" / "CF_TEXT", "previous");
    WriteFileBytes(desk / ".clipboard-d4e5f6" / "CF_TEXT", "staged");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_EQ(BlockBytes(GetClipboardData(CF_TEXT)), std::string("previous\0", 9));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "previous");
    EXPECT_FALSE(fs::exists(desk / ".clipboard-d4e5f6"));
}

TEST_F(FolderTest, CleanupRemovesLinksAsLinksWithoutFollowingThem) {
    // What someone else could have planted: leftovers that are links to
    // another folder, and a link inside a leftover folder.
    fs::path desk(desktop.Path());
    fs::path victim = fs::path(tmp.Path()) / "victim";
    WriteFileBytes(victim / "thesis.txt", "years of work");
    WriteFileBytes(victim / "CF_TEXT", "victim's");
    fs::create_directory_symlink(victim, desk / ".clipboard-old-evil");
    fs::create_directory_symlink(victim, desk / ".clipboard-evil");
    fs::create_directories(desk / ".clipboard-x");
    fs::create_directory_symlink(victim, desk / ".clipboard-x" / "inner");
    ASSERT_TRUE(OpenClipboard(NULL));
    // A link is never taken for the clipboard an interrupted swap left aside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(clip)));
    EXPECT_EQ(Priority(), 0);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(Names(victim), (std::vector<std::string>{"CF_TEXT", "thesis.txt"}));
    EXPECT_EQ(Names(desk), (std::vector<std::string>{".lock"}));
}

TEST_F(FolderTest, AFifoIsNoFormat) {
    WriteFileBytes(clip / "CF_TEXT", "t");
    FedFifo fifo(clip / "HTML Format", "from the fifo");
    EXPECT_EQ(Priority(), CF_TEXT);
    UINT html = tobrin::FolderFormatForName("HTML Format");
    EXPECT_EQ(GetPriorityClipboardFormat(&html, 1), -1);
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(GetClipboardData(html) == NULL);
    // A new format without emptying: the others go along, but not the FIFO.
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, BlockOf(std::string("u\0\0\0", 4))) != NULL);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(Names(clip), (std::vector<std::string>{"CF_TEXT", "CF_UNICODETEXT"}));
    EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "t");

    fs::remove(clip / "CF_TEXT");
    fs::remove(clip / "CF_UNICODETEXT");
    FedFifo alone(clip / "CF_UNICODETEXT", std::string("f\0", 2));
    EXPECT_EQ(Priority(), 0) << "a clipboard of FIFOs is empty";
}

TEST_F(FolderTest, MakesItsFoldersPrivateAndKeepsTheModeTheUserGaveTheClipboard) {
    EXPECT_EQ(ModeOf(desktop.Path()), 0700u);
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("1\0", 2))) != NULL);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(ModeOf(clip), 0700u);

    for (unsigned mode : {0750u, 0500u}) {
        SCOPED_TRACE(mode);
        fs::permissions(clip, static_cast<fs::perms>(mode));
        ASSERT_TRUE(OpenClipboard(NULL));
        ASSERT_TRUE(EmptyClipboard());
        EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("2\0", 2))) != NULL);
        ASSERT_TRUE(CloseClipboard());
        EXPECT_EQ(ModeOf(clip), mode);
        fs::permissions(clip, fs::perms::owner_all);
        EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "2");
        // The previous folder is gone, even one its owner could not write to.
        EXPECT_EQ(Names(desktop.Path()), (std::vector<std::string>{".lock", "clipboard"}));
    }
}

// The platform calls over a folder desktop, with memory that can be made to
// run out.
class StarvedWin32 : public Win32Emulation {
  public:
    using Win32Emulation::Win32Emulation;
    enum class Starve { No, Null, Throw };
    Starve starve = Starve::No;
    HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) override {
        if (starve == Starve::Throw)
            throw std::bad_alloc();
        if (starve == Starve::Null)
            return NULL;
        return Win32Emulation::GlobalAlloc(uFlags, dwBytes);
    }
};

TEST(FolderMemory, AClipboardThatCannotBeWrittenForLackOfMemoryStaysAsItWasAndIsReleased) {
    ScopedUmask mask(022);
    for (auto starve : {StarvedWin32::Starve::Null, StarvedWin32::Starve::Throw}) {
        SCOPED_TRACE(static_cast<int>(starve));
        ScopedTempCwd tmp;
        fs::path desk = fs::path(tmp.Path()) / "desk";
        FolderDesktop folder(desk.string());
        StarvedWin32 starved(folder);
        WriteFileBytes(desk / "clipboard" / "CF_TEXT", "old");
        WriteFileBytes(desk / "clipboard" / "HTML Format", "<i>kept</i>");
        Win32Emulation* pPrevious = tobrin::SetCurrentWin32(&starved);
        ASSERT_TRUE(OpenClipboard(NULL));
        EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("new\0", 4))) != NULL);
        // "HTML Format" goes along with the new text, and cannot be read in.
        starved.starve = starve;
        EXPECT_FALSE(CloseClipboard());
        starved.starve = StarvedWin32::Starve::No;
        EXPECT_EQ(starved.LiveGlobalBlocks(), 0);
        FolderDesktop otherDesktop(desk.string());
        Win32Emulation other(otherDesktop);
        EXPECT_TRUE(other.OpenClipboard(NULL)) << "the lock is still held";
        EXPECT_TRUE(other.CloseClipboard());
        EXPECT_EQ(ReadFileBytes(desk / "clipboard" / "CF_TEXT"), "old");
        EXPECT_EQ(ReadFileBytes(desk / "clipboard" / "HTML Format"), "<i>kept</i>");
        EXPECT_EQ(Names(desk), (std::vector<std::string>{".lock", "clipboard"}));
        tobrin::SetCurrentWin32(pPrevious);
    }
}

// A clipboard that takes no format: a run empties it, then can place neither
// its result nor the user's text back.
class RefusingWin32 : public Win32Emulation {
  public:
    using Win32Emulation::Win32Emulation;
    HANDLE SetClipboardData(UINT, HANDLE) override { return NULL; }
};

TEST(FolderCommit, AClipboardEmptiedThatCouldNotBeFilledKeepsItsContent) {
    ScopedUmask mask(022);
    ScopedTempCwd tmp;
    fs::path desk = fs::path(tmp.Path()) / "desk";
    FolderDesktop folder(desk.string());
    RefusingWin32 refusing(folder);
    WriteFileBytes(desk / "clipboard" / "CF_TEXT", "a<b");
    WriteFileBytes(desk / "clipboard" / "HTML Format", "<i>kept</i>");
    Win32Emulation* pPrevious = tobrin::SetCurrentWin32(&refusing);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ConvertClipboard(NULL, NULL, NULL, 0), 1);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    tobrin::SetCurrentWin32(pPrevious);
    EXPECT_EQ(ReadFileBytes(desk / "clipboard" / "CF_TEXT"), "a<b");
    EXPECT_EQ(ReadFileBytes(desk / "clipboard" / "HTML Format"), "<i>kept</i>");
    EXPECT_EQ(Names(desk), (std::vector<std::string>{".lock", "clipboard"}));
    EXPECT_EQ(refusing.LiveGlobalBlocks(), 0);
    // What the box says is true now: the clipboard keeps the user's text.
    EXPECT_EQ(shown, tobrin::BoxAsLines(NOT_CHANGED_MESSAGE, PROGRAM_TITLE_W, MB_ICONWARNING));
}

// A desktop all of whose services run out of memory, under calls that all
// run out of it too.
class ExhaustedDesktop : public tobrin::Desktop {
  public:
    SHORT KeyState(int) override { throw std::bad_alloc(); }
    int ShowBox(LPCWSTR, LPCWSTR, UINT) override { throw std::bad_alloc(); }
    void WriteDebugLine(LPCWSTR) override { throw std::bad_alloc(); }
    void Pause(DWORD) override { throw std::bad_alloc(); }
};

class ExhaustedWin32 : public Win32Emulation {
  public:
    using Win32Emulation::Win32Emulation;
    int GetPriorityClipboardFormat(UINT*, int) override { throw std::bad_alloc(); }
    BOOL OpenClipboard(HWND) override { throw std::bad_alloc(); }
    BOOL CloseClipboard() override { throw std::bad_alloc(); }
    BOOL EmptyClipboard() override { throw std::bad_alloc(); }
    HANDLE GetClipboardData(UINT) override { throw std::bad_alloc(); }
    HANDLE SetClipboardData(UINT, HANDLE) override { throw std::bad_alloc(); }
    HGLOBAL GlobalAlloc(UINT, SIZE_T) override { throw std::bad_alloc(); }
    HGLOBAL GlobalReAlloc(HGLOBAL, SIZE_T, UINT) override { throw std::bad_alloc(); }
    LPVOID GlobalLock(HGLOBAL) override { throw std::bad_alloc(); }
    BOOL GlobalUnlock(HGLOBAL) override { throw std::bad_alloc(); }
    SIZE_T GlobalSize(HGLOBAL) override { throw std::bad_alloc(); }
    HGLOBAL GlobalFree(HGLOBAL) override { throw std::bad_alloc(); }
};

TEST(PlatformCalls, ADesktopOutOfMemoryGivesEachCallsFailureValue) {
    ExhaustedDesktop desktop;
    ExhaustedWin32 exhausted(desktop);
    Win32Emulation* pPrevious = tobrin::SetCurrentWin32(&exhausted);
    UINT list[1] = {CF_TEXT};
    int block = 0;
    HGLOBAL h = &block;
    EXPECT_EQ(GetKeyState(VK_SCROLL), 0);
    EXPECT_EQ(MessageBoxW(NULL, WTEXT("t"), WTEXT("c"), MB_ICONINFORMATION), 0);
    OutputDebugStringW(WTEXT("line"));
    Sleep(0);
    EXPECT_EQ(GetPriorityClipboardFormat(list, 1), -1);
    EXPECT_FALSE(OpenClipboard(NULL));
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_TRUE(GetClipboardData(CF_TEXT) == NULL);
    EXPECT_TRUE(SetClipboardData(CF_TEXT, h) == NULL);
    EXPECT_TRUE(GlobalAlloc(GHND, 8) == NULL);
    EXPECT_TRUE(GlobalReAlloc(h, 8, GMEM_MOVEABLE) == NULL);
    EXPECT_TRUE(GlobalLock(h) == NULL);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFree(h), h);
    tobrin::SetCurrentWin32(pPrevious);
}

// The pages of a large block in the whole of memory that nobody has written
// yet, counted with mincore.
size_t ResidentBytes(const void* p, size_t cb) {
    const size_t cbPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(cbPage - 1);
    const size_t cPages = (reinterpret_cast<uintptr_t>(p) + cb - start + cbPage - 1) / cbPage;
    std::vector<unsigned char> in(cPages);
    if (mincore(reinterpret_cast<void*>(start), cPages * cbPage, in.data()) != 0)
        return cb;
    return static_cast<size_t>(
               std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; })) *
           cbPage;
}

// A large zero-filled block costs no memory until it is written, even after
// malloc has seen large blocks come and go; shrinking keeps it where it is
// (no copy) with its contents, and growing it zero-fills the new part.
TEST(GlobalMemory, LargeBlocksStayUntouchedAndShrinkInPlace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with AddressSanitizer, every block comes from its allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "built with AddressSanitizer, every block comes from its allocator";
#endif
#endif
    tobrin::Desktop desktop;
    Win32Emulation win(desktop);
    // A large block freed makes malloc serve the next ones from its heap,
    // where a block written and freed leaves its pages behind.
    const SIZE_T cb = SIZE_T{12} << 20;
    win.GlobalFree(win.GlobalAlloc(GHND, SIZE_T{16} << 20));
    HGLOBAL hUsed = win.GlobalAlloc(GHND, cb);
    ASSERT_TRUE(hUsed != NULL);
    std::memset(win.GlobalLock(hUsed), 'u', cb);
    win.GlobalUnlock(hUsed);
    win.GlobalFree(hUsed);
    HGLOBAL h = win.GlobalAlloc(GHND, cb);
    ASSERT_TRUE(h != NULL);
    char* p = static_cast<char*>(win.GlobalLock(h));
    EXPECT_LT(ResidentBytes(p, cb), cb / 8);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[cb / 2], 0);
    EXPECT_EQ(p[cb - 1], 0);
    std::memset(p, 'x', SIZE_T{1} << 20);
    win.GlobalUnlock(h);

    for (SIZE_T cbSmall : {(SIZE_T{1} << 20) + 3, SIZE_T{5}}) {
        SCOPED_TRACE(cbSmall);
        HGLOBAL hSmall = win.GlobalReAlloc(h, cbSmall, GMEM_MOVEABLE);
        ASSERT_TRUE(hSmall != NULL);
        EXPECT_EQ(hSmall, h);
        EXPECT_EQ(win.GlobalSize(hSmall), cbSmall);
        const char* q = static_cast<const char*>(win.GlobalLock(hSmall));
        EXPECT_EQ(q[0], 'x');
        EXPECT_EQ(q[cbSmall - 1], cbSmall > (SIZE_T{1} << 20) ? 0 : 'x');
        win.GlobalUnlock(hSmall);
        h = hSmall;
    }
    HGLOBAL hBig = win.GlobalReAlloc(h, cb, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_TRUE(hBig != NULL);
    const char* q = static_cast<const char*>(win.GlobalLock(hBig));
    EXPECT_EQ(std::string(q, 5), "xxxxx");
    EXPECT_EQ(std::count(q + 5, q + cb, 'x'), 0);
    win.GlobalUnlock(hBig);
    EXPECT_EQ(win.GlobalFree(hBig), nullptr);
    EXPECT_EQ(win.LiveGlobalBlocks(), 0);
}

// The first page of a large block (its header, then the start of its
// contents) ends on a huge page's boundary, wherever the libraries loaded
// have left room: else huge pages would cover only the aligned middle of
// it, and its head and tail would be faulted in page by page.
TEST(GlobalMemory, LargeBlocksStartOnAHugePageBoundary) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with AddressSanitizer, every block comes from its allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "built with AddressSanitizer, every block comes from its allocator";
#endif
#endif
    tobrin::Desktop desktop;
    Win32Emulation win(desktop);
    const uintptr_t cbHuge = uintptr_t{2} << 20;
    const uintptr_t cbPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (SIZE_T cb : {(SIZE_T{4} << 20) + 18, (SIZE_T{12} << 20) + 5, SIZE_T{64} << 20}) {
        SCOPED_TRACE(cb);
        HGLOBAL h = win.GlobalAlloc(GHND, cb);
        ASSERT_TRUE(h != NULL);
        char* p = static_cast<char*>(win.GlobalLock(h));
        EXPECT_EQ(((reinterpret_cast<uintptr_t>(p) & ~(cbPage - 1)) + cbPage) & (cbHuge - 1), 0u);
        // All of it is there to write.
        p[0] = 'a';
        p[cb - 1] = 'z';
        win.GlobalUnlock(h);
        EXPECT_EQ(win.GlobalFree(h), nullptr);
    }
    EXPECT_EQ(win.LiveGlobalBlocks(), 0);
}

TEST_F(FolderTest, KeepsFormatsItDidNotTouch) {
    WriteFileBytes(clip / "HTML Format", "<i>kept</i>");
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(SetClipboardData(CF_TEXT, BlockOf(std::string("t\0", 2))) != NULL);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(ReadFileBytes(clip / "HTML Format"), "<i>kept</i>");
    EXPECT_EQ(ReadFileBytes(clip / "CF_TEXT"), "t");
}

TEST_F(FolderTest, ReadsScrollLockFromItsFile) {
    EXPECT_EQ(GetKeyState(VK_SCROLL), 0); // no file
    const struct {
        const char* pszWords;
        int state;
    } cases[] = {
        {"", 0},
        {"held", KEY_STATE_DOWN},
        {"toggled\n", KEY_STATE_TOGGLED},
        {"  toggled\theld\r\n", KEY_STATE_DOWN | KEY_STATE_TOGGLED},
        {"HELD on toggledx", 0},
        {"off held", KEY_STATE_DOWN},
    };
    for (const auto& c : cases) {
        WriteFileBytes(fs::path(desktop.Path()) / "scroll-lock", c.pszWords);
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

TEST(FolderDesktopPlace, FollowsTheEnvironment) {
    // A relative HOME would name a different folder from each current
    // directory: the account's home folder is taken instead.
    struct passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw != nullptr && pw->pw_dir && pw->pw_dir[0] == '/');
    const std::string account = std::string(pw->pw_dir) + "/.local/state/tobrin/desktop";
    const struct {
        const char* pszDesktop;
        const char* pszState;
        const char* pszHome;
        std::string want;
    } cases[] = {
        {"/d/x", "/s", "/h", "/d/x"},
        {"", "/s", "/h", "/s/tobrin/desktop"},
        {nullptr, "/s", "/h", "/s/tobrin/desktop"},
        {nullptr, "/s", "relative", "/s/tobrin/desktop"},
        {nullptr, "relative", "/h", "/h/.local/state/tobrin/desktop"},
        {nullptr, "", "/h", "/h/.local/state/tobrin/desktop"},
        {nullptr, nullptr, "/h", "/h/.local/state/tobrin/desktop"},
        {nullptr, nullptr, "relative", account},
        {nullptr, "relative", "", account},
        {nullptr, nullptr, nullptr, account},
    };
    for (const auto& c : cases) {
        ScopedEnv desktop("TOBRIN_DESKTOP", c.pszDesktop);
        ScopedEnv state("XDG_STATE_HOME", c.pszState);
        ScopedEnv home("HOME", c.pszHome);
        EXPECT_EQ(tobrin::DefaultDesktopFolder(), c.want)
            << (c.pszState ? c.pszState : "(unset)") << ", " << (c.pszHome ? c.pszHome : "(unset)");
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
