// Bitmap slicer: the twelve 640 x 480 24-bit BMP files cut from the hex canvas.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/hex_layout.h"
#include "common/format/slice_layout.h"
#include "korvex/tile_library.h"

namespace korvex {

// The colour of each hex canvas value: red, green, blue.
extern const std::uint8_t (&source_palette)[256][3];

// The canvas place of the first pixel of file row `k` (0 the bottom row) of slice (i, j): the
// slices show the canvas from (45, 23) on, 640 x 480 places each.
constexpr int slice_row_place(int i, int j, int k) {
    return canvas_place(pg2::kSliceWidth * i + pg2::kShownLeft,
                        pg2::kSliceHeight * j + pg2::kShownTop + pg2::kSliceHeight - 1 - k);
}

// Fills `file` with the whole slice file map<n><i><j>.bmp of `canvas`, i = 0 to 2 (left to
// right) and j = 0 to 3 (top to bottom): header, pixels and korvex's check value.
void fill_slice_file(const HexCanvas& canvas, int i, int j,
                     std::span<std::uint8_t, pg2::kSliceFileSize> file);

}  // namespace korvex
