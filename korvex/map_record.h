// The record of the map korvex painted, mapNN.korvex, written beside the slices: what it takes
// to paint that map again, and a check that the terrain art is still the same. The next run
// paints the previous map from it beside the new one, so that the map maker's painting of the
// slices can be carried over to the new map (korvex/slice_merge.h).
//
// | Offset | Size   | Content                                                             |
// |--------|--------|---------------------------------------------------------------------|
// | 0      | 8      | "KORVEXRC"                                                          |
// | 8      | 2      | the layout's version, 1                                             |
// | 10     | 2      | the painting rules' version, 1: a change to how hexes are painted   |
// |        |        | makes every record before it unusable                               |
// | 12     | 2      | map width W in columns, 0 to 44                                     |
// | 14     | 2      | map height H in rows, 0 to 39                                       |
// | 16     | 8      | the length of pfpdata.idx                                           |
// | 24     | 4      | the check value of the bytes read of pfpdata.idx                    |
// | 28     | 8      | the length of til.pfp                                               |
// | 36     | 4      | the check value of the bytes read of til.pfp                        |
// | 40     | 2 W H  | each hex, row by row as the text map's cell lines: its terrain set  |
// |        |        | (field 14), then its tile number (field 12)                         |
// | end    | 4      | the check value of every byte before it                             |
//
// Numbers are little-endian; the check values are those of common/format/marked_bmp.h with
// the seed of BmpMark::kMapRecord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "korvex/text_map.h"
#include "korvex/tile_index.h"

namespace korvex {

// The terrain art a run painted from, as it read it.
struct TerrainArt {
    ArtFile index;    // pfpdata.idx
    ArtFile library;  // til.pfp
};

inline constexpr std::size_t kRecordHeaderSize = 40;
inline constexpr std::size_t kMostRecordSize =
    kRecordHeaderSize + 2 * std::size_t{kGridColumns} * kGridRows + 4;

// The record of `map`, painted from `art`, into `record`; returns its size.
std::size_t build_map_record(const TextMap& map, const TerrainArt& art,
                             std::span<std::uint8_t, kMostRecordSize> record);

// Results of read_map_record.
inline constexpr int kRecordUsable = 0;
inline constexpr int kNoRecord = 1;        // none there, or it cannot be read
inline constexpr int kRecordDamaged = 2;   // not a whole record of this layout and these rules
inline constexpr int kRecordOtherArt = 3;  // painted from other terrain art than `art`

// Reads the record `name` into `previous` (fields 12 and 14 of every hex, the others 0) when it
// is whole and was painted from `art`.
int read_map_record(const char* name, const TerrainArt& art, TextMap& previous);

}  // namespace korvex
