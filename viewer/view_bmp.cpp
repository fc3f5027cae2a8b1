// View bitmap writer.
//
// The picture of W x H cells as a 24-bit BMP (multi-byte values little-endian):
//
// | Offset | Size | Content                                                  |
// |--------|------|----------------------------------------------------------|
// | 0      | 2    | "BM"                                                     |
// | 2      | 4    | file size: 54 + S x H                                    |
// | 6      | 4    | reserved: 0                                              |
// | 10     | 4    | pixel data offset: 54                                    |
// | 14     | 4    | information header size: 40                              |
// | 18     | 4    | width: W                                                 |
// | 22     | 4    | height: H (positive: bottom row first)                   |
// | 26     | 2    | colour planes: 1                                         |
// | 28     | 2    | bits per pixel: 24                                       |
// | 30     | 4    | compression: 0 (none)                                    |
// | 34     | 4    | image size: S x H                                        |
// | 38     | 8    | resolution: 2835 pixels per metre (72 dpi) across, down  |
// | 46     | 8    | colours used, important colours: 0                       |
// | 54     | S x H| rows, bottom row first; blue, green, red per pixel; each |
// |        |      | row padded with zeros to S = 3 W rounded up to 4 bytes   |
//
// A cell's colour is its PG2 map palette entry, or magenta for a transparent cell.
#include "viewer/view_bmp.h"

#include <cstdio>

#include "common/output_file.h"
#include "talben/palette.h"
#include "viewer/shape_reader.h"

namespace viewer {
namespace {

constexpr int kBytesPerPixel = 3;
constexpr int kRowAlignment = 4;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kColourPlanes = 1;
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kPixelsPerMetre = 2835;
constexpr int kMaxRowBytes = kMaxShapeWidth * kBytesPerPixel;

constexpr int row_stride(int width) {
    return (width * kBytesPerPixel + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void make_header(std::uint8_t (&header)[kViewHeaderSize], int width, int height) {
    const std::uint32_t image_size =
        static_cast<std::uint32_t>(row_stride(width)) * static_cast<std::uint32_t>(height);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, kViewHeaderSize + image_size);
    put32(header + 6, 0);
    put32(header + 10, kViewHeaderSize);
    put32(header + 14, kInfoHeaderSize);
    put32(header + 18, static_cast<std::uint32_t>(width));
    put32(header + 22, static_cast<std::uint32_t>(height));
    put16(header + 26, kColourPlanes);
    put16(header + 28, kBitsPerPixel);
    put32(header + 30, 0);
    put32(header + 34, image_size);
    put32(header + 38, kPixelsPerMetre);
    put32(header + 42, kPixelsPerMetre);
    put32(header + 46, 0);
    put32(header + 50, 0);
}

// Row y of the canvas as BMP pixel bytes; the padding bytes stay 0.
void make_row(std::uint8_t (&row)[kMaxRowBytes + kRowAlignment], int y, int width) {
    std::uint8_t* pixel = row;
    for (int x = 0; x < width; ++x, pixel += kBytesPerPixel) {
        const std::uint8_t cell = view_canvas[view_cell(x, y)];
        if (cell == kTransparentCell) {
            pixel[0] = kTransparentBlue;
            pixel[1] = kTransparentGreen;
            pixel[2] = kTransparentRed;
        } else {
            const talben::PaletteColour& colour = talben::kPg2MapPalette[cell];
            pixel[0] = colour.blue;
            pixel[1] = colour.green;
            pixel[2] = colour.red;
        }
    }
}

bool write_all(std::FILE* file, const std::uint8_t* bytes, int count) {
    return std::fwrite(bytes, 1, static_cast<std::size_t>(count), file) ==
           static_cast<std::size_t>(count);
}

bool write_picture(std::FILE* file, int width, int height) {
    std::uint8_t header[kViewHeaderSize];
    make_header(header, width, height);
    if (!write_all(file, header, kViewHeaderSize)) return false;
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
