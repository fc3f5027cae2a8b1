// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it, without scanning 256 entries for every pixel.
//
// The colour cube, components -1 (a byte past the end of the file) to 255, is cut into
// boxes at two sizes. Every box keeps, in ascending index order, the entries that can be
// nearest to some colour inside it: entry e stays when its least distance to the box is no
// more than the least, over all entries, of the greatest distance to the box. The entry
// that the scan picks for a colour c in the box (the lowest index at the least distance d)
// has d <= greatest distance of any entry, so it stays; scanning the kept entries in index
// order with the same strict comparison therefore returns the same index, ties included.
//
// | table          | box edge   | boxes per axis | entries kept per box | built from          |
// |----------------|------------|----------------|----------------------|---------------------|
// | coarse boxes   | 16 values  | 17             | at most 96           | the distinct colours |
// | fine boxes     | 8 values   | 33             | at most 40           | its coarse box      |
//
// A fine box lies inside one coarse box, so what a coarse box leaves out cannot be nearer in
// the fine box either, and a fine box is built from its coarse box's list alone. Boxes are
// built the first time a colour lands in them; a box whose list would not fit its row keeps
// the "every distinct colour" mark instead, which is slower but just as exact. Of entries
// with the same colour only the lowest index can win, so the others are never kept.
//
// In front of the boxes sits a memo of recently matched colours, direct-mapped by a hash of
// the colour: an edited slice has few colours, in runs, and nearly every pixel hits it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "talben/bmp_reader.h"

