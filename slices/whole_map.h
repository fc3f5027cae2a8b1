// The whole map in memory: the 1920 x 1920 picture that the twelve slices of a map make up
// (common/format/slice_layout.h), held as the file mapNN.bmp holds it, so that it is written with
// one call: the 54-byte header, then the rows, bottom row first, 1920 pixels of blue, green
// and red each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/format/slice_layout.h"
#include "common/io/marked_bmp.h"

namespace slices {

// Row y of the picture, y = 0 the top one: 1920 pixels, blue, green, red. Filled by one of
// the reading steps (read_slices, read_map_picture, read_shapes), read by the writing steps.
std::uint8_t* map_row(int y);

// The rows of file row r of the picture, counted from the bottom, as the file holds them.
const std::uint8_t* map_file_row(int r);

// Results of the writing steps.
inline constexpr int kWritten = 0;
inline constexpr int kNotWritten = 1;  // pg2::failed_output_name() names the file

// Writes the picture as `name`, a marked picture of pg2-slices' joined map, into the output
// set; an edited picture at that name is to be kept (`kept`).
int write_joined_map(const char* name, pg2::KeptEdit& kept);

// Writes the picture as `name`, a view bitmap as shp2bmp writes it (common/format/shape_view.h),
// into the output set.
int write_map_view(const char* name);

}  // namespace slices
