#include "common/io/marked_bmp.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"
#include "common/io/file.h"
#include "common/io/output_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace pg2 {
namespace {

// ---- The check value ----------------------------------------------------------------

// 64-bit multiply-xor of 8-byte words in 4 lanes, folded to 32 bits: costs less than the read.

constexpr std::uint64_t kWordMultiplier = 0x9E3779B97F4A7C15u;  // odd: a bijection
constexpr int kLaneRotation = 29;
constexpr int kLanes = 4;
constexpr std::size_t kWordBytes = 8;
constexpr std::size_t kBlockBytes = kLanes * kWordBytes;

constexpr std::uint32_t seed_of(BmpMark mark) {
    switch (mark) {
        case BmpMark::kKorvexSlice:
            return 0x4B4F5256u;  // "KORV"
        case BmpMark::kSplitSlice:
            return 0x53504C54u;  // "SPLT"
        case BmpMark::kJoinedMap:
            return 0x4A4F494Eu;  // "JOIN"
    }
    return 0;
}

struct PixelHash {
    std::uint64_t lanes[kLanes] = {1, 2, 3, 4};
    std::uint64_t bytes = 0;
};

std::uint64_t word_at(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, kWordBytes);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Rotation, xor and an odd multiplier are each invertible: no single changed word goes unseen.
std::uint64_t take_word(std::uint64_t lane, std::uint64_t word) {
    return (std::rotl(lane, kLaneRotation) ^ word) * kWordMultiplier;
}

// Takes the whole 32-byte blocks of `count` bytes; returns how many bytes it took.
std::size_t take_blocks(PixelHash& hash, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t whole = count - count % kBlockBytes;
    std::uint64_t lanes[kLanes];
    std::copy(std::begin(hash.lanes), std::end(hash.lanes), lanes);
    for (std::size_t at = 0; at < whole; at += kBlockBytes)
        for (int lane = 0; lane < kLanes; ++lane)
            lanes[lane] = take_word(lanes[lane], word_at(bytes + at + lane * kWordBytes));
    std::copy(std::begin(lanes), std::end(lanes), hash.lanes);
    hash.bytes += whole;
    return whole;
}

// The last `count` bytes (fewer than a block): whole words into the lanes in turn, then the
// rest as a word filled up with zeros; then the length and the four lanes in one word.
std::uint64_t finish(PixelHash hash, const std::uint8_t* rest, std::size_t count) {
    int lane = 0;
    for (std::size_t at = 0; at < count; at += kWordBytes, ++lane) {
        std::uint8_t word[kWordBytes] = {};
        std::memcpy(word, rest + at, std::min(kWordBytes, count - at));
        hash.lanes[lane] = take_word(hash.lanes[lane], word_at(word));
    }
    std::uint64_t folded = hash.bytes + count;
    for (const std::uint64_t value : hash.lanes)
        folded = take_word(folded, value);
    return folded;
}

// The mark's value of a hash: the seed mixed in, every bit spread over the others (the
// finaliser of MurmurHash3), the two halves folded into one.
std::uint32_t fold(std::uint64_t hash, BmpMark mark) {
    std::uint64_t h = hash ^ static_cast<std::uint64_t>(seed_of(mark)) * kWordMultiplier;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h ^ h >> 32);
}

// ---- What stands at a name ----------------------------------------------------------

enum class Standing { kNothing, kFolder, kLink, kFile, kOther };

// What stands at `name` (a link itself, not what it points to), and a file's size.
Standing what_stands_at(const char* name, std::uint64_t& size) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(name, GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Standing::kNothing
                                                                              : Standing::kOther;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Standing::kLink;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Standing::kFolder;
    size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return Standing::kFile;
#else
    struct stat status;
    if (lstat(name, &status) != 0) return errno == ENOENT ? Standing::kNothing : Standing::kOther;
    if (S_ISDIR(status.st_mode)) return Standing::kFolder;
    if (S_ISLNK(status.st_mode)) return Standing::kLink;
    // A FIFO or a device is no picture of ours, and opening one could wait for ever.
    if (!S_ISREG(status.st_mode)) return Standing::kOther;
    size = static_cast<std::uint64_t>(status.st_size);
    return Standing::kFile;
#endif
}

