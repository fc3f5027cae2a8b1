// Terrain tile index: where each terrain set's tile block starts in til.pfp.
#pragma once

#include <cstdint>
#include <span>

namespace korvex {

inline constexpr int kTerrainSets = 16;

// Byte position of each terrain set's tile block in til.pfp, by terrain set
// index; 0 means not found. Written only by read_tile_index.
extern const std::int32_t (&tile_block_offsets)[kTerrainSets];

// Results of read_tile_index.
inline constexpr int kTileIndexRead = 0;
inline constexpr int kTileIndexUnreadable = 1;   // cannot be opened or read
inline constexpr int kTileIndexTooLarge = 2;     // more than 1 MiB
inline constexpr int kTileIndexSetMissing = 10;  // + terrain set index of the first set not found

// Reads pfpdata.idx from the working folder, a fixed-size piece at a time, and
// fills tile_block_offsets. Returns as find_tile_blocks does on the file's bytes,
// or kTileIndexUnreadable, or kTileIndexTooLarge for a file of more than 1 MiB.
int read_tile_index();

// Looks up the sixteen terrain sets in the contents of an index file and fills
// tile_block_offsets. Returns kTileIndexRead or kTileIndexSetMissing + set.
int find_tile_blocks(std::span<const std::uint8_t> index_file);

void reset_tile_index();

}  // namespace korvex
