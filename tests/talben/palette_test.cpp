// The built-in PG2 map palette and the nearest-colour matcher.
#include "common/format/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/format/palette_matcher.h"

namespace {

using pg2::kPg2MapPalette;
using pg2::nearest_palette_index;

bool is_black(const pg2::PaletteColour& c) {
    return c.red == 0 && c.green == 0 && c.blue == 0;
}

TEST(Palette, BlackEntriesAreExactlyThePublishedFiftySix) {
    const std::vector<int> expected = {0,   14,  15,  25,  26,  27,  30,  31,  32,  33,  63,  69,
                                       70,  71,  72,  76,  89,  90,  96,  120, 121, 122, 123, 124,
                                       125, 127, 128, 129, 130, 131, 132, 133, 135, 136, 137, 139,
                                       140, 141, 142, 143, 150, 175, 176, 177, 178, 211, 212, 213,
                                       214, 231, 250, 251, 252, 253, 254, 255};
    std::vector<int> black;
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        if (is_black(kPg2MapPalette[i])) black.push_back(i);
    }
    EXPECT_EQ(black, expected);
}

// Every entry that is not black is unique, so its own colour must find it: a mistyped
// component that collides with or lies nearer another entry shows up here.
TEST(Palette, EveryColouredEntryMatchesItself) {
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        const pg2::PaletteColour c = kPg2MapPalette[i];
        if (is_black(c)) continue;
        EXPECT_EQ(nearest_palette_index(c.red, c.green, c.blue), i) << "entry " << i;
    }
}

struct MatchCase {
    const char* name;
    int red, green, blue;
    int expected;
};

TEST(Palette, NearestIndex) {
    const MatchCase cases[] = {
        {"exact colour of an entry", 232, 228, 136, 17},
        {"black takes the first black entry", 0, 0, 0, 0},
        {"tie between 11 and 216 goes to the lower", 96, 96, 96, 11},
        {"three-way tie 13, 209, 210 goes to the lowest", 66, 66, 66, 13},
        {"white", 255, 255, 255, 232},
        {"middle grey", 128, 128, 128, 9},
        {"pure red", 255, 0, 0, 126},
        {"pure green falls to black", 0, 255, 0, 0},
        {"pure blue falls to black", 0, 0, 255, 0},
        // The reader reads a byte past the end of the file as 0.
        {"all bytes past end of file", 0, 0, 0, 0},
        {"missing blue is 0, not 255 (which would give white 232)", 252, 252, 0, 109},
        {"missing red is 0, not 255 (which would give red 126)", 0, 0, 0, 0},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(nearest_palette_index(c.red, c.green, c.blue), c.expected) << c.name;
    }
}

}  // namespace
