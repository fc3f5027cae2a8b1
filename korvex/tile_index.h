// Terrain tile index: where each terrain set's tile block starts in til.pfp.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvex {

inline constexpr int kTerrainSets = 16;

// Byte position of each terrain set's tile block in til.pfp, by terrain set index; 0 means
// not found. An offset is 24 bits wide: at most kLargestBlockOffset.
using TileBlockOffsets = std::array<std::int32_t, kTerrainSets>;
inline constexpr std::int32_t kLargestBlockOffset = 0xFFFFFF;

// What a run read of a file of the terrain art, for the record of the map it painted
// (korvex/map_record.h): the file's length and a check value of the bytes read of it.
struct ArtFile {
    std::uint64_t length = 0;
    std::uint32_t check = 0;
};

// Adds `bytes`, read next, to the check value of `file`.
void take_art_bytes(ArtFile& file, std::span<const std::uint8_t> bytes);

// Results of read_tile_index.
inline constexpr int kTileIndexRead = 0;
inline constexpr int kTileIndexUnreadable = 1;   // cannot be opened or read
inline constexpr int kTileIndexTooLarge = 2;     // more than 1 MiB
inline constexpr int kTileIndexSetMissing = 10;  // + terrain set index of the first set not found

// Reads pfpdata.idx from the working folder, a fixed-size piece at a time, and fills
// `offsets` (and `read`, where given). Returns as find_tile_blocks does on the file's bytes,
// or kTileIndexUnreadable, or kTileIndexTooLarge for a file of more than 1 MiB; with either,
// every offset is 0.
int read_tile_index(TileBlockOffsets& offsets, ArtFile* read = nullptr);

// Looks up the sixteen terrain sets in the contents of an index file and fills `offsets`.
// Returns kTileIndexRead, or kTileIndexSetMissing + set with the offsets of that set and of
// every later one 0.
int find_tile_blocks(std::span<const std::uint8_t> index_file, TileBlockOffsets& offsets);

}  // namespace korvex
