// Bitmap slicer: twelve 640 x 480 24-bit BMP files cut from the hex canvas.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/bmp_header.h"

namespace korvex {

inline constexpr int kSliceWidth = 640;
inline constexpr int kSliceHeight = 480;
inline constexpr int kSliceFileSize = pg2::kBmpHeaderSize + kSliceWidth * kSliceHeight * 3;

// The colour of each hex canvas value: red, green, blue.
extern const std::uint8_t (&source_palette)[256][3];

// Writes map<n><i><j>.bmp for i = 0 to 2 (left to right) and j = 0 to 3 (top to
// bottom), each under its temporary name until pg2::commit_output_files renames them.
// Returns pg2::kOutputWritten, or pg2::kOutputFailed at the first file that cannot be
// written; no later file is written then.
int write_bitmap_slices();

// Writes one whole BMP file to `out`: the canvas places with x from x0 to
// x0 + width - 1 and y from y0 + 1 to y0 + height. Returns 0 when every write
// went through, 1 when one failed or the area does not lie on the canvas.
int write_bmp_slice(int x0, int y0, int width, int height, std::FILE* out);

}  // namespace korvex
