// Game map: the bytes of the PG2 map file Map<n>.map.
#pragma once

#include <cstdint>
#include <span>

#include "korvex/text_map.h"

namespace korvex {

inline constexpr int kGameMapSize = 14561;

// Terrain byte of the PG2 map for field 15 of a map cell; values of 37 and
// above have no entry and give 0.
std::uint8_t terrain_byte(std::uint8_t terrain_type);

// Builds the 14561 bytes of the PG2 map file of `map`, for PG2 map number `map_number`.
void build_game_map(const TextMap& map, int map_number, std::span<std::uint8_t, kGameMapSize> file);

}  // namespace korvex
