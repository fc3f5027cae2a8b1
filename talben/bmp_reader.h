// Bitmap reader: reads a BMP picture of at most 640 x 480 pixels (every format of
// common/io/bmp_decoder.h), replaces every pixel by the index of the nearest colour of the
// PG2 map palette and hands each row of indices to the shape file writer
// (talben/shape_writer.h), which encodes it at once. The indices of a row are not kept once
// the row after it is matched.
#pragma once

#include <cstdint>

#include "common/format/palette.h"
#include "common/format/palette_matcher.h"

namespace talben {

// Bitmap header values as read_bmp accepted them; start values 54, 0 and 0. The height is
// the number of rows, also for a picture stored top row first (whose header holds -rows).
extern const std::int32_t& bmp_pixel_data_offset;
extern const std::int32_t& bmp_width;
extern const std::int32_t& bmp_height;

// Results of read_bmp.
inline constexpr int kBmpRead = 0;
inline constexpr int kBmpNotOpened = 1;    // printed "Error opening %s\n"
inline constexpr int kBmpSizeRefused = 2;  // printed "Unsupported bitmap size ..."
// Printed "Unsupported bitmap NAME: <reason>." or "NAME is not a BMP picture...".
inline constexpr int kBmpRefused = 3;

// Reads the bitmap `file_name` into the shape (start_shape, then add_shape_row for every
// row), prints its own failure message and returns one of the results above. A refused
// picture leaves the header values and the shape as they were; after a read error inside
// the pixel data both are at their program-start state.
int read_bmp(const char* file_name);

// Returns the header values and the shape to their program-start state.
void reset_bmp_reader();

}  // namespace talben
