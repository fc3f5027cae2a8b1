// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it, without comparing every pixel with 256 entries.
//
// The colour cube, components -1 (a byte past the end of the file) to 255, is cut into
// boxes 16 values wide along each axis, 17 x 17 x 17 of them. Every box keeps, in ascending
// index order, the entries that can be nearest to some colour inside it: entry e stays when
// its least distance to the box is no more than the least, over all entries, of the
// greatest distance to the box. For a colour c in the box, the entry the scan picks (the
// lowest index at the least distance d) has d <= the greatest distance of every entry, so
// it stays; comparing c with the kept entries in index order and keeping the first of the
// nearest therefore gives the scan's index, ties included. Of entries with the same colour
// only the lowest index can win, so the others are never kept.
//
// A box is built the first time a colour lands in it. Its kept entries go into a shared
// pool in groups of eight (kept order; the last group is padded by repeating the last kept
// entry, which can never beat its own first copy):
//
// | group field      | 8 x int16 | the red, the green, the blue of eight kept entries |
//
// One group is compared with a colour at once, eight lanes of 16 bits: the distance
// (at most 3 x 256 = 768) shifted left by 6, plus the entry's place in the kept order
// (below 64), so that the least key is the nearest entry and, of equally near ones, the
// first. A box that keeps more than 64 entries, or finds the pool full, is marked to be
// scanned entry by entry instead, which is slower but just as exact.
//
// In front of the boxes sits a memo of recently matched colours, direct-mapped by a hash of
// the colour: an edited slice has few colours, and nearly every pixel hits it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "talben/bmp_reader.h"

