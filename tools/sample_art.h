// Sample terrain art and sample text map, made by our own code so that a newcomer
// and the end-to-end tests have a pfpdata.idx, a til.pfp and a Tidemark text map
// to convert on any machine. The real terrain art belongs to the game and is never
// in this repository.
//
// This is an independent model of the three formats: it shares no code with the
// map conversion tool, so a test that decodes these bytes with its own reader
// checks the tool against a second reading of the formats, not against itself.
//
// Everything here is a pure function of its arguments: the same bytes on every
// platform and every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sample_art {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kTerrainSetCount = 16;
inline constexpr int kTileRows = 50;        // every tile is 50 rows tall
inline constexpr int kHexWidth = 60;        // widest row of a hex tile, in pixels
inline constexpr int kDirectorySize = 256;  // tile numbers 0 to 255 in each block

// Tile numbers of every terrain set:
//   0 .. sample_tile_count(s) - 1    distinct hex tiles;
//   sample_tile_count(s) .. 127      share the data of tile (number % count);
//   128 .. 255                       share one tile of 50 end-of-row codes (paints nothing);
//   kWideTileNumber in kWideTileSet  a strip of rows 127 pixels and wider (the run caps).
// The sample map uses only the distinct tiles.
inline constexpr int kFirstBlankTile = 128;
inline constexpr int kWideTileSet = 15;
inline constexpr int kWideTileNumber = 255;

inline constexpr int kMapWidth = 44;
inline constexpr int kMapHeight = 39;
inline constexpr int kCellFields = 17;
inline constexpr int kSkippedLineCount = 2;

using MapCell = std::array<std::uint8_t, kCellFields>;

// Name of a terrain set as pfpdata.idx spells it, e.g. "T_CST_LD" for set 0.
const char* terrain_set_name(int terrain_set);

// Number of distinct tiles of a terrain set (4 to 6).
int sample_tile_count(int terrain_set);

// The source palette index that tile `tile_number` of `terrain_set` paints at run
// position `position` of tile row `row`, or -1 where the tile is transparent
// (the hex corners, skipped places, and everything after a row's last run).
int sample_tile_pixel(int terrain_set, int tile_number, int row, int position);

// Where the tile block of a terrain set begins in til.pfp, and its length.
std::uint32_t sample_block_offset(int terrain_set);
std::uint32_t sample_block_size(int terrain_set);

// Fields 0 to 16 of the sample map cell at (column, row), as the text map holds them.
MapCell sample_map_cell(int column, int row);

Bytes make_tile_index();        // contents of pfpdata.idx
Bytes make_tile_library();      // contents of til.pfp
std::string make_sample_map();  // contents of m45.txt, CR LF line ends

}  // namespace sample_art
