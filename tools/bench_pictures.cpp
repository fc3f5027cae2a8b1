#include "bench_pictures.h"

#include <cstddef>

namespace bench {
namespace {

constexpr int kHeaderSize = 54;
constexpr int kBytesPerPixel = 3;
constexpr int kRowSize = kPictureWidth * kBytesPerPixel;  // 1920, a multiple of 4
constexpr int kPixelCount = kPictureWidth * kPictureHeight;
constexpr std::uint32_t kColourMask = 0xFFFFFF;
// Multiplying by an odd number is a bijection modulo 2^24, so pixel numbers map to
// distinct colours; this one (Knuth's golden-ratio multiplier) scatters them.
constexpr std::uint32_t kScatter = 2654435761u;
constexpr int kRunPaletteSize = 256;
constexpr int kLongestRun = 48;
constexpr int kRowsChangedOneIn = 6;  // a row is drawn afresh, else it repeats the one below

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes empty_picture() {
    Bytes bmp(static_cast<std::size_t>(kHeaderSize) +
              static_cast<std::size_t>(kRowSize) * kPictureHeight);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    put_le32(bmp, 10, kHeaderSize);
    put_le32(bmp, 14, 40);
    put_le32(bmp, 18, kPictureWidth);
    put_le32(bmp, 22, kPictureHeight);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

void put_pixel(Bytes& bmp, int file_row, int x, std::uint32_t rgb) {
    const std::size_t at = kHeaderSize + static_cast<std::size_t>(file_row) * kRowSize +
                           static_cast<std::size_t>(x) * kBytesPerPixel;
    bmp[at] = static_cast<std::uint8_t>(rgb);            // blue
    bmp[at + 1] = static_cast<std::uint8_t>(rgb >> 8);   // green
    bmp[at + 2] = static_cast<std::uint8_t>(rgb >> 16);  // red
}

// A small linear congruential generator: the same pictures on every machine.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

}  // namespace

Bytes make_distinct_colour_picture() {
    Bytes bmp = empty_picture();
    for (int i = 0; i < kPixelCount; ++i) {
        const std::uint32_t rgb = (static_cast<std::uint32_t>(i) * kScatter) & kColourMask;
        put_pixel(bmp, i / kPictureWidth, i % kPictureWidth, rgb);
    }
    return bmp;
}

Bytes make_run_colour_picture() {
    Random random{12345};
    std::uint32_t colours[kRunPaletteSize];
    for (std::uint32_t& colour : colours)
        colour = random.next() & kColourMask;

    Bytes bmp = empty_picture();
    int row_colours[kPictureWidth] = {};
    for (int row = 0; row < kPictureHeight; ++row) {
        const bool fresh = row == 0 || random.below(kRowsChangedOneIn) == 0;
        for (int x = 0; x < kPictureWidth;) {
            const int run = 1 + random.below(kLongestRun);
            const bool change = fresh || random.below(kRowsChangedOneIn) == 0;
            const int colour = random.below(kRunPaletteSize);
            for (int end = x + run; x < end && x < kPictureWidth; ++x) {
                if (change) row_colours[x] = colour;
            }
        }
        for (int x = 0; x < kPictureWidth; ++x)
            put_pixel(bmp, row, x, colours[row_colours[x]]);
    }
    return bmp;
}

}  // namespace bench
