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

// Every entry's colour as the bytes blue, green, red, 0 of a little-endian word. (The
// palette table is constant-initialised, so reading it here at start-up is safe.)
const std::array<std::uint32_t, kPaletteSize> packed_palette = [] {
    std::array<std::uint32_t, kPaletteSize> packed{};
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColour& c = pg2_map_palette[i];
        packed[i] = static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
    }
    return packed;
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

// The first of the nearest entries of a box, for a colour with every component present.
int nearest_in_box(std::uint32_t colour, int box) {
    const int start = kBoxStart[box];
    const int count = entry_count(box);
#if defined(__SSE2__)
    const __m128i pixel = _mm_set1_epi64x(static_cast<long long>(colour));
    int best = 0xFFFF;  // distance << 4 | place
    for (int place = 0; place < count; place += 2) {
        const std::uint32_t first = packed_palette[kBoxEntries[start + place]];
        const std::uint32_t second =
            place + 1 < count ? packed_palette[kBoxEntries[start + place + 1]] : first;
        const __m128i distances = _mm_sad_epu8(pixel, _mm_set_epi64x(second, first));
        best = std::min(best, (_mm_cvtsi128_si32(distances) & 0xFFFF) << kPlaceBits | place);
        best = std::min(best, _mm_extract_epi16(distances, 4) << kPlaceBits | (place + 1));
    }
    return kBoxEntries[start + (best & ((1 << kPlaceBits) - 1))];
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
