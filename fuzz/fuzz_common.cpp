// The comparison the fuzz targets make, on the in-memory test desktop.
#include "fuzz_common.h"

#include "harness/escape_compare.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The index is the folder number. The null entry must stay first, because the filter target passes
// --no-settings for folder 0 and names tobrin.ini for the others.
const char* const kSettingsFiles[] = {
    nullptr,
    "dslash=1\ntab=16\nnl2br=3\n",
    "quot=0\napos=1\ntab=0\nnl2br=1\n",
    "apos=0\ntab=1\nsilent=1\n",
};

constexpr unsigned kFolders = sizeof kSettingsFiles / sizeof kSettingsFiles[0];

// An empty first name means the folders are not made yet.
std::string g_aFolder[kFolders];

// An empty string means the two escapers agree. Aborting makes the fuzzer keep the input as a
// crash.
void Check(const std::string& what) {
    if (!what.empty()) {
        std::fprintf(stderr, "fast and reference escapers differ: %s\n", what.c_str());
        std::abort();
    }
}

// In the folder without a tobrin.ini the first removal just fails. rmdir needs the folder empty,
// so the file goes first.
void RemoveSettingsFolders() {
    for (const std::string& folder : g_aFolder) {
        std::remove((folder + "/tobrin.ini").c_str());
        rmdir(folder.c_str());
    }
}

} // namespace

void EnterSettingsFolder(unsigned i) {
    if (g_aFolder[0].empty()) {
        // Exit handlers do not run on abort, so a failed check leaves the folders in /tmp.
        std::atexit(RemoveSettingsFolders);
        for (unsigned f = 0; f < kFolders; ++f) {
            // mkdtemp writes the name over the X's, so each pass needs a fresh, writable array.
            char szTemplate[] = "/tmp/tobrin-fuzz-XXXXXX";
            if (!mkdtemp(szTemplate))
                std::abort();
            g_aFolder[f] = szTemplate;
            if (kSettingsFiles[f]) {
                FILE* pFile = std::fopen((g_aFolder[f] + "/tobrin.ini").c_str(), "wb");
                if (!pFile)
                    std::abort();
                std::fputs(kSettingsFiles[f], pFile);
                std::fclose(pFile);
            }
        }
    }
    // With four folders the remainder equals the low two bits, so a caller may pass its whole
    // first byte: 0xD6 is 214, and 214 % 4 gives folder 2.
    if (chdir(g_aFolder[i % kFolders].c_str()) != 0)
        std::abort();
}

void CheckEscapeA(const CHAR* p, std::size_t n) {
    const tobrin_test::EscapeDesk desk = {"8-bit", false, false, 1252};
    Check(tobrin_test::CompareEscapersA(std::vector<CHAR>(p, p + n), desk));
}

void CheckTablesScanA(const CHAR* p, std::size_t n, unsigned i, bool bDoubleSlash) {
    // Seven texts for a three-bit choice: 7 wraps to 0, CR LF again.
    static const char* const kNewlines[] = {"\r\n",   "\n",         "<br>\r\n", "<br>\n",
                                            "<BR>\n", "<br />\r\n", "<br />\n"};
    Check(tobrin_test::CompareTablesScanA(std::vector<CHAR>(p, p + n),
                                          kNewlines[i % (sizeof kNewlines / sizeof kNewlines[0])],
                                          bDoubleSlash));
}

void CheckEscapeW(const WCHAR* p, std::size_t n, int nScrollLock, UINT uCodePage) {
    // Any value but 1 and 2 counts as off, so held and toggled are never both set.
    const tobrin_test::EscapeDesk desk = {nScrollLock == 1   ? "held"
                                          : nScrollLock == 2 ? "toggled"
                                                             : "off",
                                          nScrollLock == 1, nScrollLock == 2, uCodePage};
    Check(tobrin_test::CompareEscapersW(std::vector<WCHAR>(p, p + n), desk));
}
