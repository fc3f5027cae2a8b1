// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it (least sum of component differences, lowest index on a tie), without
// comparing every pixel with 256 entries.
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
// pool in groups of eight (the last group padded by repeating the last kept entry, which
// can never beat its own first copy):
//
// | pool field      | per group  | content                                  |
// |-----------------|------------|------------------------------------------|
// | group_colours   | 3 x 8 bytes | the red, the green, the blue of 8 entries |
// | group_entries   | 8 bytes    | their palette indices                    |
//
// One group is compared with a colour at once, eight lanes of 16 bits, by the key
// (distance << 7) + place, place being the entry's position in the box's kept order (below
// 128), so that the least key is the first of the nearest kept entries. Distances are
// capped at 511 to fit the key: every colour lies within 387 of black or of the palette's
// white (252, 252, 252), so the nearest distance is always below the cap.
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

// Components are shifted by one so that -1, a missing byte, becomes 0: 0 to 256.
constexpr int kComponentShift = 1;
constexpr int kLowestComponent = -1;
constexpr int kHighestComponent = 255;
constexpr int kFarther = 3 * (kHighestComponent - kLowestComponent) + 1;

constexpr int kBoxEdgeBits = 4;
constexpr int kBoxesPerAxis = ((kHighestComponent + kComponentShift) >> kBoxEdgeBits) + 1;
constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;

constexpr int kLanes = 8;
constexpr int kPlaceBits = 7;
constexpr int kMostKept = 1 << kPlaceBits;  // places 0 to 127 fit beside the distance
constexpr int kMostGroups = kMostKept / kLanes;
constexpr int kDistanceCap = (1 << (16 - kPlaceBits)) - 1;  // 511
// The boxes of the PG2 map palette need about 15400 groups in all.
constexpr int kPoolGroups = 16384;

// The lowest index of every colour in the palette, ascending; filled on the first build.
std::uint8_t distinct_entries[kPaletteSize];
int distinct_count = 0;

// Per box: 0 while not built, else 1 + its first group in the pool; and its group count.
// A box whose kept entries do not fit (more than 128, or no room left in the pool) has
// no groups and is scanned over all distinct colours.
std::uint16_t box_start[kBoxes];
std::uint8_t box_groups[kBoxes];
constexpr std::uint16_t kScanAll = 0xFFFF;

std::uint8_t group_colours[kPoolGroups][3][kLanes];
std::uint8_t group_entries[kPoolGroups * kLanes];  // place by place, group after group
int pool_used = 0;

constexpr int kMemoBits = 10;
constexpr std::uint32_t kMemoHash = 0x9E3779B1u;
// colour (red << 16 | green << 8 | blue) << 8 | index
std::uint32_t memo[1 << kMemoBits];

// Per axis, box and distinct colour: the differences between the colour's component and
// the two ends of the box's span on that axis. Every distance a box build needs is a sum
// of three such values, one per axis, so a build is a few additions per colour, which the
// compiler does many colours at a time. Places past the distinct colours hold kFar at
// both ends, which keeps them out of every box.
constexpr int kPaddedEntries = 208;  // distinct colours, rounded up to a multiple of 16
constexpr std::int16_t kFar = 2 * kFarther;
std::int16_t from_low_end[3][kBoxesPerAxis][kPaddedEntries];
std::int16_t from_high_end[3][kBoxesPerAxis][kPaddedEntries];
std::int16_t outside_span[3][kBoxesPerAxis][kPaddedEntries];  // 0 inside the span

int component(const PaletteColour& c, int axis) {
    return axis == 0 ? c.red : axis == 1 ? c.green : c.blue;
}

