// Palette matcher: the PG2 map palette entry nearest to a colour.
#pragma once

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

}  // namespace talben
