#include "korvex/slice_merge.h"

#include <array>
#include <cstring>

#include "common/format/marked_bmp.h"
#include "common/format/palette_matcher.h"
#include "korvex/bitmap_slices.h"

namespace korvex {
namespace {

using pg2::colour_of;
using pg2::palette_colour;

// The colour of every canvas value, and its game colour.
struct CanvasColours {
    std::array<std::uint32_t, 256> own;
    std::array<std::uint32_t, 256> game;
};
const CanvasColours& canvas_colours() {
    static CanvasColours colours;
    static bool worked_out = false;
    if (!worked_out) {
        for (int v = 0; v < 256; ++v) {
            const std::uint8_t* rgb = source_palette[v];
            colours.own[v] = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
            colours.game[v] = palette_colour(pg2::nearest_palette_index_of(colours.own[v]));
        }
        worked_out = true;
    }
    return colours;
}

// Whether the map maker painted `colour` where korvex's picture has canvas value `value`:
// its game colour is not that value's. Most pixels are korvex's own colour there, or the
// game colour a join in the game's colours gave them, and need no matching.
bool painted(std::uint32_t colour, int value, pg2::NearestMemo& memo) {
    const CanvasColours& colours = canvas_colours();
    if (colour == colours.own[value] || colour == colours.game[value]) return false;
    return palette_colour(pg2::nearest_remembered(memo, colour)) != colours.game[value];
}

}  // namespace

MergeCounts merge_slice(const HexCanvas& previous, const HexCanvas& next, int i, int j,
                        SlicePixels edited, std::span<std::uint8_t, pg2::kSliceFileSize> merged) {
    static pg2::NearestMemo memo;
    const CanvasColours& colours = canvas_colours();
    MergeCounts counts;
    std::uint8_t* out = merged.data() + pg2::kBmpHeaderSize;
    const std::uint8_t* in = edited.data();
    for (int k = 0; k < pg2::kSliceHeight;
         ++k, in += pg2::kSliceRowBytes, out += pg2::kSliceRowBytes) {
        const int place = slice_row_place(i, j, k);
        const std::uint8_t* before = previous.places + place;
        const std::uint8_t* after = next.places + place;
        // Most rows cross no changed hex: the edited row is taken whole, and looked at only
        // until the first painted pixel of the slice is found (a third of the run's time on
        // twelve painted slices before).
        if (std::memcmp(before, after, pg2::kSliceWidth) == 0) {
            std::memcpy(out, in, pg2::kSliceRowBytes);
            for (int x = 0; !counts.painted && x < pg2::kSliceWidth; ++x)
                counts.painted = painted(colour_of(in + 3 * x), before[x], memo);
            continue;
        }
        for (int x = 0; x < pg2::kSliceWidth; ++x) {
            const bool same = colours.own[before[x]] == colours.own[after[x]];
            if (same) std::memcpy(out + 3 * x, in + 3 * x, 3);
            if ((same && counts.painted) || !painted(colour_of(in + 3 * x), before[x], memo))
                continue;
            counts.painted = true;
            counts.overwritten += same ? 0 : 1;
        }
    }
    pg2::mark_bmp(merged, pg2::BmpMark::kMergedSlice);
    return counts;
}

}  // namespace korvex
