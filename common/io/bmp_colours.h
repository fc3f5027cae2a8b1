// A BMP picture of a size known beforehand (a slice, the whole map), in any format the decoder
// reads (common/io/bmp_decoder.h), as rows of colours: blue, green, red a pixel, the top row
// first. A picture with a colour table gives each pixel its entry's colour, black past the
// pixels the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/io/bmp_decoder.h"

namespace pg2 {

// Reads `file` into the rows from `top_left` on, `row_stride` bytes apart. kAccepted when it is
// a BMP of exactly `width` x `height`, its rows read (then bmp_pixels_cut_short and
// bmp_read_failed tell how the file ended); kSizeRefused for another size; otherwise the
// decoder's refusal.
BmpHeaders read_bmp_colours(std::FILE* file, int width, int height, std::uint8_t* top_left,
                            std::ptrdiff_t row_stride);

// Reads the BMP `name` into `pixels` as a 24-bit BMP file of `width` x `height` holds them after
// its header: the bottom row first, `width` pixels a row and nothing between the rows. True
// only when it is a BMP of that size, read whole: not cut short, no read failing.
bool read_whole_bmp_pixels(const char* name, int width, int height, std::span<std::uint8_t> pixels);

}  // namespace pg2
