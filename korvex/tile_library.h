// Tile library and hex canvas: til.pfp in memory, and every hex of the map painted with its
// terrain tile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/io/platform.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"

namespace korvex {

// The hex canvas: 2000 x 2000 source palette indices; place (x, y), x from the left and y
// from the top, is element canvas_place(x, y). It is stored row by row, so that a run of a
// tile row and a pixel row of a slice are each one stretch of neighbouring bytes.
inline constexpr int kCanvasSize = 2000;
inline constexpr std::size_t kCanvasPlaces = std::size_t{kCanvasSize} * kCanvasSize;

constexpr int canvas_place(int x, int y) {
    return y * kCanvasSize + x;
}

// The canvas is painted almost all over, so it lies on whole huge pages that the system may
// back as such (common/io/platform.h; paint_hex_canvas asks for them): on Linux about a
// thousand page faults fewer, which take about 1.4 ms of the sample map's run of 5.5 ms in an
// empty folder.
struct alignas(pg2::kHugePage) HexCanvas {
    std::uint8_t places[kCanvasPlaces];
};

// A terrain set's tile block: the bytes of til.pfp from the set's offset on, as many as this;
// those past the end of the file read as 255.
inline constexpr std::size_t kTileBlockSize = 188416;

// til.pfp in memory, as far as the blocks reach: with 24-bit offsets, never past the first
// 16 MiB and a block.
inline constexpr std::size_t kLibraryCapacity = kLargestBlockOffset + kTileBlockSize;
struct TileLibrary {
    std::uint8_t bytes[kLibraryCapacity];  // the file's, then 255 up to the last block's end
    std::array<std::size_t, kTerrainSets> block_starts;  // where each set's block is in `bytes`
};

// Results of load_tile_library.
inline constexpr int kTileLibraryRead = 0;
inline constexpr int kTileLibraryUnreadable = 1;  // cannot be opened, sought in or read

// Reads til.pfp from the working folder into `library`, front to back in one read, as far as
// the tile blocks at `offsets` reach; `read`, where given, takes the bytes read and the file's
// length.
int load_tile_library(const TileBlockOffsets& offsets, TileLibrary& library,
                      ArtFile* read = nullptr);

// The tile block of terrain set `set` (0 to 15) of a loaded library.
std::span<const std::uint8_t, kTileBlockSize> tile_block(const TileLibrary& library, int set);

// Paints every map cell's tile onto `canvas`, which is all 0 before.
void paint_hex_canvas(const TextMap& map, const TileLibrary& library, HexCanvas& canvas);

// Paints one tile at the place of the map cell (column, row). `tile` starts at the tile's
// header and runs to the end of its block; nothing beyond it is read, and pixels that would
// fall right of the canvas are dropped.
void decode_tile(int column, int row, std::span<const std::uint8_t> tile, HexCanvas& canvas);

}  // namespace korvex
