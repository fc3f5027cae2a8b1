// Bitmap reader: reads a BMP picture of at most 640 x 480 pixels (every format of
// common/io/bmp_decoder.h), replaces every pixel by the index of the nearest colour of the
// PG2 map palette and hands each row of indices to the shape file writer
// (talben/shape_writer.h), which encodes it at once. The indices of a row are not kept once
// the row after it is matched.
#pragma once

#include "talben/shape_writer.h"

namespace talben {

// Results of read_bmp.
inline constexpr int kBmpRead = 0;
inline constexpr int kBmpNotOpened = 1;    // printed "Error opening %s\n"
inline constexpr int kBmpSizeRefused = 2;  // printed "Unsupported bitmap size ..."
// Printed "Unsupported bitmap NAME: <reason>." or "NAME is not a BMP picture...".
inline constexpr int kBmpRefused = 3;

// Reads the bitmap `file_name` into `shape` (start_shape, then add_shape_row for every row),
// prints its own failure message and returns one of the results above. A refused picture
// leaves the shape as it was; after a read error inside the pixel data it holds the rows
// read before, which are not to be written. What the headers held is in pg2::bmp_picture
// (common/io/bmp_decoder.h).
int read_bmp(const char* file_name, Shape& shape);

}  // namespace talben
