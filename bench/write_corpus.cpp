// Writes one generated corpus to a file, as the folder desktop keeps a
// clipboard format: UTF-16LE without terminator (W) or 8-bit bytes (A).
//   tobrin_write_corpus A|W prose-lf|prose-crlf|markup|cjk BYTES FILE
#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s A|W prose-lf|prose-crlf|markup|cjk BYTES FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    CorpusKind kind;
    if (!CorpusFromName(argv[2], &kind)) {
        std::fprintf(stderr, "%s: no corpus '%s'\n", argv[0], argv[2]);
        return 2;
    }
    const std::size_t cb = std::strtoull(argv[3], nullptr, 10);
    std::FILE* pFile = std::fopen(argv[4], "wb");
    if (!pFile) {
        std::perror(argv[4]);
        return 1;
    }
    bool bOk;
    if (path == "A") {
        const std::string text = MakeCorpusA(kind, cb);
        bOk = std::fwrite(text.data(), 1, text.size(), pFile) == text.size();
    } else {
        // Little-endian bytes whatever the machine.
        const std::basic_string<WCHAR> text = MakeCorpusW(kind, cb);
        std::string bytes(text.size() * 2, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        bOk = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    }
    if (std::fclose(pFile) != 0 || !bOk) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
