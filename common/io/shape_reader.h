// Shape reader: loads a PG2 shape file and decodes its header and row codes into the view
// canvas, refusing a damaged, truncated or oversized file without reading past its end.
// shp2bmp shows one shape with it, pg2-slices view the twelve of a map.
// The format is laid out in common/format/shape_format.h; the refusals in shape_reader.cpp.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/shape_format.h"

namespace pg2 {

// The largest picture the reader takes. talben writes at most 640 x 480; bigger shapes are
// read too, but a header asking for more than this is taken as damage, not obeyed.
inline constexpr int kMaxShapeWidth = 2048;
inline constexpr int kMaxShapeHeight = 2048;

// No row code takes more than 2 bytes per cell, and each row ends with one code byte.
inline constexpr long kMaxShapeFileSize =
    kShapeHeaderSize + static_cast<long>(kMaxShapeHeight) * (2 * kMaxShapeWidth + 1);

// The view canvas: cell (x, y), x from the left edge and y from the top edge, holds a PG2
// map palette index or kTransparentCell. Row y starts at y * kMaxShapeWidth.
inline constexpr std::uint8_t kTransparentCell = kTransparentIndex;
inline constexpr long kViewCanvasCells = static_cast<long>(kMaxShapeWidth) * kMaxShapeHeight;
constexpr long view_cell(int x, int y) {
    return static_cast<long>(y) * kMaxShapeWidth + x;
}

// Written only by decode_shape: the picture's size and cells once a file has decoded, the
// size as the header gives it once the header has been read (for the size message), and
// where in the file the damage was found.
extern const std::uint8_t (&view_canvas)[kViewCanvasCells];
extern const long long& shape_width;
extern const long long& shape_height;
extern const long& shape_fault_at;

// Results of load_shape_file.
inline constexpr int kShapeLoaded = 0;
inline constexpr int kShapeNotOpened = 1;  // missing, or opens but cannot be read

// Reads the whole file into the process-wide shape buffer; `loaded` then views its bytes.
// A file longer than any shape can be is read only as far as it takes to tell.
int load_shape_file(const char* file_name, std::span<const std::uint8_t>& loaded);

// Results of decode_shape: 0, or the kind of damage found at shape_fault_at.
inline constexpr int kShapeDecoded = 0;
inline constexpr int kEndsInHeader = 1;
inline constexpr int kNoSignature = 2;
inline constexpr int kNotOnePicture = 3;
inline constexpr int kSizeRefused = 4;
inline constexpr int kSizesDisagree = 5;
inline constexpr int kEndsInRow = 6;
inline constexpr int kEmptySkip = 7;
inline constexpr int kTransparentValue = 8;
inline constexpr int kPastRightEdge = 9;
inline constexpr int kBytesAfterLastRow = 10;
inline constexpr int kShapeResultCount = 11;

// What each damage result means, for the message; indexed by the result.
extern const char* const (&shape_fault_text)[kShapeResultCount];

// Decodes a whole shape file. Every byte is taken from `file` only; nothing beyond it is read.
int decode_shape(std::span<const std::uint8_t> file);

// Prints "Damaged shape file NAME at byte N: REASON." for a damage result of decode_shape,
// the message of shp2bmp and of pg2-slices.
void print_shape_damage(const char* file_name, int result);

}  // namespace pg2
