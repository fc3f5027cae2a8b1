// The input of the tile library fuzz target, and of its seeds: a map of terrain set and
// tile numbers, where pfpdata.idx puts each terrain set, and the bytes of til.pfp.
//
// | offset       | size      | content                                                 |
// |--------------|-----------|---------------------------------------------------------|
// | 0            | 1         | map width - 1, taken modulo 44                          |
// | 1            | 1         | map height - 1, taken modulo 39                         |
// | 2 + 3 k      | 3         | tile block offset of terrain set k (0 to 15), 24-bit LE; |
// |              |           | 0 is taken as 1, so that the index names every set      |
// | 50 + 2 i     | 2         | cell i, row by row: tile number (field 12), terrain set |
// |              |           | index (field 14), any byte                              |
// | 50 + 2 w h   | the rest  | til.pfp                                                 |
//
// Bytes the input lacks count as 0. write_library_files turns it into the three files a
// korvex run reads: a text map, a valid pfpdata.idx and til.pfp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz_support {

inline constexpr int kLibraryTerrainSets = 16;
inline constexpr std::size_t kLibraryInputHead = 2 + 3 * kLibraryTerrainSets;

struct LibraryInput {
    int width = 1;
    int height = 1;
    std::uint32_t offsets[kLibraryTerrainSets] = {};
    std::vector<std::uint8_t> tile_numbers;  // row by row, width x height
    std::vector<std::uint8_t> terrain_sets;
    std::span<const std::uint8_t> library;
};

LibraryInput parse_library_input(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> encode_library_input(const LibraryInput& input);

// Writes `text_map`, pfpdata.idx and til.pfp into the working folder.
void write_library_files(const LibraryInput& input, const char* text_map);

}  // namespace fuzz_support