void prepare_boxes() {
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColour& c = pg2_map_palette[i];
        bool repeat = false;
        for (int k = 0; k < distinct_count && !repeat; ++k) {
            const PaletteColour& d = pg2_map_palette[distinct_entries[k]];
            repeat = c.red == d.red && c.green == d.green && c.blue == d.blue;
        }
        if (!repeat) distinct_entries[distinct_count++] = static_cast<std::uint8_t>(i);
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (int box = 0; box < kBoxesPerAxis; ++box) {
            const int low = std::max((box << kBoxEdgeBits) - kComponentShift, kLowestComponent);
            const int high = std::min(low + (1 << kBoxEdgeBits) - 1, kHighestComponent);
            for (int k = 0; k < kPaddedEntries; ++k) {
                int to_low = kFar, to_high = kFar, outside = kFar;
                if (k < distinct_count) {
                    const int value = component(pg2_map_palette[distinct_entries[k]], axis);
                    to_low = std::abs(value - low);
                    to_high = std::abs(value - high);
                    outside = value < low ? low - value : value > high ? value - high : 0;
                }
                from_low_end[axis][box][k] = static_cast<std::int16_t>(to_low);
                from_high_end[axis][box][k] = static_cast<std::int16_t>(to_high);
                outside_span[axis][box][k] = static_cast<std::int16_t>(outside);
            }
        }
    }
}

// Keeps the distinct entries that can be nearest somewhere in box (r, g, b); returns how
// many, or kMostKept + 1 when there are more than its list holds.
//
// Let g be an entry of the least greatest distance to the box (its greatest distance is
// the bound). Two tests throw an entry e out:
// - its least distance to the box exceeds the bound: g is nearer to every colour of it;
// - g is at least as near as e everywhere in the box (strictly nearer, or as near with
//   the lower index): e loses every colour of the box to g or to an entry nearer still.
//   The most that d(c, g) - d(c, e) reaches over the box is a sum over the axes, and on
//   one axis |c - g| - |c - e| only grows or only falls with c, so its most is at an end.
#if defined(__SSE2__)
int keep_possible_nearest(int r, int g, int b, std::uint8_t (&kept)[kMostKept]) {
    constexpr int kSteps = kPaddedEntries / kLanes;
    const int box[3] = {r, g, b};
    auto lanes = [](const std::int16_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i least[kSteps], greatest[kSteps];
    __m128i bound = _mm_set1_epi16(kFar);
    for (int k = 0; k < kSteps; ++k) {
        least[k] = greatest[k] = _mm_setzero_si128();
        for (int axis = 0; axis < 3; ++axis) {
            const int at = k * kLanes;
            least[k] = _mm_add_epi16(least[k], lanes(outside_span[axis][box[axis]] + at));
            greatest[k] = _mm_add_epi16(greatest[k],
                                        _mm_max_epi16(lanes(from_low_end[axis][box[axis]] + at),
                                                      lanes(from_high_end[axis][box[axis]] + at)));
        }
        bound = _mm_min_epi16(bound, greatest[k]);
    }
    bound = _mm_min_epi16(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(1, 0, 3, 2)));
    bound = _mm_min_epi16(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(2, 3, 0, 1)));
    bound = _mm_min_epi16(bound, _mm_shufflelo_epi16(bound, _MM_SHUFFLE(2, 3, 0, 1)));
    const std::int16_t bound_value = static_cast<std::int16_t>(_mm_cvtsi128_si32(bound));
    bound = _mm_set1_epi16(bound_value);
    int guard = 0;
    for (int k = 0; k < kSteps; ++k) {
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi16(greatest[k], bound));
        if (equal != 0) {
            guard = k * kLanes + __builtin_ctz(static_cast<unsigned>(equal)) / 2;
            break;
        }
    }

    __m128i guard_low[3], guard_high[3];
    for (int axis = 0; axis < 3; ++axis) {
        guard_low[axis] = _mm_set1_epi16(from_low_end[axis][box[axis]][guard]);
        guard_high[axis] = _mm_set1_epi16(from_high_end[axis][box[axis]][guard]);
    }
    const __m128i guard_place = _mm_set1_epi16(static_cast<short>(guard));
    __m128i place = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i zero = _mm_setzero_si128();
    int count = 0;
    for (int k = 0; k < kSteps; ++k, place = _mm_add_epi16(place, _mm_set1_epi16(kLanes))) {
        __m128i closer = zero;  // the most d(c, g) - d(c, e) over the box
        for (int axis = 0; axis < 3; ++axis) {
            const int at = k * kLanes;
            closer = _mm_add_epi16(
                closer,
                _mm_max_epi16(
                    _mm_sub_epi16(guard_low[axis], lanes(from_low_end[axis][box[axis]] + at)),
                    _mm_sub_epi16(guard_high[axis], lanes(from_high_end[axis][box[axis]] + at))));
        }
        const __m128i beaten = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi16(least[k], bound), _mm_cmplt_epi16(closer, zero)),
            _mm_and_si128(_mm_cmpeq_epi16(closer, zero), _mm_cmpgt_epi16(place, guard_place)));
        const __m128i keep = _mm_or_si128(_mm_andnot_si128(beaten, _mm_set1_epi16(-1)),
                                          _mm_cmpeq_epi16(place, guard_place));
        for (int mask = _mm_movemask_epi8(keep) & 0x5555; mask != 0; mask &= mask - 1) {
            const int entry = k * kLanes + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
            if (count == kMostKept) return kMostKept + 1;
            kept[count++] = distinct_entries[entry];
        }
    }
    return count;
}
#else
int keep_possible_nearest(int r, int g, int b, std::uint8_t (&kept)[kMostKept]) {
    const int box[3] = {r, g, b};
    std::int16_t least[kPaddedEntries] = {};
    std::int16_t greatest[kPaddedEntries] = {};
    for (int axis = 0; axis < 3; ++axis) {
        const std::int16_t* low = from_low_end[axis][box[axis]];
        const std::int16_t* high = from_high_end[axis][box[axis]];
        const std::int16_t* outside = outside_span[axis][box[axis]];
        for (int k = 0; k < kPaddedEntries; ++k) {
            least[k] = static_cast<std::int16_t>(least[k] + outside[k]);
            greatest[k] = static_cast<std::int16_t>(greatest[k] + std::max(low[k], high[k]));
        }
    }
    std::int16_t bound = kFar;
    for (int k = 0; k < kPaddedEntries; ++k)
        bound = std::min(bound, greatest[k]);
    int guard = 0;
    while (greatest[guard] != bound)
        ++guard;

    std::int16_t closer[kPaddedEntries] = {};  // the most d(c, g) - d(c, e) over the box
    for (int axis = 0; axis < 3; ++axis) {
        const std::int16_t* low = from_low_end[axis][box[axis]];
        const std::int16_t* high = from_high_end[axis][box[axis]];
        for (int k = 0; k < kPaddedEntries; ++k) {
            closer[k] = static_cast<std::int16_t>(
                closer[k] + std::max<int>(low[guard] - low[k], high[guard] - high[k]));
        }
    }
    int count = 0;
    for (int k = 0; k < distinct_count; ++k) {
        const bool beaten = least[k] > bound || closer[k] < 0 || (closer[k] == 0 && guard < k);
        if (beaten && k != guard) continue;
        if (count == kMostKept) return kMostKept + 1;
        kept[count++] = distinct_entries[k];
    }
    return count;
}
#endif

