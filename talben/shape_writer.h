// Shape file writer: encodes the pixel rows of a picture, as palette indices, into a PG2
// shape file, one run-length encoded row per pixel row. The format is laid out in
// common/format/shape_format.h.
//
// The bitmap reader hands over each row as soon as it is matched, in the order the bitmap
// holds them, and the row is encoded at once; the shape file is then written in one piece.
//
//   start_shape(width, rows, top_row_first);
//   for each row of the bitmap: add_shape_row(cells);
//   write_shape_file();
#pragma once

#include <cstdint>
#include <span>

#include "common/format/shape_format.h"

namespace talben {

inline constexpr int kMaxRowCells = 640;
inline constexpr int kMaxShapeRows = 480;
// One row never needs more than 2 bytes per cell and its end-of-row code.
inline constexpr int kRowBufferSize = 2048;

// Encodes one row of cells (left to right, 255 = transparent) into `codes`, end-of-row
// code included, and returns the number of bytes. Cells right of the row count as 0 for
// the look-ahead. Returns -1, writing nothing, for a row longer than kMaxRowCells.
int encode_row(std::span<const std::uint8_t> cells, std::span<std::uint8_t, kRowBufferSize> codes);

// The same codes, found one cell at a time: what encode_row does in a build without SSE2,
// kept in every build so that the tests compare the two.
int encode_row_one_cell_at_a_time(std::span<const std::uint8_t> cells,
                                  std::span<std::uint8_t, kRowBufferSize> codes);

// Begins the shape of a picture of `width` x `rows` cells (at most kMaxRowCells x
// kMaxShapeRows), whose rows add_shape_row then takes in the bitmap's order: the top row
// first when `top_row_first`, else the bottom row first. The rows of the shape before are
// dropped.
void start_shape(int width, int rows, bool top_row_first);

// Encodes the next row of the picture that start_shape began; `cells` holds its width.
void add_shape_row(std::span<const std::uint8_t> cells);

// Drops the rows and takes the start values again: a picture of 0 x 0 cells.
void reset_shape();

// The shape file as write_shape_file writes it: the header of the picture that start_shape
// began, then the rows added since.
std::span<const std::uint8_t> shape_file_bytes();

// Results of write_shape_file.
inline constexpr int kShapeWritten = 0;
inline constexpr int kShapeNotCreated = 1;  // printed "Could not open %s.\n": a folder at
                                            // the name, or no temporary could be created
inline constexpr int kShapeNotWritten = 2;  // printed "Could not write %s.\n": a write, the
                                            // close or the rename failed; temporary removed

// Writes shape_file_bytes() to the shape file named by shp_file_name, an output set of one
// (common/io/output_file.h); prints its own failure message and returns one of the results
// above.
int write_shape_file();

}  // namespace talben
