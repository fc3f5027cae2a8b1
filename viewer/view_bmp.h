// View bitmap: the decoded shape as a 24-bit BMP in the PG2 map palette, with transparent
// cells in magenta, made a row at a time for the driver to write after the header of
// common/format/shape_view.h. The format is laid out in view_bmp.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/format/bmp_header.h"
#include "common/format/shape_view.h"
#include "common/io/shape_reader.h"

namespace viewer {

// A row of the widest view, its padding included.
using ViewRow =
    std::array<std::uint8_t, pg2::bmp_row_size(pg2::kMaxShapeWidth, pg2::kViewBitsPerPixel)>;

// Row y, 0 the top one, of the first `width` cells of `canvas` (cell (x, y) at
// pg2::view_cell(x, y), as decode_shape leaves pg2::view_canvas) as the view holds it, made
// in `row`: the bytes of `row` to write, padding 0.
std::span<const std::uint8_t> view_row(std::span<const std::uint8_t> canvas, int y, int width,
                                       ViewRow& row);

}  // namespace viewer
