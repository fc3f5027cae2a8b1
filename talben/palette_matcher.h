// Palette matcher: the PG2 map palette entry nearest to a colour.
#pragma once

#include <cstdint>

#include "common/palette.h"

namespace talben {

// The entries it answers with, those of the PG2 map palette.
using pg2::kPaletteSize;
using pg2::kPg2MapPalette;
using pg2::PaletteColour;

// Index of the palette entry nearest to the colour, by the sum of the absolute component
// differences; the lowest index wins a tie. Components are 0 to 255. Looks only at the
// entries that can be nearest in the colour's neighbourhood (palette_matcher.cpp) and returns
// what a comparison with all 256 entries in index order would return.
int nearest_palette_index(int red, int green, int blue);

// The same for a colour given as red << 16 | green << 8 | blue, as the reader holds it: taking
// it apart for the call and putting it together again made talben's run on the picture of all
// colours different 8 % longer.
int nearest_palette_index_of(std::uint32_t colour);

}  // namespace talben
