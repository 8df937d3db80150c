// The comparison the fuzz targets make, on the in-memory test desktop.
#include "fuzz_common.h"

#include "escape/escape.h"
#include "escape/escape_internal.h"
#include "platform/testing/fake.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSettingsFiles[] = {
    nullptr,
    "dslash=1\ntab=16\nnl2br=3\n",
    "quot=0\napos=1\ntab=0\nnl2br=1\n",
    "apos=0\ntab=1\nsilent=1\n",
};

constexpr unsigned kFolders = sizeof kSettingsFiles / sizeof kSettingsFiles[0];

std::string g_aFolder[kFolders];

void Check(bool bHolds, const char* pszWhat) {
    if (!bHolds) {
        std::fprintf(stderr, "fast and reference escapers differ: %s\n", pszWhat);
        std::abort();
    }
}

template <typename T> struct Outcome {
    BOOL bResult;
    std::vector<T> out;
    std::vector<tobrin::FakeBox> boxes;
    std::vector<std::u16string> debug;
};

template <typename T> std::size_t Length(const std::vector<T>& in) {
    std::size_t n = 0;
    while (in[n])
        ++n;
    return n;
}

template <typename T>
Outcome<T> Run(BOOL (*pEscape)(const T*, T*), const std::vector<T>& in, int nScrollLock,
               UINT uCodePage) {
    tobrin::FakeDesktop fake;
    fake.SetScrollLock(nScrollLock == 1, nScrollLock == 2);
    fake.SetAnsiCodePage(uCodePage);
    const std::size_t n = Length(in);
    Outcome<T> o;
    // Room for the banner only where the banner can come.
    o.out.assign(n == 1 && in[0] == 'v' ? VERSION_BANNER_CCH : 16 * n + 1, 0);
    bSilent = 0;
    o.bResult = pEscape(in.data(), o.out.data());
    o.boxes = fake.Boxes();
    o.debug = fake.DebugLines();
    return o;
}

template <typename T>
void Compare(BOOL (*pFast)(const T*, T*), BOOL (*pRef)(const T*, T*), const std::vector<T>& in,
             int nScrollLock, UINT uCodePage) {
    const std::size_t n = Length(in);
    const Outcome<T> ref = Run(pRef, in, nScrollLock, uCodePage);
    for (int nLevel = 0; nLevel <= 2; ++nLevel) {
        SetFastScanLevel(nLevel);
        const Outcome<T> fast = Run(pFast, in, nScrollLock, uCodePage);
        Check(fast.bResult == ref.bResult, "result");
        Check(fast.out == ref.out, "output block");
        Check(fast.debug == ref.debug, "debug lines");
        Check(fast.boxes.size() == ref.boxes.size(), "number of boxes");
        for (std::size_t i = 0; i < fast.boxes.size(); ++i) {
            Check(fast.boxes[i].text == ref.boxes[i].text, "box text");
            Check(fast.boxes[i].caption == ref.boxes[i].caption, "box caption");
            Check(fast.boxes[i].type == ref.boxes[i].type, "box icon");
        }
        if (!(n == 1 && in[0] == 'v'))
            Check(Length(fast.out) <= 16 * n, "more than 16 output units per input unit");
    }
    SetFastScanLevel(2);
}

void RemoveSettingsFolders() {
    for (const std::string& folder : g_aFolder) {
        std::remove((folder + "/tobrin.ini").c_str());
        rmdir(folder.c_str());
    }
}

} // namespace

void EnterSettingsFolder(unsigned i) {
    if (g_aFolder[0].empty()) {
        std::atexit(RemoveSettingsFolders);
        for (unsigned f = 0; f < kFolders; ++f) {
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
    if (chdir(g_aFolder[i % kFolders].c_str()) != 0)
        std::abort();
}

void CheckEscapeA(const CHAR* p, std::size_t n) {
    std::vector<CHAR> in(p, p + n);
    in.push_back(0);
    Compare(EscapeTextA, EscapeTextRefA, in, 0, 1252);
}

void CheckEscapeW(const WCHAR* p, std::size_t n, int nScrollLock, UINT uCodePage) {
    std::vector<WCHAR> in(p, p + n);
    in.push_back(0);
    Compare(EscapeTextW, EscapeTextRefW, in, nScrollLock, uCodePage);
}