// Whether the file `name`, `size` bytes long, is a marked picture of `width` x `height` whose
// bytes 6 to 9 hold the check value of its pixels with one of the marks `replaced`. Read front
// to back in large blocks, unbuffered: each block goes straight from the file into `block`
// (through the C library's buffer, every 64 KiB read took two calls and a copy); the size is
// compared first.
bool carries_a_replaced_mark(const char* name, std::uint64_t size, int width, int height,
                             std::initializer_list<BmpMark> replaced) {
    if (size != marked_bmp_size(width, height)) return false;
    const File file(std::fopen(name, "rb"));
    if (!file) return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::uint8_t header[kBmpHeaderSize];
    std::uint8_t expected[kBmpHeaderSize];
    put_marked_bmp_header(expected, width, height);
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
    const std::uint32_t stored = get_le32(header + kCheckValueAt);
    put_le32(header + kCheckValueAt, 0);
    if (std::memcmp(header, expected, sizeof header) != 0) return false;

    // 64 KiB, a whole number of hash blocks: only the last read leaves bytes for `finish`.
    static std::uint8_t block[1 << 16];
    static_assert(sizeof block % kBlockBytes == 0);
    PixelHash hash;
    std::size_t got = 0, taken = 0;
    for (std::uint64_t left = size - kBmpHeaderSize; left > 0; left -= got) {
        got = std::fread(block, 1,
                         static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof block)),
                         file.get());
        if (got == 0) return false;  // cut short, or a read error
        taken = take_blocks(hash, block, got);
    }
    const std::uint64_t value = finish(hash, block + taken, got - taken);
    return std::any_of(replaced.begin(), replaced.end(),
                       [&](BmpMark mark) { return fold(value, mark) == stored; });
}

// Whether anything at all stands at `name`: a file, a folder, a link (dangling or not), or
// what cannot be looked at.
bool anything_at(const char* name) {
    std::uint64_t size = 0;
    return what_stands_at(name, size) != Standing::kNothing;
}

// The first free name <name less .bmp>.edit<N>.bmp; the last one tried when all are taken
// (then the commit fails on it).
constexpr int kMostEditNames = 9999;
bool name_first_free_edit(const char* name, FileName& edit) {
    constexpr char kExtension[] = ".bmp";
    const std::size_t length = std::strlen(name);
    const std::size_t extension = sizeof kExtension - 1;
    const int base = static_cast<int>(
        length >= extension && std::strcmp(name + length - extension, kExtension) == 0
            ? length - extension
            : length);
    for (int n = 1; n <= kMostEditNames; ++n) {
        if (!edit.format("%.*s.edit%d%s", base, name, n, kExtension)) return false;
        if (!anything_at(edit.c_str())) return true;
    }
    return true;
}

}  // namespace

std::uint32_t check_value(const std::uint8_t* pixels, std::size_t count, BmpMark mark) {
    PixelHash hash;
    const std::size_t taken = take_blocks(hash, pixels, count);
    return fold(finish(hash, pixels + taken, count - taken), mark);
}

void put_marked_bmp_header(std::uint8_t* file, int width, int height) {
    put_bmp_header(file, {.file_size = static_cast<std::uint32_t>(marked_bmp_size(width, height)),
                          .width = width,
                          .height = height,
                          .bits_per_pixel = 24});
}

std::size_t marked_bmp_size(int width, int height) {
    return kBmpHeaderSize +
           static_cast<std::size_t>(bmp_row_size(width, 24)) * static_cast<std::size_t>(height);
}

void mark_bmp(std::uint8_t* file, std::size_t size, BmpMark mark) {
    put_le32(file + kCheckValueAt, check_value(file + kBmpHeaderSize, size - kBmpHeaderSize, mark));
}

void look_at_old_output(const char* name, int width, int height,
                        std::initializer_list<BmpMark> replaced, KeptEdit& kept) {
    kept.name.set(name);
    kept.keep = false;
    kept.edit.clear();
    std::uint64_t size = 0;
    switch (what_stands_at(name, size)) {
        case Standing::kNothing:
        case Standing::kFolder:
        case Standing::kLink:
            return;
        case Standing::kFile:
            if (carries_a_replaced_mark(name, size, width, height, replaced)) return;
            break;
        case Standing::kOther:
            break;
    }
    kept.keep = true;
    if (!name_first_free_edit(name, kept.edit)) kept.edit.clear();
}

void keep_old_output(const KeptEdit& kept) {
    if (!kept.keep) return;
    // Without an edit name the old file is to be kept at its own name, which is taken: the
    // commit fails.
    const char* name = kept.name.c_str();
    keep_old_output_as(name, kept.edit.c_str()[0] != '\0' ? kept.edit.c_str() : name);
}

bool edit_kept(const KeptEdit& kept) {
    return kept.keep && kept.edit.c_str()[0] != '\0' && anything_at(kept.edit.c_str());
}

void print_kept_edits(std::span<const KeptEdit> kept) {
    for (const KeptEdit& output : kept)
        if (edit_kept(output))
            std::printf("Kept the edited %s as %s.\n", output.name.c_str(), output.edit.c_str());
}

}  // namespace pg2
