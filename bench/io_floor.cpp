// What the whole run is measured against: moving its bytes as the folder
// desktop does, and nothing else. It reads the clipboard file INPUT into one
// fresh block of its size (one read, as the desktop loads a format), then
// fills one fresh block per output size, as a program writes its result, and
// writes each into a new file of a fresh folder with one write and fsync,
// then fsyncs the folder. With --remove it then removes INPUT, as the desktop
// removes the previous content once the new one is in place.
//   tobrin_io_floor [--remove] INPUT FOLDER BYTES...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh block of cb bytes, mapped as the desktop maps a large block.
char* FreshBlock(size_t cb) {
    void* p =
        mmap(nullptr, cb ? cb : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(p, cb ? cb : 1, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

} // namespace

int main(int argc, char** argv) {
    const bool bRemove = argc > 1 && std::strcmp(argv[1], "--remove") == 0;
    if (bRemove) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [--remove] INPUT FOLDER BYTES...\n", argv[0]);
        return 2;
    }
    int inFd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (inFd < 0 || fstat(inFd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t cbIn = static_cast<size_t>(st.st_size);
    char* pIn = FreshBlock(cbIn + 2);
    size_t got = 0;
    while (pIn && got < cbIn) {
        ssize_t n = read(inFd, pIn + got, cbIn - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (!pIn || got != cbIn) {
        std::perror(argv[1]);
        return 1;
    }
    close(inFd);
    if (mkdir(argv[2], 0700) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    int dirFd = open(argv[2], O_RDONLY | O_DIRECTORY);
    for (int i = 3; i < argc; ++i) {
        const size_t cb = std::strtoull(argv[i], nullptr, 10);
        char* pOut = FreshBlock(cb);
        if (pOut)
            std::memset(pOut, 'x', cb);
        const std::string name = std::string(argv[2]) + "/f" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!pOut || fd < 0 || write(fd, pOut, cb) != static_cast<ssize_t>(cb) || fsync(fd) != 0 ||
            close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    if (dirFd < 0 || fsync(dirFd) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    close(dirFd);
    if (bRemove && unlink(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The input's first byte, so that its reading is not left out.
    return pIn[0] == 1 ? 3 : 0;
}
