// Bitmap slicer: twelve 640 x 480 24-bit BMP files cut from the hex canvas.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/format/slice_layout.h"
#include "common/io/marked_bmp.h"

namespace korvex {

inline constexpr int kSliceWidth = pg2::kSliceWidth;
inline constexpr int kSliceHeight = pg2::kSliceHeight;
inline constexpr int kSliceFileSize = static_cast<int>(pg2::kSliceFileSize);

// The colour of each hex canvas value: red, green, blue.
extern const std::uint8_t (&source_palette)[256][3];

// Writes map<n><i><j>.bmp for i = 0 to 2 (left to right) and j = 0 to 3 (top to
// bottom), each under its temporary name until pg2::commit_output_files renames them; an
// edited slice at a name is to be kept (common/io/marked_bmp.h, kept_slices). Returns
// pg2::kOutputWritten, or pg2::kOutputFailed at the first file that cannot be written; no
// later file is written then.
int write_bitmap_slices();

// The slices of the last write_bitmap_slices in the order written, and what is to be kept
// of the files that stood at their names.
extern const pg2::KeptEdit (&kept_slices)[pg2::kSliceCount];

// Writes one whole BMP file to `out`, marked as korvex's: the canvas places with x from x0
// to x0 + width - 1 and y from y0 + 1 to y0 + height. Returns 0 when the write went through,
// 1 when it failed or the area does not lie on the canvas or is larger than a slice.
int write_bmp_slice(int x0, int y0, int width, int height, std::FILE* out);

// The pixel bytes of `width` canvas values, blue, green, red each, at `bytes`, which has room
// for one byte more (it may be written). As write_bmp_slice puts them, 64 at a time where the
// processor can (slice_pixels_wide), and one at a time: the tests compare the two.
void put_slice_pixels(const std::uint8_t* values, int width, std::uint8_t* bytes);
void put_slice_pixels_one_by_one(const std::uint8_t* values, int width, std::uint8_t* bytes);
bool slice_pixels_wide();

}  // namespace korvex
