// What the whole run is measured against: writing its output volume as the
// folder desktop does, one file per size into a fresh folder, each with one
// write and fsync, then fsync of the folder.
//   tobrin_io_floor FOLDER BYTES...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER BYTES...\n", argv[0]);
        return 2;
    }
    if (mkdir(argv[1], 0700) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    int dirFd = open(argv[1], O_RDONLY | O_DIRECTORY);
    for (int i = 2; i < argc; ++i) {
        const std::string data(std::strtoull(argv[i], nullptr, 10), 'x');
        const std::string name = std::string(argv[1]) + "/f" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
            fsync(fd) != 0 || close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    if (dirFd < 0 || fsync(dirFd) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    close(dirFd);
    return 0;
}
