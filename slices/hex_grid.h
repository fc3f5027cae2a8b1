// Hex grid: the outline of every hex of the map and its column and row numbers, drawn onto the
// whole map in PG2 map palette entries, for the picture mapNN.grid.bmp in which the map maker
// finds which hex of the text map is where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/format/hex_layout.h"
#include "common/format/slice_layout.h"
#include "slices/whole_map.h"

namespace slices {

// The whole map as PG2 map palette indices (common/format/palette.h), one byte a pixel, row by
// row: pixel (x, y), x from the left and y = 0 the top row, is element y * 1920 + x. The
// caller owns the buffer.
using MapIndices = std::span<std::uint8_t, kMapPixels>;

// The hex places that korvex paints, whatever the map's own size: columns 0 to 43 and rows 0
// to 38, counted as the text map counts them (its cell lines run row by row, row 0 from
// column 0).
inline constexpr int kGridColumns = pg2::kHexColumns;
inline constexpr int kGridRows = pg2::kHexRows;

// The palette entries drawn: a black outline, and white digits, each lit pixel with a black
// rim around it, so that the numbers read on light and dark terrain alike.
inline constexpr std::uint8_t kOutlineEntry = 0;  // (0, 0, 0)
inline constexpr std::uint8_t kDigitEntry = 232;  // (252, 252, 252), the palette's lightest
inline constexpr std::uint8_t kDigitRimEntry = 0;

// The numbers: the column number above the row number, each line centred on the hex, every
// pixel of the digit font (slices/digit_font.h) drawn as kLabelScale x kLabelScale pixels.
inline constexpr int kLabelScale = 2;
inline constexpr int kDigitGap = kLabelScale;     // between two digits of a number
inline constexpr int kLineGap = 2 * kLabelScale;  // between the column and the row number

// Draws the outline of hex (column, row), as far as it lies in the picture, and its numbers
// when they fit, rim and all, inside both the outline and the picture: moved in from the hex's
// centre as far as the picture's edge needs, or left out. Draws nothing for a place outside
// the grid.
void draw_hex(MapIndices map, int column, int row);

// Draws every hex of the grid: each one has some part inside the picture.
void draw_hex_grid(MapIndices map);

}  // namespace slices
