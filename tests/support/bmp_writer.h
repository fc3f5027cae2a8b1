// A BMP writer of the test side for every format talben reads: 1, 4, 8, 16, 24 and 32 bits
// per pixel, uncompressed, RLE8, RLE4 and bit fields; OS/2 1.x (12-byte) and Windows (40,
// 52, 56, 108, 124-byte) information headers; bottom row or top row first. It shares no
// code with talben's reader, so that the two check each other; it needs neither GoogleTest
// nor the talben library, so that the fuzz seeds can use it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/format/palette.h"
#include "support/shape_decoder.h"

namespace bmp_writer {

using Bytes = std::vector<std::uint8_t>;
using ColourPicture = shape_decoder::Grid<pg2::PaletteColour>;

inline constexpr std::uint32_t kNoCompression = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitFields = 3;
inline constexpr std::uint32_t kAlphaBitFields = 6;

struct BmpFormat {
    const char* name = "24 bits";
    int bits = 24;
    std::uint32_t compression = kNoCompression;
    std::uint32_t header_size = 40;  // 12: OS/2 1.x; 40 or more: Windows
    bool top_row_first = false;
    // Red, green, blue, alpha, written with compression 3 or 6, or in a header of 52 bytes
    // or more; the reader takes them only with compression 3 or 6.
    std::array<std::uint32_t, 4> masks = {0, 0, 0, 0};
};

// The masks the reader assumes without bit fields: 5-5-5 in 16 bits, 8-8-8 in 32.
std::array<std::uint32_t, 4> default_masks(int bits);
// The masks in use for a format.
std::array<std::uint32_t, 4> masks_of(const BmpFormat& format);

// The colour the format stores for `colour` and a reader gives back: channels of n bits
// round to the nearest of 2^n levels, round(v x 255 / (2^n - 1)). Formats with a colour
// table keep every colour.
pg2::PaletteColour stored_colour(pg2::PaletteColour colour, const BmpFormat& format);

// The BMP file of the picture in the format. Formats with a colour table take the picture's
// distinct colours, in the order they first occur, as the table (at most 2^bits of them);
// the colours-used field holds their number. Pixel data follows the table at once.
Bytes bmp_in_format(const ColourPicture& picture, const BmpFormat& format);

// Where the pixel data of such a file begins: the end of its headers, masks and table.
std::size_t pixel_data_start(const Bytes& file);

}  // namespace bmp_writer
