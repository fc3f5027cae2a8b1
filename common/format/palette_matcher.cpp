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
// A pixel's colour, as blue, green, red and five zeros in both halves of a 16-byte
// register, is compared with two entries at once by one sum of absolute byte differences
// (SSE2's psadbw), which is exactly the distance; a group of four takes two, with no
// branch. This is what the picture of all colours different pays for: matched one entry
// at a time it takes about twice as long there, and talben falls short of 20 times the
// speed of the 256-entry scan (about 13 times on this machine).
#include "common/format/palette_matcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if !defined(__SSE2__)
constexpr int kFarther = 3 * 256 + 1;  // more than any distance

// The first of the nearest of `entries`, compared one by one in their order.
int first_nearest(int red, int green, int blue, std::span<const std::uint8_t> entries) {
    int best_distance = kFarther;
    int best_index = 0;
    for (const std::uint8_t entry : entries) {
        const PaletteColour& c = kPg2MapPalette[entry];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = entry;
        }
    }
    return best_index;
}

// The entries of a box, from its first group on: one group, or two that follow one another.
std::span<const std::uint8_t> box_entries(int first) {
    const int groups = first < kOneGroupSets ? 1 : 2;
    return std::span(kGroupEntries)
        .subspan(static_cast<std::size_t>(kGroupSize * first),
                 static_cast<std::size_t>(kGroupSize * groups));
}
#else
// The keys (distance << 3) + place of a group's four entries, in 16-bit lanes 0, 4, 1 and 5
// (entries 0 to 3), their places taken from the same lanes of `places`; the other lanes
// hold what `places` holds there.
__m128i group_keys(__m128i pixel, int group, __m128i places) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i four =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupColours[group].colour));
    const __m128i d01 = _mm_sad_epu8(pixel, _mm_unpacklo_epi32(four, zero));
    const __m128i d23 = _mm_sad_epu8(pixel, _mm_unpackhi_epi32(four, zero));
    const __m128i distances = _mm_or_si128(d01, _mm_slli_epi64(d23, 16));
    return _mm_or_si128(_mm_slli_epi16(distances, 3), places);
}

// The least key of lanes 0, 1, 4 and 5.
int least_key(__m128i keys) {
    keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, _MM_SHUFFLE(1, 0, 3, 2)));
    keys = _mm_min_epi16(keys, _mm_shufflelo_epi16(keys, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(keys) & 0xFFFF;
}
#endif

// The first of the nearest entries of a box for a colour, from the box's first group. A key
// (distance << 3) + place is below 32767, so the signed 16-bit minimum finds the least, and
// the lowest place of a tie.
int nearest_in_groups(std::uint32_t colour, int first) {
#if defined(__SSE2__)
    const __m128i pixel = _mm_set1_epi64x(static_cast<long long>(colour));
    // Places of the lanes as group_keys fills them: entries 0 2 in lanes 0 1, 1 3 in 4 5.
    const __m128i places = _mm_setr_epi16(0, 2, 0, 0, 1, 3, 0, 0);
    __m128i keys = group_keys(pixel, first, places);
    if (first >= kOneGroupSets) {
        const __m128i more = group_keys(pixel, first + 1, _mm_add_epi16(places, _mm_set1_epi16(4)));
        // Lanes 2, 3, 6 and 7 are never read, so their zeros do no harm.
        keys = _mm_min_epi16(keys, more);
    }
    // The entries of a box's two groups follow one another.
    const int place = least_key(keys) & 7;
    return kGroupEntries[kGroupSize * first + place];
#else
    return first_nearest(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                         static_cast<int>(colour & 0xFF), box_entries(first));
#endif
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

}  // namespace pg2
