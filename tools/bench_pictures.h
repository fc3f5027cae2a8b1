// The pictures the talben benchmarks convert, made by our own code. The first two are
// 640 x 480 24-bit bottom-up BMP files laid out as korvex writes its slices (54-byte
// header, pixel data at 54, blue, green, red, no row padding); the others are made from
// such a slice.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// Every pixel a different colour, spread over the whole colour cube: the matcher's worst
// case, since no colour repeats and the colours land in every corner of the cube.
Bytes make_distinct_colour_picture();

// At most 256 colours in horizontal runs of 1 to 48 pixels, most rows repeating the row
// below with a few runs changed. Real slices repeat far less, so the benchmark no longer
// times it; the reference test still converts it, for its long runs and repeated rows.
Bytes make_run_colour_picture();

// A korvex slice (640 x 480, 24 bits, laid out as above) after a map maker's edit: a
// gradient, soft brush strokes whose edges blend into the slice, and a photo-like patch
// of noisy colours, drawn over it.
Bytes make_edited_slice(const Bytes& slice);

// The same picture in two other formats that paint programs save: 32 bits a pixel (blue,
// green, red, 0), and 8 bits a pixel run-length encoded (RLE8) with a colour table of the
// picture's colours, runs of two or more as encoded runs, stretches of three or more
// single pixels in absolute mode. Empty when the picture has more than 256 colours (RLE8).
Bytes to_32_bit(const Bytes& slice);
Bytes to_rle8(const Bytes& slice);

}  // namespace bench