namespace talben {
namespace {

// Components are shifted by one so that -1, a missing byte, becomes 0: 0 to 256.
constexpr int kComponentShift = 1;
constexpr int kLowestComponent = -1;
constexpr int kHighestComponent = 255;
constexpr int kFarther = 3 * (kHighestComponent - kLowestComponent) + 1;

constexpr int kBoxEdgeBits = 4;
constexpr int kBoxesPerAxis = ((kHighestComponent + kComponentShift) >> kBoxEdgeBits) + 1;
constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;

constexpr int kLanes = 8;
constexpr int kPlaceBits = 6;
constexpr int kMostKept = 1 << kPlaceBits;  // places 0 to 63 fit beside the distance
// Enough for every box of the PG2 map palette (about 16000 groups in all).
constexpr int kPoolGroups = 20000;

struct Group {
    std::int16_t red[kLanes];
    std::int16_t green[kLanes];
    std::int16_t blue[kLanes];
};

// Box states besides "built": not built yet, and scanned entry by entry.
constexpr std::int16_t kNotBuilt = -1;
constexpr std::int16_t kScanKept = -2;

struct Box {
    std::int16_t first_group = kNotBuilt;
    std::uint8_t groups = 0;
    std::uint8_t kept = 0;
    std::uint8_t entries[kMostKept];  // palette index of each kept place
};

constexpr int kMemoBits = 12;
constexpr int kMemoSize = 1 << kMemoBits;
constexpr std::uint32_t kMemoHash = 0x9E3779B1u;
constexpr int kMemoIndexBits = 8;

// The lowest index of every colour in the palette, ascending; filled on the first build.
std::uint8_t distinct_entries[kPaletteSize];
int distinct_count = 0;

Box boxes[kBoxes];
Group pool[kPoolGroups];
int pool_used = 0;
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

Span box_span(int box) {
    const int low = (box << kBoxEdgeBits) - kComponentShift;
    return {std::max(low, kLowestComponent),
            std::min(low + (1 << kBoxEdgeBits) - 1, kHighestComponent)};
}

#if !defined(__SSE2__)
// Distances from a colour to a box, one entry at a time, where SSE2 is not there.
int least_distance(int value, Span span) {
    if (value < span.low) return span.low - value;
    if (value > span.high) return value - span.high;
    return 0;
}

int greatest_distance(int value, Span span) {
    return std::max(value - span.low, span.high - value);
}

int least_distance(const PaletteColour& c, const Span (&box)[3]) {
    return least_distance(c.red, box[0]) + least_distance(c.green, box[1]) +
           least_distance(c.blue, box[2]);
}

int greatest_distance(const PaletteColour& c, const Span (&box)[3]) {
    return greatest_distance(c.red, box[0]) + greatest_distance(c.green, box[1]) +
           greatest_distance(c.blue, box[2]);
}
#endif

void put_in_groups(Box& box) {
    const int groups = (box.kept + kLanes - 1) / kLanes;
    if (box.kept > kMostKept || pool_used + groups > kPoolGroups) {
        box.first_group = kScanKept;
        return;
    }
    box.first_group = static_cast<std::int16_t>(pool_used);
    box.groups = static_cast<std::uint8_t>(groups);
    pool_used += groups;
    for (int place = 0; place < groups * kLanes; ++place) {
        const PaletteColour& c = pg2_map_palette[box.entries[std::min(place, box.kept - 1)]];
        Group& group = pool[box.first_group + place / kLanes];
        group.red[place % kLanes] = c.red;
        group.green[place % kLanes] = c.green;
        group.blue[place % kLanes] = c.blue;
    }
}

#if defined(__SSE2__)
// The distinct colours in groups of eight, padded by repeating the last one, for building
// boxes eight entries at a time.
constexpr int kDistinctGroups = (kPaletteSize + kLanes - 1) / kLanes;
Group distinct_groups[kDistinctGroups];

void prepare_distinct_groups() {
    for (int place = 0; place < kDistinctGroups * kLanes; ++place) {
        const PaletteColour& c =
            pg2_map_palette[distinct_entries[std::min(place, distinct_count - 1)]];
        Group& group = distinct_groups[place / kLanes];
        group.red[place % kLanes] = c.red;
        group.green[place % kLanes] = c.green;
        group.blue[place % kLanes] = c.blue;
    }
}

__m128i load(const std::int16_t (&lanes)[kLanes]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
}

__m128i greatest_lanes(__m128i value, __m128i low, __m128i high) {
    return _mm_max_epi16(_mm_sub_epi16(value, low), _mm_sub_epi16(high, value));
}

__m128i least_lanes(__m128i value, __m128i low, __m128i high) {
    const __m128i outside = _mm_max_epi16(_mm_sub_epi16(low, value), _mm_sub_epi16(value, high));
    return _mm_max_epi16(outside, _mm_setzero_si128());
}

__m128i lanes_min(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Keeps the entries that can be nearest somewhere in the box, eight distinct colours at a
// time; returns how many, or kMostKept + 1 when there are more than its list holds.
int keep_possible_nearest(const Span (&box)[3], std::uint8_t (&entries)[kMostKept]) {
    __m128i low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = _mm_set1_epi16(static_cast<short>(box[axis].low));
        high[axis] = _mm_set1_epi16(static_cast<short>(box[axis].high));
    }
    __m128i least[kDistinctGroups];
    __m128i bound = _mm_set1_epi16(kFarther);
    for (int k = 0; k < kDistinctGroups; ++k) {
        const Group& group = distinct_groups[k];
        const __m128i r = load(group.red), g = load(group.green), b = load(group.blue);
        const __m128i greatest = _mm_add_epi16(
            _mm_add_epi16(greatest_lanes(r, low[0], high[0]), greatest_lanes(g, low[1], high[1])),
            greatest_lanes(b, low[2], high[2]));
        bound = _mm_min_epi16(bound, greatest);
        least[k] = _mm_add_epi16(
            _mm_add_epi16(least_lanes(r, low[0], high[0]), least_lanes(g, low[1], high[1])),
            least_lanes(b, low[2], high[2]));
    }
    bound = lanes_min(bound);
    int kept = 0;
    for (int k = 0; k < kDistinctGroups; ++k) {
        // Two mask bits per 16-bit lane; a set pair marks an entry too far to be nearest.
        int too_far = _mm_movemask_epi8(_mm_cmpgt_epi16(least[k], bound));
        for (int lane = 0; lane < kLanes; ++lane, too_far >>= 2) {
            const int place = k * kLanes + lane;
            if ((too_far & 1) != 0 || place >= distinct_count) continue;
            if (kept == kMostKept) return kMostKept + 1;
            entries[kept++] = distinct_entries[place];
        }
    }
    return kept;
}
#else
void prepare_distinct_groups() {}

int keep_possible_nearest(const Span (&box)[3], std::uint8_t (&entries)[kMostKept]) {
    int bound = kFarther;
    for (int k = 0; k < distinct_count; ++k)
        bound = std::min(bound, greatest_distance(pg2_map_palette[distinct_entries[k]], box));
    int kept = 0;
    for (int k = 0; k < distinct_count; ++k) {
        if (least_distance(pg2_map_palette[distinct_entries[k]], box) > bound) continue;
        if (kept == kMostKept) return kMostKept + 1;
        entries[kept++] = distinct_entries[k];
    }
    return kept;
}
#endif

// Keeps the entries that can be nearest somewhere in box (r, g, b); a box that would keep
// more than its list holds is scanned over all distinct colours.
void build_box(Box& box, int r, int g, int b) {
    if (distinct_count == 0) {
        collect_distinct_entries();
        prepare_distinct_groups();
    }
    const Span spans[3] = {box_span(r), box_span(g), box_span(b)};
    const int kept = keep_possible_nearest(spans, box.entries);
    if (kept > kMostKept) {
        box.kept = 0;
        box.first_group = kScanKept;
        return;
    }
    box.kept = static_cast<std::uint8_t>(kept);
    put_in_groups(box);
}

int scan_entries(int red, int green, int blue, const std::uint8_t* entries, int count) {
    int best_distance = kFarther;
    int best_index = 0;
    for (int k = 0; k < count; ++k) {
        const int i = entries[k];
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

// The place, in kept order, of the first of the nearest kept entries.
int nearest_place(int red, int green, int blue, const Box& box) {
    const Group* group = pool + box.first_group;
#if defined(__SSE2__)
    // Keys are offset by -32768 so that the signed 16-bit minimum orders them as unsigned.
    const __m128i zero = _mm_setzero_si128();
    const __m128i r = _mm_set1_epi16(static_cast<short>(red));
    const __m128i g = _mm_set1_epi16(static_cast<short>(green));
    const __m128i b = _mm_set1_epi16(static_cast<short>(blue));
    const __m128i step = _mm_set1_epi16(kLanes);
    __m128i place = _mm_setr_epi16(-32768, -32767, -32766, -32765, -32764, -32763, -32762, -32761);
    __m128i best = _mm_set1_epi16(32767);
    for (int k = 0; k < box.groups; ++k, ++group) {
        const __m128i dr =
            _mm_sub_epi16(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group->red)));
        const __m128i dg =
            _mm_sub_epi16(g, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group->green)));
        const __m128i db =
            _mm_sub_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group->blue)));
        const __m128i distance =
            _mm_add_epi16(_mm_add_epi16(_mm_max_epi16(dr, _mm_sub_epi16(zero, dr)),
                                        _mm_max_epi16(dg, _mm_sub_epi16(zero, dg))),
                          _mm_max_epi16(db, _mm_sub_epi16(zero, db)));
        best = _mm_min_epi16(best, _mm_add_epi16(_mm_slli_epi16(distance, kPlaceBits), place));
        place = _mm_add_epi16(place, step);
    }
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm_min_epi16(best, _mm_shufflelo_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)));
    const int key = (_mm_cvtsi128_si32(best) + 32768) & 0xFFFF;
