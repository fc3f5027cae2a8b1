// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it (least sum of component differences, lowest index on a tie), without
// comparing every pixel with 256 entries.
//
// The colour cube, components 0 to 255, is cut into boxes 8 values wide along each axis,
// 32 x 32 x 32 of them. A colour's box is read straight off the top five bits of its
// components. For every box, the table in palette_boxes.inc (made by
// tools/make_palette_boxes) lists in ascending index order the entries that can be nearest
// to some colour inside it: at most 4 for 99 boxes in 100, at most 8 for the rest, stored as
// one or two groups of 4 (the last entry repeated to fill a group). Comparing a colour with
// its box's entries in that order and keeping the first of the nearest gives the scan's
// index, ties included.
//
// A colour, as blue, green, red and a zero in each 32-bit lane of a 16-byte vector, is
// compared with a group's four entries at once: the absolute differences of the bytes, then
// their sums in each lane, which are exactly the distances; the least of them, with the
// place of its entry, comes out of two more steps, with no branch. This is written in the
// vector types of GCC and clang, which compile to SSE2 on x86-64 and NEON on ARM. It is what
// the picture of all colours different pays for: matched one entry at a time it takes about
// twice as long there, and talben falls short of the benchmark's 25 times the speed of the
// 256-entry scan (bench/talben_reference; about 17 times).
#include "common/format/palette_matcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/format/palette.h"

namespace pg2 {
namespace {

#include "common/format/palette_boxes.inc"

constexpr int kBoxesPerAxis = 32;
constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;
constexpr int kGroupSize = 4;
constexpr int kGroups = sizeof kGroupEntries / kGroupSize;
static_assert(sizeof kBoxGroup / sizeof kBoxGroup[0] == kBoxes);
static_assert(sizeof kGroupEntries % kGroupSize == 0);

// The colours of every group's entries, as blue, green, red, 0 of a little-endian word
// (red << 16 | green << 8 | blue), worked out when compiling.
struct alignas(16) GroupColours {
    std::uint32_t colour[kGroupSize];
};
constexpr auto kGroupColours = [] {
    std::array<GroupColours, kGroups> colours{};
    for (int g = 0; g < kGroups; ++g) {
        for (int k = 0; k < kGroupSize; ++k) {
            const PaletteColour& c = kPg2MapPalette[kGroupEntries[kGroupSize * g + k]];
            colours[g].colour[k] = static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
        }
    }
    return colours;
}();

// The box of a colour given as red << 16 | green << 8 | blue.
int box_of_packed(std::uint32_t colour) {
    return static_cast<int>((colour >> 9 & 0x7C00) | (colour >> 6 & 0x3E0) | (colour >> 3 & 0x1F));
}

using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint32_t __attribute__((vector_size(16)));
using Keys = std::int16_t __attribute__((vector_size(16)));

// The keys (distance << 3) + place of a group's four entries for a colour held in every lane
// of `colour`, one key in the low half of each 32-bit lane, the entry's place taken from
// the same lane of `places`, which also fills the high halves.
Words group_keys(Bytes colour, int group, Words places) {
    Bytes entries;
    std::memcpy(&entries, kGroupColours[group].colour, sizeof entries);
    const Words differences = reinterpret_cast<Words>((colour > entries ? colour : entries) -
                                                      (colour < entries ? colour : entries));
    // Blue + green in the low half of a lane, red + 0 in the high half, then both.
    constexpr std::uint32_t kBytes0And2 = 0x00FF00FF;
    const Words pairs = (differences & kBytes0And2) + (differences >> 8 & kBytes0And2);
    const Words distances = (pairs & 0xFFFF) + (pairs >> 16);
    return distances << 3 | places;
}

// The lesser key of each 16-bit lane.
Keys least(Keys a, Keys b) {
    return a < b ? a : b;
}

// The first of the nearest entries of a box for a colour, from the box's first group. A key
// (distance << 3) + place is below 32767, so the signed 16-bit minimum finds the least, and
// the lowest place of a tie.
int nearest_in_groups(std::uint32_t colour, int first) {
    const Bytes pixel = reinterpret_cast<Bytes>(Words{} + colour);
    // Places of the entries in the lanes; the high halves can never be the least.
    constexpr std::uint32_t kNeverLeast = 0x7FFF0000;
    constexpr Words kPlaces = Words{0, 1, 2, 3} | kNeverLeast;
    Keys keys = reinterpret_cast<Keys>(group_keys(pixel, first, kPlaces));
    if (first >= kOneGroupSets) {
        // The entries of a box's two groups follow one another.
        keys =
            least(keys, reinterpret_cast<Keys>(group_keys(pixel, first + 1, kPlaces + kGroupSize)));
    }
    keys = least(keys, __builtin_shufflevector(keys, keys, 4, 5, 6, 7, 0, 1, 2, 3));
    keys = least(keys, __builtin_shufflevector(keys, keys, 2, 3, 0, 1, 6, 7, 4, 5));
    constexpr int kPlaceBits = 7;
    return kGroupEntries[kGroupSize * first + (keys[0] & kPlaceBits)];
}

}  // namespace

void nearest_palette_indices_of(const std::uint32_t* colours, int count, std::uint8_t* indices) {
    constexpr int kMost = 16;
    count = std::clamp(count, 0, kMost);
    int groups[kMost];
    for (int i = 0; i < count; ++i)
        groups[i] = kBoxGroup[box_of_packed(colours[i])];
    for (int i = 0; i < count; ++i)
        indices[i] = static_cast<std::uint8_t>(nearest_in_groups(colours[i], groups[i]));
}

int nearest_palette_index_of(std::uint32_t colour) {
    return nearest_in_groups(colour, kBoxGroup[box_of_packed(colour)]);
}

int nearest_palette_index(int red, int green, int blue) {
    return nearest_palette_index_of(static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
}

bool same_game_colours(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    static NearestMemo memo;
    constexpr std::size_t kPixel = 3;
    for (std::size_t at = 0; at + kPixel <= std::min(a.size(), b.size()); at += kPixel) {
        const std::uint32_t first = colour_of(a.data() + at), second = colour_of(b.data() + at);
        if (first != second && palette_colour(nearest_remembered(memo, first)) !=
                                   palette_colour(nearest_remembered(memo, second)))
            return false;
    }
    return a.size() == b.size();
}

}  // namespace pg2
