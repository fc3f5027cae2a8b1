// Bitmap slicer: the twelve 640 x 480 24-bit BMP files cut from the hex canvas.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/slice_layout.h"
#include "korvex/tile_library.h"

namespace korvex {

// The colour of each hex canvas value: red, green, blue.
extern const std::uint8_t (&source_palette)[256][3];

// Fills `file` with the whole slice file map<n><i><j>.bmp of `canvas`, i = 0 to 2 (left to
// right) and j = 0 to 3 (top to bottom): header, pixels and korvex's check value.
void fill_slice_file(const HexCanvas& canvas, int i, int j,
                     std::span<std::uint8_t, pg2::kSliceFileSize> file);

}  // namespace korvex
