// View bitmap.
//
// The picture of W x H cells as a 24-bit BMP: the 54-byte header of common/format/bmp_header.h
// (image size S x H, 2835 pixels per metre (72 dpi) across and down, other fields 0;
// common/format/shape_view.h), then the rows, bottom row first; blue, green, red per pixel; each
// row padded with zeros to S = 3 W rounded up to 4 bytes. A cell's colour is its PG2 map
// palette entry, or magenta for a transparent cell.
#include "viewer/view_bmp.h"

#include <algorithm>

namespace viewer {

std::span<const std::uint8_t> view_row(std::span<const std::uint8_t> canvas, int y, int width,
                                       ViewRow& row) {
    const auto pixels = static_cast<std::size_t>(pg2::kViewPixelBytes) * width;
    const auto stride = static_cast<std::size_t>(pg2::bmp_row_size(width, pg2::kViewBitsPerPixel));
    pg2::put_view_row(row.data(), canvas.subspan(static_cast<std::size_t>(pg2::view_cell(0, y)),
                                                 static_cast<std::size_t>(width)));
    // A row of a wider shape viewed before may have left bytes there.
    std::fill(row.begin() + pixels, row.begin() + stride, std::uint8_t{0});
    return {row.data(), stride};
}

}  // namespace viewer
