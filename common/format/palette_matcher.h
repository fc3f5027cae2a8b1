// Palette matcher: the PG2 map palette entry nearest to a colour.
#pragma once

#include <cstdint>

#include "common/format/palette.h"

namespace pg2 {

// Index of the palette entry nearest to the colour, by the sum of the absolute component
// differences; the lowest index wins a tie. Components are 0 to 255. Looks only at the
// entries that can be nearest in the colour's neighbourhood (palette_matcher.cpp) and returns
// what a comparison with all 256 entries in index order would return.
int nearest_palette_index(int red, int green, int blue);

// The same for a colour given as red << 16 | green << 8 | blue, as the reader holds it: taking
// it apart for the call and putting it together again made talben's run on the picture of all
// colours different 8 % longer.
int nearest_palette_index_of(std::uint32_t colour);

// The same for `count` colours (at most 16), as a stretch of pixels holds them, into
// `indices`: their boxes are all looked up before the first is matched, so that the lookups
// of the scattered colours of a noisy picture overlap (on the picture of all colours
// different, talben's run is 7 % shorter than colour by colour through the reader's table).
void nearest_palette_indices_of(const std::uint32_t* colours, int count, std::uint8_t* indices);

}  // namespace pg2
