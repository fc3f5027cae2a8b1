// Test-side helpers for talben: pictures and the BMP files that hold them, a shape file
// decoder, and a guard that runs in-process steps inside a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/shape_decoder.h"
#include "support/test_support.h"
#include "talben/bmp_reader.h"

namespace talben_test {

using test_support::Bytes;

// A picture as rows of cells, top row first: cells[y * width + x].
using shape_decoder::Grid;
using ColourPicture = Grid<talben::PaletteColour>;
using IndexPicture = shape_decoder::IndexPicture;

// Where a BMP file puts its pixel rows and what the header says about them.
struct BmpLayout {
    std::int32_t pixel_data_offset_field = 54;
    std::size_t pixel_data_at = 54;
    std::int32_t info_header_size = 40;
    std::uint8_t filler = 0xEE;  // bytes between the header and the pixel data, and padding
};

// A bottom-up 24-bit BMP file of the picture.
Bytes bmp_file(const ColourPicture& picture, const BmpLayout& layout = {});
// Just the 54-byte headers of a 24-bit BMP file that claims the given size.
Bytes bmp_header_only(std::int32_t width, std::int32_t height);

// `bytes` with the 4-byte little-endian field at `at` set to `value` (a negative size is
// stored as its two's complement bits).
Bytes with_le32(Bytes bytes, std::size_t at, std::uint32_t value);

// Palette indices whose colour matches no lower entry, so that a pixel of that colour reads
// back as that index: 0 for black and every entry that is not black.
const std::vector<std::uint8_t>& exact_indices();
ColourPicture colours_of(const IndexPicture& picture);

// A picture of the given size made of horizontal runs of random length, drawn from `values`.
IndexPicture random_runs_picture(int width, int height, std::span<const std::uint8_t> values,
                                 unsigned seed);

// The rectangle (0,0)-(width,height) of the index canvas, top row first.
IndexPicture canvas_area(int width, int height);
bool canvas_zero_outside(int width, int height);

// --- Shape file decoder (tests/support/shape_decoder.h) ---
using shape_decoder::decode_row;
using shape_decoder::decode_shape;
using shape_decoder::DecodedRow;
using shape_decoder::DecodedShape;

}  // namespace talben_test
