// The PG2 terrain byte of each Pacific General terrain type, as the end-to-end suites expect
// it in the map file: a table of the test side, apart from korvex's own.
#pragma once

#include <cstdint>

// Types 0 to 36; a type past 36 gives 0.
inline constexpr std::uint8_t kTerrainBytes[37] = {1,  12, 0,  0, 0, 3, 3,  3, 8, 0,  16, 4,  0,
                                                   0,  8,  0,  7, 0, 8, 16, 6, 5, 6,  14, 10, 16,
                                                   12, 16, 14, 9, 9, 9, 16, 2, 2, 11, 0};

constexpr std::uint8_t terrain_byte(int type) {
    return type >= 0 && type < 37 ? kTerrainBytes[type] : 0;
}
