// Text map reader: the Tidemark ASCII map file into a map cell grid.
#pragma once

#include <cstdint>

#include "common/format/hex_layout.h"

namespace korvex {

// The map cell grid holds at most 44 columns by 39 rows of hexes.
inline constexpr int kGridColumns = pg2::kHexColumns;
inline constexpr int kGridRows = pg2::kHexRows;
// A map cell is the 17 numbers of its line in the text map.
inline constexpr int kCellFields = 17;

// The fields that later steps read; the others are only stored.
inline constexpr int kFieldCopiedToGameMap = 11;
inline constexpr int kFieldTileNumber = 12;
inline constexpr int kFieldTerrainSet = 14;
inline constexpr int kFieldTerrainType = 15;

using MapCell = std::uint8_t[kCellFields];

// A text map as read: its cells indexed [column][row][field], and the width and height of its
// header as they stand there (they may lie outside the grid; only cells within both are read).
struct TextMap {
    MapCell cells[kGridColumns][kGridRows];
    std::int32_t width;
    std::int32_t height;
};

// Results of read_text_map, in the order it finds them. A file that is no text map (an empty
// file, the game's Map45.map given in its place, random bytes) holds no header of a map: its
// header lines, if any, give it no column or no row.
inline constexpr int kTextMapRead = 0;
inline constexpr int kTextMapUnreadable = 1;  // cannot be opened or read
inline constexpr int kTextMapTooLarge = 2;    // header asks for more than 44 x 39 hexes
inline constexpr int kTextMapEmpty = 3;       // header gives no column or no row
inline constexpr int kTextMapCutShort = 4;    // the text ends before its last cell line

// Reads the text map at `path` into `map`, all of it 0 first: whatever the text does not
// supply stays 0, and so does all of it when the file cannot be read. `hexes_read`, when
// given, gets the number of cell lines read, width x height for a map read whole.
int read_text_map(const char* path, TextMap& map, std::int32_t* hexes_read = nullptr);

// Reads up to 17 hexadecimal numbers of a cell line into `cell`; fields that
// the line does not supply get 0.
void read_cell_line(const char* line, MapCell& cell);

}  // namespace korvex
