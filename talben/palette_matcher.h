// Palette matcher: the PG2 map palette entry nearest to a colour.
#pragma once

#include <cstdint>
#include <span>

namespace talben {

// Index of the palette entry nearest to the colour, by the sum of the absolute component
// differences; the lowest index wins a tie. Components are 0 to 255, or -1 for a byte that
// lies past the end of the bitmap file. Looks only at the entries that can be nearest in
// the colour's neighbourhood (palette_matcher.cpp) and returns what scan_palette_index does.
int nearest_palette_index(int red, int green, int blue);

// The same for many colours at once, each with every component present, given as
// red << 16 | green << 8 | blue (the word that a pixel's three bytes, blue, green, red, make
// when read as a little-endian number): indices[i] becomes the index of colours[i], for as
// many colours as both hold. Faster per colour than one call each, since the look-ups of
// different colours overlap.
void nearest_palette_indices(std::span<const std::uint32_t> colours,
                             std::span<std::uint8_t> indices);

// The same by comparing the colour with all 256 entries in index order: the reference
// that nearest_palette_index is tested against, and the matcher of talben_reference.
int scan_palette_index(int red, int green, int blue);

}  // namespace talben
