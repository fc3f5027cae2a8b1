// Shape file writer: encodes the index canvas as a PG2 shape file, one run-length encoded
// row per pixel row. The format is laid out in common/shape_format.h.
#pragma once

#include <cstdint>
#include <span>

#include "common/shape_format.h"

namespace talben {

inline constexpr int kMaxRowCells = 640;
// One row never needs more than 2 bytes per cell and its end-of-row code.
inline constexpr int kRowBufferSize = 2048;

// Encodes one row of cells (left to right, 255 = transparent) into `codes`, end-of-row
// code included, and returns the number of bytes. Cells right of the row count as 0 for
// the look-ahead. Returns -1, writing nothing, for a row longer than kMaxRowCells.
int encode_row(std::span<const std::uint8_t> cells, std::span<std::uint8_t, kRowBufferSize> codes);

// Results of write_shape_file.
inline constexpr int kShapeWritten = 0;
inline constexpr int kShapeNotCreated = 1;  // printed "Could not open %s.\n": a folder at
                                            // the name, or no temporary could be created
inline constexpr int kShapeNotWritten = 2;  // printed "Could not write %s.\n": a write, the
                                            // close or the rename failed; temporary removed

// Writes the shape file named by shp_file_name from the index canvas and the bitmap width
// and height, an output set of one (common/output_file.h); prints its own failure message
// and returns one of the results above.
int write_shape_file();

}  // namespace talben
