// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it (least sum of component differences, lowest index on a tie), without
// comparing every pixel with 256 entries.
//
// The colour cube, components -1 (a byte past the end of the file) to 255, is cut into
// boxes 16 values wide along each axis, 16 x 16 x 16 of them; the first box of an axis
// also holds -1. A colour's box is read straight off the top four bits of its components.
// For every box, the table in palette_boxes.inc (made by tools/make_palette_boxes) lists in
// ascending index order the entries that can be nearest to some colour inside it, at most
// 15 of them and 3 on average; comparing a colour with its box's entries in that order and
// keeping the first of the nearest gives the scan's index, ties included. A box that keeps
// one entry answers at once.
//
// The entries of a box are laid out the first time a colour lands in it, in groups of
// eight (the last group padded by repeating the last entry, which can never beat its own
// first copy):
//
// | pool field     | per group    | content                                          |
// |----------------|--------------|--------------------------------------------------|
// | group_colours  | 8 x 8 bytes  | each entry as blue, green, red, then five zeros   |
// | group_entries  | 8 bytes      | their palette indices                            |
//
// A pixel's colour, as blue, green, red and five zeros in both halves of a 16-byte
// register, is compared with two entries at once by one sum of absolute byte differences
// (SSE2's psadbw), which is exactly the distance. The eight distances of a group become
// keys (distance << 7) + place, place being the entry's position in the box's list, so
// that the least key is the first of the nearest entries. Distances are capped at 511 to
// fit the key: every colour lies within 387 of black or of the palette's white (252, 252,
// 252), so the nearest distance is always below the cap. Colours with a missing byte (-1)
// cannot be put in bytes; they are compared with the box's entries one by one.
//
// In front of the boxes sits a memo of recently matched colours, direct-mapped by a hash of
// the colour: an edited slice has few colours, and most of its pixels hit it. An empty slot
// reads as colour (0, 0, 0) with index 0, which is true, so the memo needs no set-up.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "talben/bmp_reader.h"

