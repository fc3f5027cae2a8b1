// Picture reader: one BMP picture, in every format talben reads (common/io/bmp_decoder.h), of
// exactly the size it must have, into its place in the whole map.
#pragma once

#include "slices/whole_map.h"

namespace slices {

// What the picture is, for the size it must have and the message that refuses another.
enum class PictureKind { kSlice, kWholeMap };

// Reads the BMP `file_name`, a slice or the whole map, into `map` with its top left pixel at
// (x0, y0). A whole map whose pixel data ends early is refused (kRefused, "Could not read
// NAME: it is cut short."), after its rows were read into `map`; a slice is read as it is.
int read_picture(const char* file_name, PictureKind kind, int x0, int y0, WholeMap& map);

}  // namespace slices
