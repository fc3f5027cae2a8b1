// Text map reader: the Tidemark ASCII map file into the map cell grid.
#pragma once

#include <cstdint>

namespace korvex {

// The map cell grid holds at most 44 columns by 39 rows of hexes.
inline constexpr int kGridColumns = 44;
inline constexpr int kGridRows = 39;
// A map cell is the 17 numbers of its line in the text map.
inline constexpr int kCellFields = 17;

// The fields that later steps read; the others are only stored.
inline constexpr int kFieldCopiedToGameMap = 11;
inline constexpr int kFieldTileNumber = 12;
inline constexpr int kFieldTerrainSet = 14;
inline constexpr int kFieldTerrainType = 15;

using MapCell = std::uint8_t[kCellFields];

// Written only by read_text_map; indexed [column][row][field].
extern const MapCell (&map_cell_grid)[kGridColumns][kGridRows];
extern const std::int32_t& map_width;
extern const std::int32_t& map_height;

// Results of read_text_map.
inline constexpr int kTextMapRead = 0;
inline constexpr int kTextMapUnreadable = 1;  // cannot be opened or read
inline constexpr int kTextMapTooLarge = 2;    // header asks for more than 44 x 39 hexes

// Reads the text map at `path` into the grid and sets map_width and map_height.
int read_text_map(const char* path);

// The decimal number rule: white space, an optional sign, decimal digits up to
// the first other character; no digit gives 0; saturates at the 32-bit limits.
std::int32_t decimal_number(const char* text);

// Reads up to 17 hexadecimal numbers of a cell line into `cell`; fields that
// the line does not supply get 0.
void read_cell_line(const char* line, MapCell& cell);

// Returns the grid, the map size and the line count to their program-start zeros.
void reset_text_map();

}  // namespace korvex
