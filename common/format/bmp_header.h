// The 54-byte front of a BMP file as korvex, shp2bmp and the tools write it: the 14-byte
// file header and the 40-byte Windows information header, multi-byte values little-endian.
// Pixel rows follow, bmp_row_size bytes each; a 24-bit pixel is blue, green, red.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/format/little_endian.h"

namespace pg2 {

inline constexpr int kBmpHeaderSize = 54;

// The bytes of one pixel row of `width` pixels of `bits` each, padded to a multiple of 4.
constexpr std::int64_t bmp_row_size(std::int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

// The fields by offset and size in bytes: "BM" (0, 2), then those below, where the
// reserved field (6, 4) and the important colours (50, 4) are 0 and the planes (26, 2) 1.
struct BmpHeader {
    std::uint32_t file_size = 0;  // 2, 4: picture readers refuse a file of another length
    std::uint32_t pixel_data_at = kBmpHeaderSize;  // 10, 4: past the headers and colour table
    std::uint32_t info_header_size = 40;           // 14, 4: a longer header begins alike
    std::int32_t width = 0;                        // 18, 4
    std::int32_t height = 0;                       // 22, 4: positive: bottom row first
    int bits_per_pixel = 24;                       // 28, 2
    std::uint32_t compression = 0;                 // 30, 4: 0 none, 1 RLE8, ...
    std::uint32_t image_size = 0;                  // 34, 4: pixel data bytes; 0 if uncompressed
    std::uint32_t pixels_per_metre = 0;            // 38, 4 across, 42, 4 down; 0: not said
    std::uint32_t colours_used = 0;                // 46, 4: table entries; 0: all 2^bits
};

// Writes the kBmpHeaderSize bytes of `header` from `at` on.
constexpr void put_bmp_header(std::uint8_t* at, const BmpHeader& header) {
    std::fill(at, at + kBmpHeaderSize, std::uint8_t{0});
    at[0] = 'B';
    at[1] = 'M';
    put_le32(at + 2, header.file_size);
    put_le32(at + 10, header.pixel_data_at);
    put_le32(at + 14, header.info_header_size);
    put_le32(at + 18, header.width);
    put_le32(at + 22, header.height);
    put_le16(at + 26, 1);
    put_le16(at + 28, header.bits_per_pixel);
    put_le32(at + 30, header.compression);
    put_le32(at + 34, header.image_size);
    put_le32(at + 38, header.pixels_per_metre);
    put_le32(at + 42, header.pixels_per_metre);
    put_le32(at + 46, header.colours_used);
}

}  // namespace pg2
