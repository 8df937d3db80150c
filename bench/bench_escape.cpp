// Throughput of the escapers on the generated corpora, beside memcpy of the
// same number of input bytes, so that every figure reads as a ratio to
// memcpy within one run. Names: memcpy/SIZE, memcpy-x8/SIZE (eight times
// as many bytes copied, counted as SIZE: the floor of a conversion whose
// output is eight times its input, as a text of references is), A/KIND/SIZE
// (8-bit path),
// W/KIND/MODE/SIZE (UTF-16 path with Scroll Lock off, held or toggled), and
// the same with a suffix /ref (the reference scan) or /sse2 (the fast scan
// held to SSE2).
#include "bench_desktop.h"
#include "corpus.h"
#include "escape/escape.h"
#include "escape/escape_internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SizeName {
    std::size_t cb;
    const char* pszName;
};

const SizeName kSizes[] = {{64 << 10, "64K"}, {1 << 20, "1M"}, {16 << 20, "16M"}};

// Which scan a benchmark runs.
enum Variant { VARIANT_FAST, VARIANT_SSE2, VARIANT_REF };
const char* const kVariantSuffix[] = {"", "/sse2", "/ref"};

void SetLevelFor(Variant variant) {
    SetFastScanLevel(variant == VARIANT_SSE2 ? 1 : 2);
}

// The copy's destination lies this far off the source's offset within a
// page, so that loads and stores never seem to the processor to overlap
// (sources and destinations 4 KiB apart run several times slower).
#define MEMCPY_SKEW 1088

// Copies cb * nTimes bytes a pass; counts cb.
void BenchMemcpy(benchmark::State& state, std::size_t cb, std::size_t nTimes) {
    std::vector<char> in(cb * nTimes, 'x');
    std::vector<char> out(cb * nTimes + MEMCPY_SKEW);
    char* pOut = out.data() + MEMCPY_SKEW;
    for (auto _ : state) {
        std::memcpy(pOut, in.data(), cb * nTimes);
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(cb));
}

void BenchEscapeA(benchmark::State& state, CorpusKind kind, std::size_t cb, Variant variant) {
    BenchDesktop desktop;
    SetLevelFor(variant);
    const std::string text = MakeCorpusA(kind, cb);
    std::vector<CHAR> out(16 * text.size() + 1024);
    BOOL (*pEscape)(LPCSTR, LPSTR) = variant == VARIANT_REF ? EscapeTextRefA : EscapeTextA;
    for (auto _ : state) {
        pEscape(text.c_str(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    SetFastScanLevel(2);
}

void BenchEscapeW(benchmark::State& state, CorpusKind kind, const char* pszMode, std::size_t cb,
                  Variant variant) {
    BenchDesktop desktop;
    desktop.SetScrollLock(pszMode);
    SetLevelFor(variant);
    const std::basic_string<WCHAR> text = MakeCorpusW(kind, cb);
    std::vector<WCHAR> out(16 * text.size() + 512);
    BOOL (*pEscape)(LPCWSTR, LPWSTR) = variant == VARIANT_REF ? EscapeTextRefW : EscapeTextW;
    for (auto _ : state) {
        pEscape(text.c_str(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * sizeof(WCHAR)));
    SetFastScanLevel(2);
}

} // namespace

int main(int argc, char** argv) {
    for (const SizeName& size : kSizes) {
        benchmark::RegisterBenchmark((std::string("memcpy/") + size.pszName).c_str(), BenchMemcpy,
                                     size.cb, 1);
        benchmark::RegisterBenchmark((std::string("memcpy-x8/") + size.pszName).c_str(),
                                     BenchMemcpy, size.cb, 8);
        for (CorpusKind kind : kCorpusKinds) {
            for (Variant variant : {VARIANT_FAST, VARIANT_SSE2, VARIANT_REF}) {
                const std::string suffix = kVariantSuffix[variant];
                benchmark::RegisterBenchmark(
                    (std::string("A/") + CorpusName(kind) + "/" + size.pszName + suffix).c_str(),
                    BenchEscapeA, kind, size.cb, variant);
                for (const char* pszMode : {"off", "held", "toggled"}) {
                    benchmark::RegisterBenchmark((std::string("W/") + CorpusName(kind) + "/" +
                                                  pszMode + "/" + size.pszName + suffix)
                                                     .c_str(),
                                                 BenchEscapeW, kind, pszMode, size.cb, variant);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
