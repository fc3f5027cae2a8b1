#include "common/io/own_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/format/bmp_header.h"
#include "common/io/file.h"

namespace pg2 {

bool is_own_picture(const char* name, int width, int height, std::initializer_list<BmpMark> marks,
                    std::initializer_list<int> depths) {
    const File file(std::fopen(name, "rb"));
    if (!file) return false;
    // Each block goes straight from the file into `block`: through the C library's buffer,
    // every 64 KiB read took two calls and a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::uint8_t header[kBmpHeaderSize];
    std::uint32_t stored = 0;
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
    const auto depth = std::find_if(depths.begin(), depths.end(), [&](int bits) {
        return is_marked_header(header, width, height, bits, stored);
    });
    if (depth == depths.end()) return false;
    // 64 KiB, a whole number of hash blocks: only the last read leaves bytes for the finish.
    static std::uint8_t block[1 << 16];
    static_assert(sizeof block % kPixelHashBlock == 0);
    PixelHash hash;
    std::size_t got = 0, taken = 0;
    for (std::size_t left = marked_bmp_size(width, height, *depth) - kBmpHeaderSize; left > 0;
         left -= got) {
        got = std::fread(block, 1, std::min(left, sizeof block), file.get());
        if (got == 0) return false;  // cut short, or a read error
        taken = take_pixel_blocks(hash, {block, got});
    }
    if (std::fgetc(file.get()) != EOF) return false;  // longer than the picture
    const std::span<const std::uint8_t> rest(block + taken, got - taken);
    return std::any_of(marks.begin(), marks.end(),
                       [&](BmpMark mark) { return finish_pixel_hash(hash, rest, mark) == stored; });
}

}  // namespace pg2