[[gnu::noinline]] void build_box(int box, int r, int g, int b) {
    if (distinct_count == 0) prepare_boxes();
    std::uint8_t kept[kMostKept];
    const int count = keep_possible_nearest(r, g, b, kept);
    const int groups = (count + kLanes - 1) / kLanes;
    if (count > kMostKept || pool_used + groups > kPoolGroups) {
        box_start[box] = kScanAll;
        return;
    }
    for (int place = 0; place < groups * kLanes; ++place) {
        const int entry = kept[std::min(place, count - 1)];
        const int group = pool_used + place / kLanes;
        group_colours[group][0][place % kLanes] = pg2_map_palette[entry].red;
        group_colours[group][1][place % kLanes] = pg2_map_palette[entry].green;
        group_colours[group][2][place % kLanes] = pg2_map_palette[entry].blue;
        group_entries[pool_used * kLanes + place] = static_cast<std::uint8_t>(entry);
    }
    box_start[box] = static_cast<std::uint16_t>(pool_used + 1);
    box_groups[box] = static_cast<std::uint8_t>(groups);
    pool_used += groups;
}

[[gnu::noinline]] int scan_distinct(int red, int green, int blue) {
    int best_distance = kFarther;
    int best_index = 0;
    for (int k = 0; k < distinct_count; ++k) {
        const PaletteColour& c = pg2_map_palette[distinct_entries[k]];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = distinct_entries[k];
        }
    }
    return best_index;
}

