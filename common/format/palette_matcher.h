// Palette matcher: the PG2 map palette entry nearest to a colour.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/palette.h"

namespace pg2 {

// Index of the palette entry nearest to the colour, by the sum of the absolute component
// differences; the lowest index wins a tie. Components are 0 to 255. Looks only at the
// entries that can be nearest in the colour's neighbourhood (palette_matcher.cpp) and returns
// what a comparison with all 256 entries in index order would return.
int nearest_palette_index(int red, int green, int blue);

// The same for a colour given as red << 16 | green << 8 | blue, as the reader holds it: taking
// it apart for the call and putting it together again costs talben 1 to 2 % more instructions
// on korvex's slices and the edited one (callgrind).
int nearest_palette_index_of(std::uint32_t colour);

// The same for `count` colours (at most 16), as a stretch of pixels holds them, into
// `indices`: their boxes are all looked up before the first is matched, so that the lookups
// of the scattered colours of a noisy picture overlap (on the picture of all colours
// different, talben's run is 12 % shorter than colour by colour through the reader's table).
void nearest_palette_indices_of(const std::uint32_t* colours, int count, std::uint8_t* indices);

// The nearest entries of colours met before, by a hash of the colour: a picture repeats its
// colours far more often than it brings new ones. A slot holds the key of a colour, the colour
// (red << 16 | green << 8 | blue) with kTaken set, or 0 when empty: all zero when made.
struct NearestMemo {
    static constexpr int kBits = 12;
    static constexpr std::uint32_t kTaken = 0xFF000000;
    std::uint32_t keys[1 << kBits];
    std::uint8_t entries[1 << kBits];
};

// The slot of a key.
constexpr std::uint32_t memo_slot(std::uint32_t key) {
    return key * 2654435761u >> (32 - NearestMemo::kBits);
}

// nearest_palette_index_of the colour, through `memo`; the top byte of `colour` is not looked
// at, so that a reader may pass the four bytes at a pixel. Inline: talben's reader asks it for
// every run of a colour.
inline int nearest_remembered(NearestMemo& memo, std::uint32_t colour) {
    const std::uint32_t key = colour | NearestMemo::kTaken;
    const std::uint32_t slot = memo_slot(key);
    if (memo.keys[slot] != key) [[unlikely]] {
        memo.keys[slot] = key;
        memo.entries[slot] =
            static_cast<std::uint8_t>(nearest_palette_index_of(key & ~NearestMemo::kTaken));
    }
    return memo.entries[slot];
}

// The colour of a pixel of blue, green and red bytes, as red << 16 | green << 8 | blue.
constexpr std::uint32_t colour_of(const std::uint8_t* blue_green_red) {
    return std::uint32_t{blue_green_red[2]} << 16 | std::uint32_t{blue_green_red[1]} << 8 |
           blue_green_red[0];
}

// The colour of palette entry `entry`, as colour_of gives it.
constexpr std::uint32_t palette_colour(int entry) {
    const PaletteColour& c = kPg2MapPalette[entry];
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// Whether every pixel of `a` has the game colour of the same pixel of `b` (pixels of blue,
// green and red bytes, as many in each): the colours of their nearest entries are the same,
// the colours talben gives them. A picture that holds its source's game colours holds no
// painting.
bool same_game_colours(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace pg2
