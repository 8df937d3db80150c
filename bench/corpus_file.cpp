// Writes a generated corpus to standard output, for the benchmarks of whole
// programs: tobrin_corpus_file prose|markup|cjk BYTES.
#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s prose|markup|cjk BYTES\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const CorpusKind kind =
        name == "markup" ? CORPUS_MARKUP : (name == "cjk" ? CORPUS_CJK : CORPUS_PROSE);
    const std::size_t cb = std::strtoull(argv[2], nullptr, 10);
    const std::string text = MakeCorpusA(kind, cb);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
