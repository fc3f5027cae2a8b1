// Bitmap slicer: the twelve 640 x 480 24-bit BMP files cut from the hex canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/format/slice_layout.h"
#include "korvex/tile_library.h"

namespace korvex {

inline constexpr int kSliceWidth = pg2::kSliceWidth;
inline constexpr int kSliceHeight = pg2::kSliceHeight;
inline constexpr std::size_t kSliceFileSize = pg2::kSliceFileSize;

// The colour of each hex canvas value: red, green, blue.
extern const std::uint8_t (&source_palette)[256][3];

// Fills `file` with the whole slice file map<n><i><j>.bmp of `canvas`, i = 0 to 2 (left to
// right) and j = 0 to 3 (top to bottom): header, pixels and korvex's check value.
void fill_slice_file(const HexCanvas& canvas, int i, int j,
                     std::span<std::uint8_t, kSliceFileSize> file);

}  // namespace korvex
