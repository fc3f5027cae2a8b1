// io_floor: the file work a tool run cannot avoid, and nothing else, as a program of its
// own so that its cost includes starting a process just like the tool it is compared with.
//
//   io_floor [read FILE]... [write FILE SIZE]...
//
// `read` reads the whole file in blocks; `write` creates the file and writes SIZE bytes
// in blocks. The operations run in the order given. Exit status 0, or 1 when a file
// cannot be read or written, or 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOk = 0;
constexpr int kFileFailed = 1;
constexpr int kUsage = 2;
constexpr std::size_t kBlockSize = 1 << 16;

unsigned char block[kBlockSize];

bool read_whole(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    while (std::fread(block, 1, kBlockSize, file) == kBlockSize) {
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool write_sized(const char* name, long size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (long left = size; ok && left > 0;) {
        const std::size_t now =
            left < static_cast<long>(kBlockSize) ? static_cast<std::size_t>(left) : kBlockSize;
        ok = std::fwrite(block, 1, now, file) == now;
        left -= static_cast<long>(now);
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "read") == 0 && i + 1 < argc) {
            if (!read_whole(argv[i + 1])) return kFileFailed;
            i += 2;
        } else if (std::strcmp(argv[i], "write") == 0 && i + 2 < argc) {
            if (!write_sized(argv[i + 1], std::atol(argv[i + 2]))) return kFileFailed;
            i += 3;
        } else {
            std::printf("usage: io_floor [read FILE]... [write FILE SIZE]...\n");
            return kUsage;
        }
    }
    return kOk;
}
