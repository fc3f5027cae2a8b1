// Tile library and hex canvas: paints every hex of the map with its terrain tile.
#pragma once

#include <cstdint>
#include <span>

namespace korvex {

// The hex canvas: 2000 x 2000 source palette indices; place (x, y), x from the
// left and y from the top, is element canvas_place(x, y). It is stored row by
// row, so that a run of a tile row and a pixel row of a slice are each one
// stretch of neighbouring bytes. Written only by load_tile_library; the bitmap
// slicer reads it.
inline constexpr int kCanvasSize = 2000;
extern const std::uint8_t (&hex_canvas)[kCanvasSize * kCanvasSize];

constexpr int canvas_place(int x, int y) {
    return y * kCanvasSize + x;
}

// One terrain set's tile block is read into a buffer of this size.
inline constexpr int kBlockBufferSize = 188416;

// Results of load_tile_library.
inline constexpr int kTileLibraryPainted = 0;
inline constexpr int kTileLibraryUnreadable = 1;  // cannot be opened or read

// Reads the sixteen tile blocks of til.pfp from the working folder and paints
// every map cell's tile onto the hex canvas.
int load_tile_library();

// Paints one tile at the place of the map cell (column, row). `tile` starts at
// the tile's header and runs to the end of the block buffer; nothing beyond it
// is read, and pixels that would fall right of the canvas are dropped.
void decode_tile(int column, int row, std::span<const std::uint8_t> tile);

// Returns the canvas to all 0; only the rows that tiles were painted on since the
// last reset are cleared.
void reset_hex_canvas();

}  // namespace korvex
