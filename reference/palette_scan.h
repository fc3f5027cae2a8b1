// The plain way to find the nearest PG2 map palette entry: compare the colour with all 256
// entries in index order. The tests and the fuzz target check talben's matcher, which looks
// only at the few entries that can be nearest, against it, and the benchmark's
// talben_reference program matches with it; it shares no code with that matcher.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/format/palette.h"

namespace reference {

// Index of the entry with the least sum of absolute component differences, the lowest
// index on a tie. Components are 0 to 255, or -1 for a byte past the end of a bitmap file.
inline int scan_palette_index(int red, int green, int blue) {
    constexpr int kAboveAnyDistance = 4 * 256;
    int best_distance = kAboveAnyDistance;
    int best_index = 0;
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        const pg2::PaletteColour& entry = pg2::kPg2MapPalette[i];
        const int distance =
            std::abs(red - entry.red) + std::abs(green - entry.green) + std::abs(blue - entry.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = i;
        }
    }
    return best_index;
}

// The scan's entry for each colour met before, remembered: the tests match every pixel of
// whole maps, which repeat a few hundred colours. 32 MB, an entry for every colour.
class RememberedScan {
  public:
    int index(int red, int green, int blue) {
        std::int16_t& entry = entries_[static_cast<std::size_t>(red << 16 | green << 8 | blue)];
        if (entry < 0) entry = static_cast<std::int16_t>(scan_palette_index(red, green, blue));
        return entry;
    }

  private:
    std::vector<std::int16_t> entries_ = std::vector<std::int16_t>(1 << 24, -1);
};

}  // namespace reference
