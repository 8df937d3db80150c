// Times EscapeTextA over files, for bench/peers.sh, which runs it in turn
// with other escapers over the same corpus files:
//   tobrin_time_escape LEVEL MIN_SECONDS FILE...
// LEVEL holds the fast scan to 1 (SSE2) or lets it take 2 (AVX2, when the
// processor has it). Each file is converted into one buffer, kept from run
// to run, until MIN_SECONDS have passed (at least five runs); a line for each
// file gives the level the scan ran at, the file, its bytes and the best run
// in nanoseconds, separated by tabs.
#include "bench_desktop.h"
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The least number of runs of a file, whatever MIN_SECONDS says.
#define MIN_RUNS 5

// Each run's first output byte goes here, so that no run can be left out.
volatile CHAR g_cSink;

bool ReadFile(const char* pszPath, std::string* pText) {
    std::ifstream file(pszPath, std::ios::binary);
    if (!file)
        return false;
    pText->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LEVEL MIN_SECONDS FILE...\n", argv[0]);
        return 2;
    }
    SetFastScanLevel(std::atoi(argv[1]));
    const double minSeconds = std::atof(argv[2]);
    BenchDesktop desktop;
    for (int i = 3; i < argc; ++i) {
        std::string text;
        if (!ReadFile(argv[i], &text)) {
            std::perror(argv[i]);
            return 1;
        }
        std::vector<CHAR> out(16 * text.size() + 1024);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        long long nsBest = -1;
        for (int nRuns = 0;
             nRuns < MIN_RUNS ||
             std::chrono::duration<double>(Clock::now() - start).count() < minSeconds;
             ++nRuns) {
            const Clock::time_point before = Clock::now();
            EscapeTextA(text.c_str(), out.data());
            const long long ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count();
            if (nsBest < 0 || ns < nsBest)
                nsBest = ns;
            g_cSink = out[0];
        }
        std::printf("%d\t%s\t%zu\t%lld\n", FastScanLevel(), argv[i], text.size(), nsBest);
    }
    return 0;
}
