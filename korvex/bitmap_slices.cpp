// Bitmap slicer.
//
// Slice (i, j), i = 0 to 2 from the left and j = 0 to 3 from the top, shows the
// canvas places x = 640 i + 45 ... 640 i + 684 and y = 480 j + 23 ... 480 j + 502:
// together a 1920 x 1920 square that leaves out the canvas's ragged edges.
// Its file is map<n><i><j>.bmp, 921654 bytes, a marked picture (common/format/marked_bmp.h):
//
// | Offset | Size   | Content                                                          |
// |--------|--------|------------------------------------------------------------------|
// | 0      | 54     | the header of common/format/bmp_header.h: 640 x 480 pixels of 24 |
// |        |        | bits, file size 921654, its other fields 0                       |
// | 6      | 4      | in it: korvex's check value of bytes 54 to the end               |
// | 54     | 921600 | 480 rows of 640 pixels, blue, green, red; bottom row first;      |
// |        |        | 1920 bytes a row, so no padding                                  |
//
// A slice is made whole in memory and marked before it is written: the check value in its
// header depends on every pixel after it.
#include "korvex/bitmap_slices.h"

#include <array>
#include <cstring>

#include "common/format/marked_bmp.h"

namespace korvex {

namespace {

using pg2::kSliceHeight;
using pg2::kSliceWidth;
constexpr int kBytesPerPixel = pg2::kPixelBytes;

// The colour of every canvas value: red, green, blue.
// clang-format off
constexpr std::uint8_t kSourcePalette[256][3] = {
    {8, 8, 8}, {240, 240, 240}, {220, 220, 220}, {200, 200, 200}, {152, 152, 152}, {140, 140, 140}, {128, 128, 128}, {116, 116, 116},  // 0
    {104, 104, 104}, {92, 92, 92}, {80, 80, 80}, {68, 68, 68}, {56, 56, 56}, {44, 44, 44}, {40, 40, 40}, {28, 28, 28},  // 8
    {188, 240, 124}, {180, 220, 112}, {164, 196, 72}, {156, 180, 60}, {140, 156, 40}, {136, 144, 28}, {132, 132, 20}, {116, 112, 8},  // 16
    {104, 100, 4}, {88, 92, 16}, {76, 84, 8}, {68, 68, 8}, {80, 160, 136}, {80, 156, 136}, {64, 140, 116}, {68, 144, 112},  // 24
    {52, 124, 96}, {44, 116, 88}, {36, 104, 76}, {28, 92, 64}, {28, 84, 52}, {24, 72, 44}, {20, 60, 36}, {44, 60, 40},  // 32
    {240, 220, 100}, {232, 192, 12}, {228, 172, 12}, {232, 156, 28}, {220, 124, 20}, {224, 112, 36}, {220, 96, 36}, {220, 80, 40},  // 40
    {212, 64, 44}, {212, 52, 48}, {196, 20, 8}, {168, 16, 12}, {140, 4, 0}, {116, 0, 4}, {100, 8, 16}, {80, 8, 20},  // 48
    {112, 144, 168}, {112, 124, 168}, {104, 96, 168}, {112, 84, 164}, {72, 96, 104}, {116, 64, 156}, {124, 64, 136}, {128, 60, 132},  // 56
    {124, 56, 116}, {96, 60, 96}, {92, 64, 68}, {52, 52, 36}, {124, 96, 28}, {120, 92, 40}, {104, 80, 24}, {100, 76, 36},  // 64
    {96, 68, 36}, {92, 60, 32}, {84, 52, 32}, {80, 48, 36}, {72, 44, 28}, {64, 36, 24}, {56, 24, 28}, {40, 20, 16},  // 72
    {140, 220, 232}, {108, 196, 212}, {80, 172, 192}, {60, 148, 176}, {32, 132, 156}, {28, 120, 144}, {16, 104, 132}, {16, 92, 116},  // 80
    {8, 84, 112}, {4, 72, 100}, {0, 64, 88}, {0, 56, 76}, {108, 232, 200}, {92, 228, 196}, {80, 220, 196}, {68, 212, 196},  // 88
    {56, 204, 200}, {48, 192, 196}, {36, 180, 192}, {24, 160, 188}, {16, 136, 176}, {12, 124, 168}, {4, 108, 152}, {156, 172, 140},  // 96
    {8, 236, 24}, {20, 220, 44}, {20, 204, 44}, {24, 188, 44}, {12, 168, 32}, {24, 160, 60}, {12, 136, 48}, {24, 128, 56},  // 104
    {4, 100, 48}, {12, 76, 44}, {8, 60, 40}, {4, 40, 32}, {12, 0, 0}, {124, 216, 232}, {108, 212, 232}, {92, 200, 232},  // 112
    {80, 196, 236}, {64, 184, 236}, {48, 176, 236}, {36, 164, 236}, {20, 152, 236}, {168, 56, 52}, {152, 44, 40}, {136, 40, 24},  // 120
    {120, 40, 8}, {104, 40, 8}, {88, 36, 8}, {88, 32, 8}, {84, 32, 8}, {80, 32, 8}, {76, 28, 8}, {72, 28, 8},  // 128
    {68, 24, 8}, {180, 164, 112}, {64, 20, 8}, {60, 20, 8}, {56, 24, 8}, {108, 116, 64}, {120, 116, 72}, {120, 116, 88},  // 136
    {112, 124, 88}, {104, 128, 104}, {132, 132, 132}, {104, 136, 128}, {104, 160, 140}, {96, 160, 132}, {212, 188, 140}, {60, 152, 128},  // 144
    {52, 144, 128}, {44, 136, 116}, {28, 132, 116}, {24, 112, 96}, {8, 44, 36}, {220, 224, 200}, {212, 216, 196}, {216, 204, 188},  // 152
    {208, 192, 176}, {192, 176, 164}, {180, 180, 160}, {188, 184, 144}, {200, 184, 148}, {216, 188, 140}, {224, 196, 156}, {196, 204, 196},  // 160
    {188, 188, 172}, {180, 172, 180}, {160, 160, 168}, {144, 172, 172}, {160, 188, 172}, {164, 144, 132}, {164, 156, 136}, {164, 144, 108},  // 168
    {180, 148, 92}, {184, 148, 108}, {192, 156, 108}, {208, 168, 116}, {204, 188, 108}, {196, 176, 80}, {184, 180, 72}, {184, 180, 60},  // 176
    {168, 156, 52}, {160, 160, 52}, {160, 160, 60}, {160, 152, 56}, {180, 160, 116}, {60, 44, 20}, {68, 48, 24}, {80, 56, 28},  // 184
    {88, 60, 36}, {96, 72, 36}, {108, 80, 44}, {116, 88, 48}, {124, 96, 56}, {136, 104, 64}, {144, 116, 72}, {156, 124, 84},  // 192
    {164, 136, 92}, {92, 32, 32}, {100, 32, 32}, {92, 44, 24}, {96, 52, 40}, {96, 68, 52}, {144, 0, 12}, {120, 0, 8},  // 200
    {212, 132, 56}, {84, 16, 16}, {100, 16, 16}, {112, 4, 4}, {128, 8, 8}, {228, 220, 212}, {236, 224, 204}, {224, 212, 192},  // 208
    {208, 200, 184}, {200, 188, 172}, {188, 176, 160}, {176, 164, 148}, {164, 156, 140}, {156, 144, 128}, {144, 136, 116}, {132, 124, 108},  // 216
    {124, 112, 100}, {116, 108, 92}, {112, 100, 84}, {104, 96, 80}, {100, 92, 76}, {92, 84, 72}, {88, 80, 68}, {84, 76, 60},  // 224
    {80, 68, 56}, {76, 64, 52}, {164, 132, 112}, {4, 188, 176}, {20, 196, 180}, {32, 204, 188}, {48, 216, 192}, {64, 224, 200},  // 232
    {80, 232, 208}, {100, 240, 216}, {120, 252, 224}, {68, 172, 152}, {64, 168, 148}, {60, 164, 148}, {56, 160, 148}, {52, 156, 144},  // 240
    {48, 152, 144}, {44, 148, 144}, {40, 144, 140}, {36, 136, 140}, {56, 56, 56}, {252, 252, 252}, {212, 0, 232}, {228, 232, 228},  // 248
};
// clang-format on

// The colour of every canvas value as the three bytes of a slice pixel, blue, green, red,
// in the low bytes of a little-endian word. Pixels are stored two at a time, their six bytes
// with one 8-byte copy whose last two the next pair overwrites (the last pair of a row as its
// six bytes alone, so that nothing is written past the file). On the sample map one 4-byte
// copy a pixel makes the run about 0.3 ms longer, the bytes stored one by one about 1.4 ms
// (of 5.5 ms in an empty folder).
static_assert(pg2::kSliceWidth % 2 == 0);
constexpr auto kPixelBytes = [] {
    std::array<std::uint64_t, 256> bytes{};
    for (int v = 0; v < 256; ++v)
        bytes[v] = std::uint64_t{kSourcePalette[v][2]} | kSourcePalette[v][1] << 8 |
                   kSourcePalette[v][0] << 16;
    return bytes;
}();

}  // namespace

const std::uint8_t (&source_palette)[256][3] = kSourcePalette;

void fill_slice_file(const HexCanvas& canvas, int i, int j,
                     std::span<std::uint8_t, pg2::kSliceFileSize> file) {
    pg2::put_marked_bmp_header(file.data(), kSliceWidth, kSliceHeight);
    std::uint8_t* pixel = file.data() + pg2::kBmpHeaderSize;
    for (int k = 0; k < kSliceHeight; ++k) {
        const std::uint8_t* values = canvas.places + slice_row_place(i, j, k);
        for (int x = 0; x < kSliceWidth; x += 2, pixel += 2 * kBytesPerPixel) {
            const std::uint64_t pair = kPixelBytes[values[x]] | kPixelBytes[values[x + 1]] << 24;
            std::memcpy(pixel, &pair, x + 2 < kSliceWidth ? sizeof pair : 2 * kBytesPerPixel);
        }
    }
    pg2::mark_bmp(file, pg2::BmpMark::kKorvexSlice);
}

}  // namespace korvex
