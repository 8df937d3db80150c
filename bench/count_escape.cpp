// Runs one escaper once over a generated corpus, for instruction counts:
//   tobrin_count A|W KIND MODE BYTES [LEVEL]
// (MODE is off, held or toggled; the 8-bit path ignores it; LEVEL holds the
// fast scan to 0 portable or 1 SSE2). Run it under callgrind with
// --toggle-collect='EscapeTextA(*' or 'EscapeTextW(*'; it prints the units.
#include "bench_desktop.h"
#include "corpus.h"
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(
            stderr, "usage: %s A|W prose-lf|prose-crlf|markup|cjk off|held|toggled BYTES [LEVEL]\n",
            argv[0]);
        return 2;
    }
    if (argc == 6)
        SetFastScanLevel(std::atoi(argv[5]));
    const std::string path = argv[1];
    CorpusKind kind;
    if (!CorpusFromName(argv[2], &kind)) {
        std::fprintf(stderr, "%s: no corpus '%s'\n", argv[0], argv[2]);
        return 2;
    }
    const std::size_t cb = std::strtoull(argv[4], nullptr, 10);
    BenchDesktop desktop;
    desktop.SetScrollLock(argv[3]);
    if (path == "A") {
        const std::string text = MakeCorpusA(kind, cb);
        std::vector<CHAR> out(16 * text.size() + 1024);
        EscapeTextA(text.c_str(), out.data());
        std::printf("%zu\n", text.size());
    } else {
        const std::basic_string<WCHAR> text = MakeCorpusW(kind, cb);
        std::vector<WCHAR> out(16 * text.size() + 512);
        EscapeTextW(text.c_str(), out.data());
        std::printf("%zu\n", text.size());
    }
    return 0;
}
