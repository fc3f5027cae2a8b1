// io_floor: the file work a safe tool run cannot avoid, and nothing else, as a program of
// its own so that its cost includes starting a process just like the tool it is compared
// with. It is built with the tools' options and linked as they are (dynamically, against the
// C library alone).
//
//   io_floor [read FILE | write FILE SIZE]...
//
// `read` reads the whole file in 64 KiB blocks, as talben's decoder does. `write` writes a
// new file the way the tools write their outputs: SIZE bytes, from memory the program has
// written, handed in one fwrite to a stream with the C library's own buffer, so that the
// write calls are a tool's: the whole buffer-sized blocks in one call, the rest at the close.
// The file is created exclusively under a temporary name in FILE's folder
// (FILE.io_floor-XXXXXX.tmp), closed, then renamed over FILE, whose old blocks the file
// system then frees. The operations run in the order given, so that one process can stand
// for a tool run on several names: read A, write A's output, read B, write B's, ... Exit
// status 0, or 1 when a file cannot be read or written, or 2 for wrong arguments.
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
constexpr long kMostSize = 1 << 21;
constexpr char kTemporarySuffix[] = ".io_floor-XXXXXX.tmp";
constexpr int kSuffixAfterXs = 4;  // ".tmp"

unsigned char block[kMostSize];
long written_once = 0;  // bytes of `block` written, so that a write takes pages already there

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
    if (size < 0 || size > kMostSize ||
        std::snprintf(temporary, sizeof temporary, "%s%s", name, kTemporarySuffix) >=
            static_cast<int>(sizeof temporary))
        return false;
    if (size > written_once) {
        std::memset(block + written_once, 0, static_cast<std::size_t>(size - written_once));
        written_once = size;
    }
    const int descriptor = mkstemps(temporary, kSuffixAfterXs);
    if (descriptor < 0) return false;
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        std::remove(temporary);
        return false;
    }
    const auto bytes = static_cast<std::size_t>(size);
    bool ok = std::fwrite(block, 1, bytes, file) == bytes;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary, name) == 0;
    if (!ok) std::remove(temporary);
    return ok;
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
            std::printf("usage: io_floor [read FILE | write FILE SIZE]...\n");
            return kUsage;
        }
    }
    return kOk;
}
