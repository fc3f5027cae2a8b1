// Colour check: the pixels of a slice that talben will change, that is whose colour is not the
// colour of its nearest PG2 map palette entry (common/format/palette_matcher.h), so that the
// map maker sees, before converting, where the painted map strays from the game's colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/format/file_name.h"
#include "common/format/palette.h"
#include "common/format/slice_layout.h"
#include "slices/whole_map.h"

namespace slices {

// One slice's pixels, blue, green, red each, rows in any order: the bytes after the header of
// a 24-bit slice file (slices/slice_cutter.h cuts one), or the colours of the rows that the
// BMP decoder hands out (common/io/bmp_decoder.h, BmpRow.colours) one after the other.
inline constexpr int kSlicePixels = pg2::kSliceWidth * pg2::kSliceHeight;
using SliceColours = std::span<const std::uint8_t, std::size_t{kSlicePixels} * pg2::kPixelBytes>;

// A colour of the slice and the colour talben makes of it, with the number of its pixels.
struct ColourChange {
    pg2::PaletteColour from;
    pg2::PaletteColour to;
    int pixels;
};

// What the check of one slice found: the pixels that change, and the commonest changes, the
// one with the most pixels first; of changes with as many pixels, the one whose colour (red,
// then green, then blue) is lower.
inline constexpr int kChangesShown = 3;
struct SliceCheck {
    int changed_pixels = 0;
    int change_count = 0;  // in `commonest`: 0 to kChangesShown
    ColourChange commonest[kChangesShown] = {};
};

SliceCheck check_slice(SliceColours colours);

// The line printed for a slice with changes, without a line end:
//
//   map4500.bmp: 1869 pixels change (0.6 %): (0, 0, 255) becomes (0, 0, 0) 1869 times.
//
// colours as (red, green, blue); two or three changes are joined by ", ", commonest first.
// The share of the slice's 307200 pixels is in tenths of a per cent, rounded to the nearest
// with halves up, but a share that is not 0 never reads 0.0 % and one that is not all never
// reads 100.0 %: below 0.05 % it reads "< 0.05 %", above 99.95 % "> 99.95 %" (a share of
// 307200 pixels is never exactly either). A slice without changes reads
// "NAME: 0 pixels change (0.0 %)."
inline constexpr std::size_t kCheckLineSize = pg2::kFileNameSize + 256;
struct CheckLine {
    char text[kCheckLineSize];
};
void format_check_line(const char* slice_name, const SliceCheck& check, CheckLine& line);

// The colour that marks a pixel that changes in the check picture.
inline constexpr pg2::PaletteColour kChangeMark = {255, 0, 255};  // magenta

// Makes the pixels of the check picture out of the whole map's, in place: a pixel that
// changes becomes kChangeMark, every other pixel (which is in its game colour) is dimmed,
// each of its channels halfway toward mid grey, (c + 128) / 2, so that the map stays readable
// under a grey veil and the marks, whose green is 0, stand out (a dimmed channel is 64 to 191).
// The header is left as it was.
void paint_check_picture(WholeMap& map);

}  // namespace slices
