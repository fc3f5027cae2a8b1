// io_floor: the file work a safe tool run cannot avoid, and nothing else, as a program of
// its own so that its cost includes starting a process just like the tool it is compared
// with. It is built with the tools' options and linked as they are (dynamically, against the
// C library alone).
//
//   io_floor [block BYTES] [read FILE]... [write FILE SIZE]...
//
// `read` reads the whole file in 64 KiB blocks, as talben's decoder does. `write` writes a
// new file the way the tools write their outputs: SIZE bytes in write calls of BYTES each
// (default 64 KiB, the stream buffer of the tools' outputs, common/output_file.h), under a
// temporary name created exclusively in FILE's folder (FILE.io_floor-XXXXXX.tmp), closed,
// then renamed over FILE, whose old blocks the file system then frees. The operations run in
// the order given. Exit status 0, or 1 when a file cannot be read or written, or 2 for wrong
// arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOk = 0;
constexpr int kFileFailed = 1;
constexpr int kUsage = 2;
constexpr long kReadBlock = 1 << 16;
constexpr long kMostBlock = 1 << 20;
constexpr char kTemporarySuffix[] = ".io_floor-XXXXXX.tmp";
constexpr int kSuffixAfterXs = 4;  // ".tmp"

unsigned char block[kMostBlock];
long write_block = 1 << 16;

bool read_whole(const char* name) {
    const int file = open(name, O_RDONLY);
    if (file < 0) return false;
    ssize_t got;
    while ((got = read(file, block, kReadBlock)) > 0) {
    }
    close(file);
    return got == 0;
}

bool write_sized(const char* name, long size) {
    char temporary[4096];
    if (std::snprintf(temporary, sizeof temporary, "%s%s", name, kTemporarySuffix) >=
        static_cast<int>(sizeof temporary))
        return false;
    const int file = mkstemps(temporary, kSuffixAfterXs);
    if (file < 0) return false;
    bool ok = true;
    for (long left = size; ok && left > 0;) {
        const long now = left < write_block ? left : write_block;
        ok = write(file, block, static_cast<std::size_t>(now)) == now;
        left -= now;
    }
    ok = close(file) == 0 && ok;
    if (ok) ok = std::rename(temporary, name) == 0;
    if (!ok) std::remove(temporary);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "block") == 0 && i + 1 < argc) {
            write_block = std::atol(argv[i + 1]);
            if (write_block < 1 || write_block > kMostBlock) return kUsage;
            // What is written comes from memory the program has already written, as a
            // tool's output does.
            std::memset(block, 0, static_cast<std::size_t>(write_block));
            i += 2;
        } else if (std::strcmp(argv[i], "read") == 0 && i + 1 < argc) {
            if (!read_whole(argv[i + 1])) return kFileFailed;
            i += 2;
        } else if (std::strcmp(argv[i], "write") == 0 && i + 2 < argc) {
            if (!write_sized(argv[i + 1], std::atol(argv[i + 2]))) return kFileFailed;
            i += 3;
        } else {
            std::printf("usage: io_floor [block BYTES] [read FILE]... [write FILE SIZE]...\n");
            return kUsage;
        }
    }
    return kOk;
}