namespace talben {
namespace {

#include "talben/palette_boxes.inc"

constexpr int kBoxEdgeBits = 4;
constexpr int kBoxesPerAxis = 16;
constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;
static_assert(sizeof kBoxStart / sizeof kBoxStart[0] == kBoxes + 1);

constexpr int kLanes = 8;
constexpr int kPlaceBits = 7;
constexpr int kDistanceCap = (1 << (16 - kPlaceBits)) - 1;  // 511
static_assert(kMostBoxEntries < 1 << kPlaceBits);
constexpr int kFarther = 3 * 256 + 1;  // more than any distance

int entry_count(int box) {
    return kBoxStart[box + 1] - kBoxStart[box];
}

constexpr int kPoolGroups = [] {
    int groups = 0;
    for (int box = 0; box < kBoxes; ++box)
        groups += (kBoxStart[box + 1] - kBoxStart[box] + kLanes - 1) / kLanes;
    return groups;
}();

// Per box: 0 while its entries are not laid out, else 1 + its first group in the pool.
std::uint16_t box_first_group[kBoxes];
alignas(16) std::uint64_t group_colours[kPoolGroups][kLanes];
std::uint8_t group_entries[kPoolGroups * kLanes];
int pool_used = 0;

constexpr int kMemoBits = 10;
constexpr std::uint32_t kMemoHash = 0x9E3779B1u;
// colour (red << 16 | green << 8 | blue) << 8 | index
std::uint32_t memo[1 << kMemoBits];

// The box of a colour given as red << 16 | green << 8 | blue.
int box_of_packed(std::uint32_t colour) {
    return static_cast<int>((colour >> 12 & 0xF00) | (colour >> 8 & 0xF0) | (colour >> 4 & 0xF));
}

// The box of any colour; -1 lies in the first box of its axis.
int box_of(int red, int green, int blue) {
    auto axis = [](int v) { return std::max(v, 0) >> kBoxEdgeBits; };
    return (axis(red) * kBoxesPerAxis + axis(green)) * kBoxesPerAxis + axis(blue);
}

// Compares the colour with the box's entries one by one; any components, -1 included.
int nearest_in_list(int red, int green, int blue, int box) {
    int best_distance = kFarther;
    int best_index = 0;
    for (int at = kBoxStart[box]; at < kBoxStart[box + 1]; ++at) {
        const PaletteColour& c = pg2_map_palette[kBoxEntries[at]];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = kBoxEntries[at];
        }
    }
    return best_index;
}

// Lays out the box's entries in the pool; returns 1 + its first group.
[[gnu::noinline]] int lay_out_box(int box) {
    const int count = entry_count(box);
    const int groups = (count + kLanes - 1) / kLanes;
    for (int place = 0; place < groups * kLanes; ++place) {
        const int entry = kBoxEntries[kBoxStart[box] + std::min(place, count - 1)];
        const PaletteColour& c = pg2_map_palette[entry];
        group_colours[pool_used + place / kLanes][place % kLanes] =
            std::uint64_t{c.blue} | std::uint64_t{c.green} << 8 | std::uint64_t{c.red} << 16;
        group_entries[pool_used * kLanes + place] = static_cast<std::uint8_t>(entry);
    }
    box_first_group[box] = static_cast<std::uint16_t>(pool_used + 1);
    pool_used += groups;
    return box_first_group[box];
}

// The first of the nearest entries of a box of two or more, for a colour with every
// component present.
int nearest_in_groups(std::uint32_t colour, int box) {
    int first = box_first_group[box];
    if (first == 0) [[unlikely]]
        first = lay_out_box(box);
    --first;
    const int groups = (entry_count(box) + kLanes - 1) / kLanes;
#if defined(__SSE2__)
    // Keys are unsigned; flipping their top bit lets the signed 16-bit minimum order them.
    // The distances come out of the four sums in the lane order 0 2 4 6 1 3 5 7.
    const __m128i pixel = _mm_set1_epi64x(static_cast<long long>(colour));
    const __m128i cap = _mm_set1_epi16(kDistanceCap);
    const __m128i step = _mm_set1_epi16(kLanes);
    __m128i place = _mm_setr_epi16(-32768, -32766, -32764, -32762, -32767, -32765, -32763, -32761);
    __m128i best = _mm_set1_epi16(32767);
    for (int k = first; k < first + groups; ++k) {
        const __m128i* pairs = reinterpret_cast<const __m128i*>(group_colours[k]);
        const __m128i d01 = _mm_sad_epu8(pixel, _mm_load_si128(pairs));
        const __m128i d23 = _mm_slli_epi64(_mm_sad_epu8(pixel, _mm_load_si128(pairs + 1)), 16);
        const __m128i d45 = _mm_slli_epi64(_mm_sad_epu8(pixel, _mm_load_si128(pairs + 2)), 32);
        const __m128i d67 = _mm_slli_epi64(_mm_sad_epu8(pixel, _mm_load_si128(pairs + 3)), 48);
        const __m128i distance =
            _mm_min_epi16(_mm_or_si128(_mm_or_si128(d01, d23), _mm_or_si128(d45, d67)), cap);
        best = _mm_min_epi16(best, _mm_add_epi16(_mm_slli_epi16(distance, kPlaceBits), place));
        place = _mm_add_epi16(place, step);
    }
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm_min_epi16(best, _mm_shufflelo_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)));
    const int key = (_mm_cvtsi128_si32(best) ^ 0x8000) & 0xFFFF;
    return group_entries[first * kLanes + (key & ((1 << kPlaceBits) - 1))];
#else
    (void)first;
    (void)groups;
    return nearest_in_list(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                           static_cast<int>(colour & 0xFF), box);
#endif
}

}  // namespace

int nearest_palette_index(int red, int green, int blue) {
    if ((red | green | blue) >= 0)
        return nearest_palette_index_packed(
            static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
    return nearest_in_list(red, green, blue, box_of(red, green, blue));  // a byte past the end
}

int nearest_palette_index_packed(std::uint32_t colour) {
    std::uint32_t& slot = memo[colour * kMemoHash >> (32 - kMemoBits)];
    if (slot >> 8 == colour) return static_cast<int>(slot & 0xFF);
    const int box = box_of_packed(colour);
    const int index =
        entry_count(box) == 1 ? kBoxEntries[kBoxStart[box]] : nearest_in_groups(colour, box);
    slot = colour << 8 | static_cast<std::uint32_t>(index);
    return index;
}

}  // namespace talben
