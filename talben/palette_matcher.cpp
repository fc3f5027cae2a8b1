// Palette matcher: the nearest PG2 map palette entry of a colour, exactly as the 256-entry
// scan finds it (least sum of component differences, lowest index on a tie), without
// comparing every pixel with 256 entries.
//
// The colour cube, components -1 (a byte past the end of the file) to 255, is cut into
// boxes 16 values wide along each axis, 16 x 16 x 16 of them; the first box of an axis
// also holds -1. A colour's box is then read straight off its bits. Every box keeps, in ascending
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
// | pool field     | per group    | content                                          |
// |----------------|--------------|--------------------------------------------------|
// | group_colours  | 8 x 8 bytes  | each entry as blue, green, red, then five zeros   |
// | group_entries  | 8 bytes      | their palette indices                            |
//
// A pixel's colour, as blue, green, red and five zeros in both halves of a 16-byte
// register, is compared with two entries at once by one sum of absolute byte differences
// (SSE2's psadbw), which is exactly the distance. The eight distances of a group become
// keys (distance << 7) + place, place being the entry's position in the box's kept order
// (below 128), so that the least key is the first of the nearest kept entries. Distances
// are capped at 511 to fit the key: every colour lies within 387 of black or of the
// palette's white (252, 252, 252), so the nearest distance is always below the cap.
// Colours with a missing byte (-1) cannot be put in bytes; they are compared with the
// kept entries one by one.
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

constexpr int kLowestComponent = -1;
constexpr int kHighestComponent = 255;
constexpr int kFarther = 3 * (kHighestComponent - kLowestComponent) + 1;

constexpr int kBoxEdgeBits = 4;
constexpr int kBoxesPerAxis = 16;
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

alignas(16) std::uint64_t group_colours[kPoolGroups][kLanes];
std::uint8_t group_entries[kPoolGroups * kLanes];  // place by place, group after group
int pool_used = 0;

constexpr int kMemoBits = 10;
constexpr std::uint32_t kMemoHash = 0x9E3779B1u;
// colour (red << 16 | green << 8 | blue) << 8 | index
std::uint32_t memo[1 << kMemoBits];

// Per axis, box and distinct colour: the differences between the colour's component and
// the two ends of the box's span on that axis. Every distance a box build needs is a sum
// of three such values, one per axis, so a build is a few additions per colour, which the
// compiler does many colours at a time. Places past the distinct colours stand for a
// component far outside every span, which keeps them out of every box.
constexpr int kPaddedEntries = 208;  // distinct colours, rounded up to a multiple of 16
constexpr std::int16_t kFar = 2 * kFarther;
std::int16_t from_low_end[3][kBoxesPerAxis][kPaddedEntries];
std::int16_t from_high_end[3][kBoxesPerAxis][kPaddedEntries];
std::int16_t outside_span[3][kBoxesPerAxis][kPaddedEntries];  // 0 inside the span

int component(const PaletteColour& c, int axis) {
    return axis == 0 ? c.red : axis == 1 ? c.green : c.blue;
}

void prepare_boxes() {
    std::uint32_t packed[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColour& c = pg2_map_palette[i];
        packed[i] = static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
        bool repeat = false;
        for (int k = 0; k < distinct_count && !repeat; ++k)
            repeat = packed[distinct_entries[k]] == packed[i];
        if (!repeat) distinct_entries[distinct_count++] = static_cast<std::uint8_t>(i);
    }
    for (int axis = 0; axis < 3; ++axis) {
        std::int16_t values[kPaddedEntries];
        for (int k = 0; k < kPaddedEntries; ++k)
            values[k] = k < distinct_count ? static_cast<std::int16_t>(component(
                                                 pg2_map_palette[distinct_entries[k]], axis))
                                           : static_cast<std::int16_t>(4 * kFar);
        for (int box = 0; box < kBoxesPerAxis; ++box) {
            const int high = (box << kBoxEdgeBits) + (1 << kBoxEdgeBits) - 1;
            const int low = box == 0 ? kLowestComponent : box << kBoxEdgeBits;
            for (int k = 0; k < kPaddedEntries; ++k) {
                const int value = values[k];
                from_low_end[axis][box][k] = static_cast<std::int16_t>(std::abs(value - low));
                from_high_end[axis][box][k] = static_cast<std::int16_t>(std::abs(value - high));
                outside_span[axis][box][k] =
                    static_cast<std::int16_t>(std::max({low - value, value - high, 0}));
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
        const PaletteColour& c = pg2_map_palette[entry];
        group_colours[group][place % kLanes] =
            std::uint64_t{c.blue} | std::uint64_t{c.green} << 8 | std::uint64_t{c.red} << 16;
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
// The same one entry at a time, for any components, -1 included.
int nearest_kept(int red, int green, int blue, int first, int groups) {
    int best_distance = kFarther;
    int best_index = 0;
    for (int place = first * kLanes; place < (first + groups) * kLanes; ++place) {
        const PaletteColour& c = pg2_map_palette[group_entries[place]];
        const int distance =
            std::abs(red - c.red) + std::abs(green - c.green) + std::abs(blue - c.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = group_entries[place];
        }
    }
    return best_index;
}

// The palette index of the first of the nearest entries kept in groups first .. first +
// groups - 1, for a colour with every component present (red << 16 | green << 8 | blue).
int nearest_in_groups(std::uint32_t colour, int first, int groups) {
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
    return group_entries[first * kLanes + (key & (kMostKept - 1))];
#else
    return nearest_kept(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                        static_cast<int>(colour & 0xFF), first, groups);
#endif
}

// The box of a colour given as red << 16 | green << 8 | blue: the top four bits of each
// component.
int box_of_packed(std::uint32_t colour) {
    return static_cast<int>((colour >> 12 & 0xF00) | (colour >> 8 & 0xF0) | (colour >> 4 & 0xF));
}

// The box of any colour, -1 components in the first box of their axis; built on first use.
int box_of(int red, int green, int blue) {
    const int br = std::max(red, 0) >> kBoxEdgeBits;
    const int bg = std::max(green, 0) >> kBoxEdgeBits;
    const int bb = std::max(blue, 0) >> kBoxEdgeBits;
    const int box = (br * kBoxesPerAxis + bg) * kBoxesPerAxis + bb;
    if (box_start[box] == 0) build_box(box, br, bg, bb);
    return box;
}

// A colour whose box is not built yet, or too full for groups.
[[gnu::noinline]] int match_unusual(int red, int green, int blue) {
    const int box = box_of(red, green, blue);
    if (box_start[box] == kScanAll) return scan_distinct(red, green, blue);
    return nearest_kept(red, green, blue, box_start[box] - 1, box_groups[box]);
}

}  // namespace

int nearest_palette_index(int red, int green, int blue) {
    if ((red | green | blue) >= 0)
        return nearest_palette_index_packed(
            static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
    return match_unusual(red, green, blue);  // a byte past the end of the file
}

int nearest_palette_index_packed(std::uint32_t colour) {
    std::uint32_t& slot = memo[colour * kMemoHash >> (32 - kMemoBits)];
    if (slot >> 8 == colour) return static_cast<int>(slot & 0xFF);
    const int box = box_of_packed(colour);
    const int start = box_start[box];
    const int index =
        start == 0 || start == kScanAll
            ? match_unusual(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                            static_cast<int>(colour & 0xFF))
            : nearest_in_groups(colour, start - 1, box_groups[box]);
    slot = colour << 8 | static_cast<std::uint32_t>(index);
    return index;
}

}  // namespace talben
