// The input of the tile library fuzz target, and of its seeds: a window of up to 4 x 2
// map cells of terrain set and tile numbers, where pfpdata.idx puts each terrain set,
// the bytes of til.pfp, and which band of which slice the target compares with the canvas.
//
// | offset       | size      | content                                                 |
// |--------------|-----------|---------------------------------------------------------|
// | 0            | 1         | window width - 1, taken modulo 4                        |
// | 1            | 1         | map height - 1, taken modulo 2                          |
// | 2            | 1         | the window's first column, taken modulo 44, and moved   |
// |              |           | left where the window would pass column 43              |
// | 3            | 1         | slice checked, taken modulo 12: map45<i><j> for 4 i + j |
// | 4            | 1         | band of 16 slice rows checked, taken modulo 30          |
// | 5 + 3 k      | 3         | tile block offset of terrain set k (0 to 15), 24-bit LE; |
// |              |           | 0 is taken as 1, so that the index names every set      |
// | 53 + 2 i     | 2         | window cell i, row by row: tile number (field 12),      |
// |              |           | terrain set index (field 14), any byte                  |
// | 53 + 2 w h   | the rest  | til.pfp                                                 |
//
// The map reaches from column 0 to the window's last column, all its rows; the cells left
// of the window name terrain set 255, which is no set, so that they paint nothing. The
// window can lie anywhere up to column 43, whose tiles run off the canvas. A wider window
// or a lower row would only repeat the same painting further right or 50 canvas rows
// down; two rows and four columns show every way neighbouring hexes overlap.
//
// Bytes the input lacks count as 0. write_library_files turns it into the three files a
// korvex run reads: a text map, a valid pfpdata.idx and til.pfp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/format/slice_layout.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"

namespace fuzz_support {

inline constexpr int kLibraryTerrainSets = korvex::kTerrainSets;
inline constexpr int kLibraryMapColumns = korvex::kGridColumns;
inline constexpr int kLibraryWindowColumns = 4;
inline constexpr int kLibraryMaxHeight = 2;
inline constexpr int kLibrarySlices = pg2::kSliceCount;
// A band is 16 rows of a slice.
inline constexpr int kLibraryBandRows = 16;
inline constexpr int kLibrarySliceBands = pg2::kSliceHeight / kLibraryBandRows;
inline constexpr std::size_t kLibraryInputHead = 5 + 3 * kLibraryTerrainSets;

struct LibraryInput {
    int window_left = 0;
    int window_width = 1;
    int height = 1;
    int checked_slice = 0;
    int checked_band = 0;
    std::uint32_t offsets[kLibraryTerrainSets] = {};
    std::vector<std::uint8_t> tile_numbers;  // the window's cells, row by row
    std::vector<std::uint8_t> terrain_sets;
    std::span<const std::uint8_t> library;

    int map_width() const { return window_left + window_width; }
};

LibraryInput parse_library_input(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> encode_library_input(const LibraryInput& input);

// Writes `text_map`, pfpdata.idx and til.pfp into the working folder, each only when it
// differs from what the last call wrote.
void write_library_files(const LibraryInput& input, const char* text_map);

}  // namespace fuzz_support
