// Game map writer: the PG2 map file Map<n>.map.
#pragma once

#include <cstdint>
#include <span>

namespace korvex {

inline constexpr int kGameMapSize = 14561;

// Terrain byte of the PG2 map for field 15 of a map cell; values of 37 and
// above have no entry and give 0.
std::uint8_t terrain_byte(std::uint8_t terrain_type);

// The 14561 bytes of Map<map_number>.map, built from the map cell grid: what
// write_game_map writes. Valid until the next call of either.
std::span<const std::uint8_t, kGameMapSize> game_map_image();

// Writes Map<map_number>.map from the map cell grid, under its temporary name
// until pg2::commit_output_files renames it. Returns pg2::kOutputWritten or
// pg2::kOutputFailed.
int write_game_map();

}  // namespace korvex
