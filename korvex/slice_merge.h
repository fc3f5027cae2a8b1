// Carrying the map maker's painting over to the new map. korvex paints the previous map again
// from its record (korvex/map_record.h) beside the new one and merges each edited slice pixel
// by pixel, comparing korvex's own colours of the two pictures:
//
// | The two pictures at the pixel  | The merged slice holds | The pixel counts as          |
// |--------------------------------|------------------------|------------------------------|
// | the same colour                | the edited pixel       | painted where its game       |
// |                                |                        | colour is not the previous   |
// |                                |                        | picture's                    |
// | different colours (a hex the   | the new pixel          | painted, and overwritten, in |
// | text map changed, or the       |                        | the same case                |
// | overlap of its neighbours)     |                        |                              |
//
// A pixel's game colour is the colour of its nearest PG2 map palette entry
// (common/format/palette_matcher.h), the colour talben gives it.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/slice_layout.h"
#include "korvex/tile_library.h"

namespace korvex {

// The pixels of a slice as its file holds them, bottom row first, blue, green, red.
inline constexpr std::size_t kSlicePixelBytes = pg2::kSliceFileSize - pg2::kBmpHeaderSize;
using SlicePixels = std::span<const std::uint8_t, kSlicePixelBytes>;

struct MergeCounts {
    bool painted = false;  // a pixel's game colour was changed by the map maker
    int overwritten = 0;   // painted pixels on hexes that changed, where the new pixel is taken
};

// Merges `edited` into slice (i, j) of the new map in `merged`, which holds that slice as
// fill_slice_file made it from `next`; `previous` is the previous map's canvas. The merged
// slice is marked as korvex's merged slice (common/format/marked_bmp.h).
MergeCounts merge_slice(const HexCanvas& previous, const HexCanvas& next, int i, int j,
                        SlicePixels edited, std::span<std::uint8_t, pg2::kSliceFileSize> merged);

}  // namespace korvex
