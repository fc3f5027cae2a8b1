// Test-side helpers for talben: its usage text, pictures and the BMP files that hold them,
// a small shape file worked out by hand, and a shape file decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/format/palette.h"
#include "reference/plain_shape.h"
#include "support/shape_decoder.h"
#include "support/test_support.h"
#include "talben/shape_writer.h"

namespace talben_test {

using test_support::Bytes;

// What talben prints after its messages when it refuses to run, and alone without an argument.
inline const std::string kTalbenUsage =
    "\nTALBEN will convert a bmp image using the PG2 map palette\n"
    "to a PG2 .shp file \n"
    "The command line parameters are:\n"
    "TALBEN\n"
    "  bmp_name (name of bitmap without bmp extension)\n\n";

// A picture as rows of cells, top row first: cells[y * width + x].
using shape_decoder::Grid;
using ColourPicture = Grid<pg2::PaletteColour>;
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

// A 4 x 2 picture, top row palette index 1 four times, bottom row 2, 3, 2, 3; and its shape
// file worked out by hand: the header, then a fill run of four 1s (8, 1), end of row, and a
// literal run of four (9, 2, 3, 2, 3), end of row. 49 bytes.
const IndexPicture& small_picture();
const Bytes& small_shape_file();

// The 40-byte header of a shape of the given size (reference/plain_shape.h).
using reference::plain_shape_header;

// A picture of the given size made of horizontal runs of random length, drawn from `values`.
IndexPicture random_runs_picture(int width, int height, std::span<const std::uint8_t> values,
                                 unsigned seed);

// A colour as the 256-entry scan takes it: each component 0 to 255, or -1 for a byte past the
// end of a bitmap file.
struct ScanColour {
    int red;
    int green;
    int blue;
    bool operator==(const ScanColour&) const = default;
};

// The nearest PG2 map palette entry of every colour by the 256-entry scan, as
// reference::scan_palette_index finds it (the least sum of absolute component differences, the
// lowest index on a tie), for many colours at once: for the millions of colours the tests
// check, the plain scan of one colour at a time took seconds. Written apart from talben's
// matcher, which it checks; it shares no code with it.
std::vector<std::uint8_t> scan_palette_indices(std::span<const ScanColour> colours);

// A new shape, started as a picture of 0 x 0 cells: what a read that refuses its picture
// must leave as it is.
std::unique_ptr<talben::Shape> empty_shape();

// The indices the reader handed to the shape writer, top row first: the shape file of
// `shape` (talben::shape_file_bytes), decoded, for the reader keeps no canvas of them. A test
// failure when that is not a width x height picture.
IndexPicture shape_cells(const talben::Shape& shape, int width, int height);
// Whether that shape file is whole and of a width x height picture, and of nothing else.
bool shape_is_of_size(const talben::Shape& shape, int width, int height);

// --- Shape file decoder (tests/support/shape_decoder.h) ---
using shape_decoder::decode_row;
using shape_decoder::decode_shape;
using shape_decoder::DecodedRow;
using shape_decoder::DecodedShape;

}  // namespace talben_test
