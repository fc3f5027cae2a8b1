// Bitmap reader: reads a BMP picture of at most 640 x 480 pixels (every format of
// common/bmp_decoder.h) and replaces every pixel by the index of the nearest colour of the
// PG2 map palette, storing the indices in the index canvas for the shape file writer.
#pragma once

#include <cstdint>

#include "common/palette.h"
#include "talben/palette_matcher.h"

namespace talben {

// The index canvas: one PG2 map palette index per place (x, y), x from the left edge of
// the picture and y from its top edge. The canvas is stored row by row (the 640 places of
// one row follow one another), so that the reader fills, and the shape file writer encodes,
// one stretch of neighbouring bytes per pixel row.
inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr int kCanvasCells = kCanvasWidth * kCanvasHeight;
constexpr int canvas_cell(int x, int y) {
    return y * kCanvasWidth + x;
}

// Written only by read_bmp; all 0 at program start, and places right of or below the
// picture keep 0.
extern const std::uint8_t (&index_canvas)[kCanvasCells];

// Bitmap header values as read_bmp accepted them; start values 54, 0 and 0. The height is
// the number of rows, also for a picture stored top row first (whose header holds -rows).
extern const std::int32_t& bmp_pixel_data_offset;
extern const std::int32_t& bmp_width;
extern const std::int32_t& bmp_height;

// Results of read_bmp.
inline constexpr int kBmpRead = 0;
inline constexpr int kBmpNotOpened = 1;    // printed "Error opening %s\n"
inline constexpr int kBmpSizeRefused = 2;  // printed "Unsupported bitmap size ..."
// Printed "Unsupported bitmap NAME: <reason>." or "NAME is not a BMP picture...".
inline constexpr int kBmpRefused = 3;

// Reads the bitmap `file_name`, prints its own failure message and returns one of the
// results above. A failure leaves the header values as they were, and the canvas too, except
// a read error inside the pixel data, after which the canvas is all 0.
int read_bmp(const char* file_name);

// Returns the canvas and the header values to their program-start state.
void reset_bmp_reader();

}  // namespace talben