#else
    int key = 0xFFFF;
    for (int k = 0; k < box.groups; ++k, ++group) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const int distance = std::abs(red - group->red[lane]) +
                                 std::abs(green - group->green[lane]) +
                                 std::abs(blue - group->blue[lane]);
            key = std::min(key, distance << kPlaceBits | (k * kLanes + lane));
        }
    }
#endif
    return key & (kMostKept - 1);
}

}  // namespace

int nearest_palette_index(int red, int green, int blue) {
    const int r = red + kComponentShift, g = green + kComponentShift, b = blue + kComponentShift;
    const std::uint32_t key = static_cast<std::uint32_t>(r << 18 | g << 9 | b) + 1;
    std::uint64_t& slot = memo[key * kMemoHash >> (32 - kMemoBits)];
    if (slot >> kMemoIndexBits == key) return static_cast<int>(slot & 0xFF);

    const int br = r >> kBoxEdgeBits, bg = g >> kBoxEdgeBits, bb = b >> kBoxEdgeBits;
    Box& box = boxes[(br * kBoxesPerAxis + bg) * kBoxesPerAxis + bb];
    if (box.first_group == kNotBuilt) build_box(box, br, bg, bb);
    int index;
    if (box.first_group == kScanKept) {
        index = box.kept > 0 ? scan_entries(red, green, blue, box.entries, box.kept)
                             : scan_entries(red, green, blue, distinct_entries, distinct_count);
    } else {
        index = box.entries[nearest_place(red, green, blue, box)];
    }
    slot = static_cast<std::uint64_t>(key) << kMemoIndexBits | static_cast<unsigned>(index);
    return index;
}

}  // namespace talben