namespace talben {
namespace {

// Components are shifted by one so that -1, a missing byte, becomes 0: 0 to 256.
constexpr int kComponentShift = 1;
constexpr int kLowestComponent = -1;
constexpr int kHighestComponent = 255;

constexpr int kCoarseEdgeBits = 4;
constexpr int kFineEdgeBits = 3;
constexpr int kCoarsePerAxis = ((kHighestComponent + kComponentShift) >> kCoarseEdgeBits) + 1;
constexpr int kFinePerAxis = ((kHighestComponent + kComponentShift) >> kFineEdgeBits) + 1;
constexpr int kCoarseBoxes = kCoarsePerAxis * kCoarsePerAxis * kCoarsePerAxis;
constexpr int kFineBoxes = kFinePerAxis * kFinePerAxis * kFinePerAxis;
constexpr int kCoarseListSize = 96;
constexpr int kFineListSize = 40;

// Box list lengths: 0 means not built yet (every built box keeps at least one entry).
constexpr std::uint8_t kNotBuilt = 0;
constexpr std::uint8_t kEveryDistinctColour = 255;

constexpr int kMemoBits = 12;
constexpr int kMemoSize = 1 << kMemoBits;
constexpr std::uint32_t kMemoHash = 0x9E3779B1u;
constexpr int kMemoIndexBits = 8;

struct BoxList {
    std::uint8_t length;
    const std::uint8_t* entries;
};

// The lowest index of every colour in the palette, ascending; filled on the first match.
std::uint8_t distinct_entries[kPaletteSize];
int distinct_count = 0;

std::uint8_t coarse_length[kCoarseBoxes];
std::uint8_t coarse_entries[kCoarseBoxes][kCoarseListSize];
std::uint8_t fine_length[kFineBoxes];
std::uint8_t fine_entries[kFineBoxes][kFineListSize];

// (shifted colour + 1) << 8 | index; 0 is an empty slot.
std::uint64_t memo[kMemoSize];

void collect_distinct_entries() {
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColour& c = pg2_map_palette[i];
        bool repeat = false;
        for (int k = 0; k < distinct_count && !repeat; ++k) {
            const PaletteColour& d = pg2_map_palette[distinct_entries[k]];
            repeat = c.red == d.red && c.green == d.green && c.blue == d.blue;
        }
        if (!repeat) distinct_entries[distinct_count++] = static_cast<std::uint8_t>(i);
    }
}

// The components a box covers along one axis, unshifted.
struct Span {
    int low;
    int high;
};

Span box_span(int box, int edge_bits) {
    const int low = (box << edge_bits) - kComponentShift;
    return {std::max(low, kLowestComponent),
            std::min(low + (1 << edge_bits) - 1, kHighestComponent)};
}

int least_distance(int value, Span span) {
    if (value < span.low) return span.low - value;
    if (value > span.high) return value - span.high;
    return 0;
}

int greatest_distance(int value, Span span) {
    return std::max(value - span.low, span.high - value);
}

// Keeps those of `from` (ascending) that can be nearest somewhere in the box; returns how
// many went into `to`, or kEveryDistinctColour when they do not fit its `room`.
std::uint8_t keep_possible_nearest(const Span (&box)[3], BoxList from, std::uint8_t* to, int room) {
    int bound = 3 * (kHighestComponent - kLowestComponent) + 1;
    for (int k = 0; k < from.length; ++k) {
        const PaletteColour& c = pg2_map_palette[from.entries[k]];
        bound =
            std::min(bound, greatest_distance(c.red, box[0]) + greatest_distance(c.green, box[1]) +
                                greatest_distance(c.blue, box[2]));
    }
    int kept = 0;
    for (int k = 0; k < from.length; ++k) {
        const PaletteColour& c = pg2_map_palette[from.entries[k]];
        const int least = least_distance(c.red, box[0]) + least_distance(c.green, box[1]) +
                          least_distance(c.blue, box[2]);
        if (least > bound) continue;
        if (kept == room) return kEveryDistinctColour;
        to[kept++] = from.entries[k];
    }
    return static_cast<std::uint8_t>(kept);
}

BoxList every_distinct_colour() {
    if (distinct_count == 0) collect_distinct_entries();
    return {static_cast<std::uint8_t>(distinct_count), distinct_entries};
}

BoxList stored_list(std::uint8_t length, const std::uint8_t* entries) {
    return length == kEveryDistinctColour ? every_distinct_colour() : BoxList{length, entries};
}

BoxList coarse_list(int r, int g, int b) {
    const int box = (r * kCoarsePerAxis + g) * kCoarsePerAxis + b;
    if (coarse_length[box] == kNotBuilt) {
        const Span spans[3] = {box_span(r, kCoarseEdgeBits), box_span(g, kCoarseEdgeBits),
                               box_span(b, kCoarseEdgeBits)};
        coarse_length[box] = keep_possible_nearest(spans, every_distinct_colour(),
                                                   coarse_entries[box], kCoarseListSize);
    }
    return stored_list(coarse_length[box], coarse_entries[box]);
}

// r, g and b are the shifted components.
BoxList fine_list(int r, int g, int b) {
    const int fr = r >> kFineEdgeBits, fg = g >> kFineEdgeBits, fb = b >> kFineEdgeBits;
    const int box = (fr * kFinePerAxis + fg) * kFinePerAxis + fb;
    if (fine_length[box] == kNotBuilt) {
        const Span spans[3] = {box_span(fr, kFineEdgeBits), box_span(fg, kFineEdgeBits),
                               box_span(fb, kFineEdgeBits)};
        const BoxList coarse =
            coarse_list(r >> kCoarseEdgeBits, g >> kCoarseEdgeBits, b >> kCoarseEdgeBits);
        fine_length[box] = keep_possible_nearest(spans, coarse, fine_entries[box], kFineListSize);
    }
    return stored_list(fine_length[box], fine_entries[box]);
}

int scan_list(int red, int green, int blue, BoxList list) {
    int best_distance = 3 * (kHighestComponent - kLowestComponent) + 1;
    int best_index = 0;
    for (int k = 0; k < list.length; ++k) {
        const int i = list.entries[k];
        const PaletteColour& c = pg2_map_palette[i];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = i;
        }
    }
    return best_index;
}

}  // namespace

int nearest_palette_index(int red, int green, int blue) {
    const int r = red + kComponentShift, g = green + kComponentShift, b = blue + kComponentShift;
    const std::uint32_t key = static_cast<std::uint32_t>(r << 18 | g << 9 | b) + 1;
    std::uint64_t& slot = memo[key * kMemoHash >> (32 - kMemoBits)];
    if (slot >> kMemoIndexBits == key) return static_cast<int>(slot & 0xFF);

    const int index = scan_list(red, green, blue, fine_list(r, g, b));
    slot = static_cast<std::uint64_t>(key) << kMemoIndexBits | static_cast<unsigned>(index);
    return index;
}

}  // namespace talben
