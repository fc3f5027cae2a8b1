// The two pictures the talben benchmarks convert, made by our own code: 640 x 480
// 24-bit bottom-up BMP files laid out as korvex writes its slices (54-byte header,
// pixel data at 54, blue, green, red, no row padding).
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
// below with a few runs changed: what a slice looks like after a map maker has edited it.
Bytes make_run_colour_picture();

}  // namespace bench
