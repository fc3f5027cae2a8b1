// View bitmap writer.
//
// The picture of W x H cells as a 24-bit BMP: the 54-byte header of common/format/bmp_header.h
// (image size S x H, 2835 pixels per metre (72 dpi) across and down, other fields 0;
// common/format/shape_view.h), then the rows, bottom row first; blue, green, red per pixel; each
// row padded with zeros to S = 3 W rounded up to 4 bytes. A cell's colour is its PG2 map
// palette entry, or magenta for a transparent cell.
#include "viewer/view_bmp.h"

#include <cstdio>

#include "common/format/bmp_header.h"
#include "common/format/shape_view.h"
#include "common/io/output_file.h"
#include "common/io/shape_reader.h"

namespace viewer {
namespace {

constexpr int kBitsPerPixel = 24;
constexpr int kBytesPerPixel = 3;
constexpr int kRowAlignment = 4;
constexpr int kMaxRowBytes = pg2::kMaxShapeWidth * kBytesPerPixel;

constexpr int row_stride(int width) {
    return static_cast<int>(pg2::bmp_row_size(width, kBitsPerPixel));
}

// Row y of the canvas as BMP pixel bytes; the padding bytes stay 0.
void make_row(std::uint8_t (&row)[kMaxRowBytes + kRowAlignment], int y, int width) {
    std::uint8_t* pixel = row;
    for (int x = 0; x < width; ++x, pixel += kBytesPerPixel)
        pg2::put_view_pixel(pixel, pg2::view_canvas[pg2::view_cell(x, y)]);
}

bool write_all(std::FILE* file, const std::uint8_t* bytes, int count) {
    return std::fwrite(bytes, 1, static_cast<std::size_t>(count), file) ==
           static_cast<std::size_t>(count);
}

bool write_picture(std::FILE* file, int width, int height) {
    std::uint8_t header[pg2::kBmpHeaderSize];
    pg2::put_bmp_header(header, pg2::view_bmp_header(width, height));
    if (!write_all(file, header, pg2::kBmpHeaderSize)) return false;
    std::uint8_t row[kMaxRowBytes + kRowAlignment] = {};
    for (int y = height - 1; y >= 0; --y) {
        make_row(row, y, width);
        if (!write_all(file, row, row_stride(width))) return false;
    }
    return true;
}

}  // namespace

int write_view_bmp(const char* file_name, int width, int height) {
    const auto write_body = [&](std::FILE* file) { return write_picture(file, width, height); };
    if (pg2::write_output_file(file_name, "shp2bmp", write_body) != pg2::kOutputWritten ||
        pg2::commit_output_files() != pg2::kOutputWritten)
        return kViewNotWritten;
    return kViewWritten;
}

}  // namespace viewer
