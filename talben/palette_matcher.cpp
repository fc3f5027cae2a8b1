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
// A pixel's colour, as blue, green, red and five zeros in both halves of a 16-byte
// register, is compared with two entries at once by one sum of absolute byte differences
// (SSE2's psadbw), which is exactly the distance. The box table (20 KB), the palette's
// packed colours (1 KB) and the memo (4 KB) all stay in the fastest cache, so a pixel of
// a new colour costs a few dozen instructions and no trip to memory. Colours with a
// missing byte (-1) cannot be put in bytes; they are compared one component at a time.
//
// In front of the boxes sits a memo of recently matched colours, direct-mapped by a hash of
// the colour: an edited slice has few colours, and most of its pixels hit it. An empty slot
// reads as colour (0, 0, 0) with index 0, which is true, so the memo needs no set-up.
#include <algorithm>
#include <array>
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

constexpr int kPlaceBits = 4;
static_assert(kMostBoxEntries <= 1 << kPlaceBits);
constexpr int kFarther = 3 * 256 + 1;  // more than any distance

int entry_count(int box) {
    return kBoxStart[box + 1] - kBoxStart[box];
}

// The colour of every entry of kBoxEntries, as blue, green, red, 0 of a little-endian word
// (red << 16 | green << 8 | blue), and three more words so that four can always be loaded.
constexpr auto kBoxColours = [] {
    constexpr std::size_t kEntries = sizeof kBoxEntries / sizeof kBoxEntries[0];
    std::array<std::uint32_t, kEntries + 3> colours{};
    for (std::size_t i = 0; i < kEntries; ++i) {
        const PaletteColour& c = kPg2MapPalette[kBoxEntries[i]];
        colours[i] = static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
    }
    return colours;
}();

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
        const PaletteColour& c = kPg2MapPalette[kBoxEntries[at]];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = kBoxEntries[at];
        }
    }
    return best_index;
}

// The first of the nearest entries of a box, for a colour with every component present.
// Four entries at a time: their colours are spread over the two halves of two registers,
// and two sums of absolute byte differences give their four distances. The keys
// (distance << 4) + place are below 32767, so the signed 16-bit minimum finds the least;
// lanes that hold no entry are raised to 32767.
int nearest_in_box(std::uint32_t colour, int box) {
    const int start = kBoxStart[box];
    const int count = entry_count(box);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixel = _mm_set1_epi64x(static_cast<long long>(colour));
    // Places in the lane order of the distances: entries 0 2 in lanes 0 1, entries 1 3 in
    // lanes 4 5; lanes 2 3 6 7 hold nothing.
    const __m128i lane_places = _mm_setr_epi16(0, 2, 0, 0, 1, 3, 0, 0);
    const __m128i empty_lanes = _mm_setr_epi16(0, 0, -1, -1, 0, 0, -1, -1);
    const __m128i last_place = _mm_set1_epi16(static_cast<short>(count - 1));
    const __m128i none = _mm_set1_epi16(32767);
    __m128i best = none;
    for (int base = 0; base < count; base += 4) {
        const __m128i four =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kBoxColours[start + base]));
        const __m128i d01 = _mm_sad_epu8(pixel, _mm_unpacklo_epi32(four, zero));
        const __m128i d23 = _mm_sad_epu8(pixel, _mm_unpackhi_epi32(four, zero));
        const __m128i distances = _mm_or_si128(d01, _mm_slli_epi64(d23, 16));
        const __m128i places = _mm_add_epi16(lane_places, _mm_set1_epi16(static_cast<short>(base)));
        const __m128i keys = _mm_or_si128(_mm_slli_epi16(distances, kPlaceBits), places);
        const __m128i unused = _mm_or_si128(empty_lanes, _mm_cmpgt_epi16(places, last_place));
        best = _mm_min_epi16(best, _mm_max_epi16(keys, _mm_and_si128(unused, none)));
    }
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm_min_epi16(best, _mm_shufflelo_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)));
    return kBoxEntries[start + (_mm_cvtsi128_si32(best) & ((1 << kPlaceBits) - 1))];
#else
    (void)start;
    (void)count;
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
        entry_count(box) == 1 ? kBoxEntries[kBoxStart[box]] : nearest_in_box(colour, box);
    slot = colour << 8 | static_cast<std::uint32_t>(index);
    return index;
}

}  // namespace talben
