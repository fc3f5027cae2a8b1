// A BMP picture of a size known beforehand (a slice, the whole map), in any format the decoder
// reads (common/io/bmp_decoder.h), as rows of colours: blue, green, red a pixel, the top row
// first. A picture with a colour table gives each pixel its entry's colour, black past the
// pixels the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/io/bmp_decoder.h"

namespace pg2 {

// Reads `file` into the rows from `top_left` on, `row_stride` bytes apart. kAccepted when it is
// a BMP of exactly `width` x `height`, its rows read (then bmp_pixels_cut_short and
// bmp_read_failed tell how the file ended); kSizeRefused for another size; otherwise the
// decoder's refusal.
BmpHeaders read_bmp_colours(std::FILE* file, int width, int height, std::uint8_t* top_left,
                            std::ptrdiff_t row_stride);

}  // namespace pg2
