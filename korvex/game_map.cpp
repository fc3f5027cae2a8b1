// Game map.
//
// PG2 map file, always 14561 bytes, little-endian:
//
// | offset | size  | content                                                     |
// |--------|-------|-------------------------------------------------------------|
// | 0      | 2     | map number (low 16 bits)                                    |
// | 2      | 2     | map width in columns (low 16 bits)                          |
// | 4      | 2     | map height in rows (low 16 bits)                            |
// | 6      | 4     | zero                                                        |
// | 10     | 12600 | hex records: 40 rows of 45 records of 7 bytes; column c of  |
// |        |       | row r at 10 + 315 r + 7 c                                   |
// | 12610  | 8     | fixed block 01 55 01 0C 04 01 00 0E                         |
// | 12618  | 1943  | zero                                                        |
//
// Hex record: byte 0 terrain byte (translated from field 15), byte 1 zero,
// byte 2 field 11 unchanged, bytes 3 to 6 zero.
//
// Every map row is written with all 45 records: columns beyond the map, and
// column 44 which the text map never fills, carry the record of an empty cell
// (terrain byte 1). Rows below the map stay zero throughout.
#include "korvex/game_map.h"

#include <algorithm>
#include <cstring>

#include "common/format/little_endian.h"

namespace korvex {

namespace {

constexpr int kHeaderSize = 10;
constexpr int kRecordsPerRow = 45;
constexpr int kRecordSize = 7;
constexpr int kRowSize = kRecordsPerRow * kRecordSize;  // 315
constexpr int kRecordOffsetTerrain = 0;
constexpr int kRecordOffsetCopiedField = 2;
constexpr int kFixedBlockOffset = 12610;
constexpr std::uint8_t kFixedBlock[] = {0x01, 0x55, 0x01, 0x0C, 0x04, 0x01, 0x00, 0x0E};
static_assert(kHeaderSize + 40 * kRowSize == kFixedBlockOffset);
static_assert(kFixedBlockOffset + sizeof kFixedBlock + 1943 == kGameMapSize);

// PG2 terrain byte for each Pacific General terrain type (field 15).
constexpr std::uint8_t kTerrainTranslation[] = {
    1,  12, 0,  0,  0,  3,  3,  3,  8,  0,   //  0 to  9
    16, 4,  0,  0,  8,  0,  7,  0,  8,  16,  // 10 to 19
    6,  5,  6,  14, 10, 16, 12, 16, 14, 9,   // 20 to 29
    9,  9,  16, 2,  2,  11, 0,               // 30 to 36
};
static_assert(sizeof kTerrainTranslation == 37);

constexpr MapCell kEmptyCell = {};

}  // namespace

std::uint8_t terrain_byte(std::uint8_t terrain_type) {
    return terrain_type < sizeof kTerrainTranslation ? kTerrainTranslation[terrain_type] : 0;
}

void build_game_map(const TextMap& map, int map_number,
                    std::span<std::uint8_t, kGameMapSize> file) {
    std::uint8_t* const bytes = file.data();
    std::memset(bytes, 0, file.size());
    pg2::put_le16(bytes + 0, map_number);
    pg2::put_le16(bytes + 2, map.width);
    pg2::put_le16(bytes + 4, map.height);
    // The text map reader keeps the map within the grid; the limits here make
    // that visible where the grid is read.
    const int rows = std::min<int>(map.height, kGridRows);
    const int columns = std::min<int>(map.width, kGridColumns);
    for (int row = 0; row < rows; ++row) {
        std::uint8_t* row_start = bytes + kHeaderSize + row * kRowSize;
        for (int column = 0; column < kRecordsPerRow; ++column) {
            const MapCell& cell = column < columns ? map.cells[column][row] : kEmptyCell;
            std::uint8_t* const record = row_start + column * kRecordSize;
            record[kRecordOffsetTerrain] = terrain_byte(cell[kFieldTerrainType]);
            record[kRecordOffsetCopiedField] = cell[kFieldCopiedToGameMap];
        }
    }
    std::memcpy(bytes + kFixedBlockOffset, kFixedBlock, sizeof kFixedBlock);
}

}  // namespace korvex
