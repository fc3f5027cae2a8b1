// Shape file writer: encodes the pixel rows of a picture, as palette indices, into a PG2
// shape file, one run-length encoded row per pixel row. The format is laid out in
// common/format/shape_format.h.
//
// The bitmap reader hands over each row as soon as it is matched, in the order the bitmap
// holds them, and the row is encoded at once into the shape; the driver then writes the
// shape file in one piece.
//
//   start_shape(shape, width, rows, top_row_first);
//   for each row of the bitmap: add_shape_row(shape, cells);
//   write shape_file_bytes(shape);
#pragma once

#include <cstdint>
#include <span>

#include "common/format/shape_format.h"

namespace talben {

inline constexpr int kMaxRowCells = 640;
inline constexpr int kMaxShapeRows = 480;
// One row never needs more than 2 bytes per cell and its end-of-row code.
inline constexpr int kMostRowBytes = 2 * kMaxRowCells + 1;

// The shape file of one picture as its rows come in: the header and the rows as one stretch
// of `bytes`, bytes[rows_begin - kShapeHeaderSize, rows_end). The rows of a bitmap stored
// bottom row first are put in from the end of the buffer down, the others from the header
// on, so that either way they end up top row first, with the header right before them.
// 600 KiB. Its members have no start values, so that a static one takes no room in the
// program file and needs no guard when it is made: start_shape begins every picture.
struct Shape {
    std::int32_t width;
    std::int32_t rows;
    bool top_row_first;
    int rows_added;
    int rows_begin;
    int rows_end;
    std::uint8_t bytes[pg2::kShapeHeaderSize + kMaxShapeRows * kMostRowBytes];
};

// Encodes one row of cells (left to right, 255 = transparent) into `codes`, end-of-row
// code included, and returns the number of bytes. Cells right of the row count as 0 for
// the look-ahead. Returns -1, writing nothing, for a row longer than kMaxRowCells.
int encode_row(std::span<const std::uint8_t> cells, std::span<std::uint8_t, kMostRowBytes> codes);

// Begins `shape` as the header of a picture of `width` x `rows` cells (at most kMaxRowCells
// x kMaxShapeRows), whose rows add_shape_row then takes in the bitmap's order: the top row
// first when `top_row_first`, else the bottom row first. The rows it held are dropped.
void start_shape(Shape& shape, int width, int rows, bool top_row_first);

// Encodes the next row of the picture that start_shape began; `cells` holds its width. A
// row past the picture's last is dropped.
void add_shape_row(Shape& shape, std::span<const std::uint8_t> cells);

// The shape file: the header of the picture that start_shape began, then the rows added
// since.
std::span<const std::uint8_t> shape_file_bytes(const Shape& shape);

}  // namespace talben