// The palette index of the first of the nearest entries kept in groups
// first .. first + groups - 1.
[[gnu::always_inline]] inline int nearest_in_groups(int red, int green, int blue, int first,
                                                    int groups) {
#if defined(__SSE2__)
    // Keys are unsigned; flipping their top bit lets the signed 16-bit minimum order them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i cap = _mm_set1_epi16(kDistanceCap);
    const __m128i r = _mm_set1_epi16(static_cast<short>(red));
    const __m128i g = _mm_set1_epi16(static_cast<short>(green));
    const __m128i b = _mm_set1_epi16(static_cast<short>(blue));
    const __m128i step = _mm_set1_epi16(kLanes);
    __m128i place = _mm_setr_epi16(-32768, -32767, -32766, -32765, -32764, -32763, -32762, -32761);
    __m128i best = _mm_set1_epi16(32767);
    auto lanes = [zero](const std::uint8_t(&bytes)[kLanes]) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), zero);
    };
    auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (int k = first; k < first + groups; ++k) {
        const __m128i dr = absolute(_mm_sub_epi16(r, lanes(group_colours[k][0])));
        const __m128i dg = absolute(_mm_sub_epi16(g, lanes(group_colours[k][1])));
        const __m128i db = absolute(_mm_sub_epi16(b, lanes(group_colours[k][2])));
        const __m128i distance = _mm_min_epi16(_mm_add_epi16(_mm_add_epi16(dr, dg), db), cap);
        best = _mm_min_epi16(best, _mm_add_epi16(_mm_slli_epi16(distance, kPlaceBits), place));
        place = _mm_add_epi16(place, step);
    }
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = _mm_min_epi16(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm_min_epi16(best, _mm_shufflelo_epi16(best, _MM_SHUFFLE(2, 3, 0, 1)));
    const int key = (_mm_cvtsi128_si32(best) ^ 0x8000) & 0xFFFF;
#else
    int key = 0xFFFF;
    for (int k = 0; k < groups; ++k) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const std::uint8_t(&c)[3][kLanes] = group_colours[first + k];
            const int distance =
                std::min(kDistanceCap, std::abs(red - c[0][lane]) + std::abs(green - c[1][lane]) +
                                           std::abs(blue - c[2][lane]));
            key = std::min(key, distance << kPlaceBits | (k * kLanes + lane));
        }
    }
#endif
    return group_entries[first * kLanes + (key & (kMostKept - 1))];
}

// The box of a colour, built on first use.
int box_of(int red, int green, int blue) {
    const int br = (red + kComponentShift) >> kBoxEdgeBits;
    const int bg = (green + kComponentShift) >> kBoxEdgeBits;
    const int bb = (blue + kComponentShift) >> kBoxEdgeBits;
    const int box = (br * kBoxesPerAxis + bg) * kBoxesPerAxis + bb;
    if (box_start[box] == 0) [[unlikely]]
        build_box(box, br, bg, bb);
    return box;
}

int match_in_box(int red, int green, int blue) {
    const int box = box_of(red, green, blue);
    if (box_start[box] == kScanAll) [[unlikely]]
        return scan_distinct(red, green, blue);
    return nearest_in_groups(red, green, blue, box_start[box] - 1, box_groups[box]);
}

}  // namespace

int nearest_palette_index(int red, int green, int blue) {
    if ((red | green | blue) < 0) return match_in_box(red, green, blue);  // past the end of file
    return nearest_palette_index_packed(static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
}

int nearest_palette_index_packed(std::uint32_t colour) {
    std::uint32_t& slot = memo[colour * kMemoHash >> (32 - kMemoBits)];
    if (slot >> 8 == colour) return static_cast<int>(slot & 0xFF);
    const int index =
        match_in_box(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                     static_cast<int>(colour & 0xFF));
    slot = colour << 8 | static_cast<std::uint32_t>(index);
    return index;
}

}  // namespace talben
