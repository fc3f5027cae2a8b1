// Hex grid: where korvex puts each hex, and the hexagon that a hex tile paints.
//
// | Hex (column c, row r)  | on korvex's 2000 x 2000 canvas   | in the whole map            |
// |------------------------|----------------------------------|-----------------------------|
// | its tile's anchor      | x = 45 c, y = 50 r, 25 more in   | X = 45 c - 45, Y = 50 r -   |
// | (run position 0 of     | odd columns (odd columns stand   | 23, 25 more in odd columns  |
// | tile row 0)            | half a hex lower)                |                             |
// | tile row t (0 to 49)   | y + t                            | Y + t                       |
//
// The whole map shows the canvas from x = 45 and y = 23 on (korvex/bitmap_slices.cpp), so
// hex (5, 3) covers X 180 to 239 and Y 152 to 201, and of hex (0, 0) only its right quarter and
// its lower half are in the picture.
//
// A hex tile (fixtures/sample_art.cpp draws our own) is a flat-topped hexagon 60 pixels
// across and 50 rows tall. Tile row t paints run positions inset(t) to 59 - inset(t), where
// the inset, rounded to the nearest pixel, falls from 15 at the top and bottom rows (30 pixels
// wide) to 0 at rows 24 and 25 (60 wide), the left and right corners:
//
//   inset(t) = (15 |2 t - 49| + 25) / 50, in whole numbers
//
// The outline is the rim of those pixels: all of rows 0 and 49, and the first and last pixel
// of every row between, so that it runs along the edges of the hexes painted in the picture.
// A slanted edge steps at most one pixel a row (15 across 24.5 rows), so it is one unbroken
// line. The hexes of neighbouring columns lie side by side without overlapping: the border
// between two hexes shows both outlines, and no outline crosses another hex's numbers.
#include "slices/hex_grid.h"

#include <algorithm>
#include <array>

#include "slices/digit_font.h"

namespace slices {
namespace {

using pg2::kColumnSpacing;
using pg2::kMapSide;
using pg2::kOddColumnDrop;

constexpr int kHexRows = pg2::kTileRows;
constexpr int kHexWidth = pg2::kTileWidth;
constexpr int kCornerInset = 15;  // transparent places left of the top and bottom rows

// The dark pixels around each lit pixel of the numbers.
constexpr int kRim = 1;

struct Place {
    int x;
    int y;
};

// The whole-map place of the anchor of hex (column, row)'s tile.
constexpr Place hex_anchor(int column, int row) {
    return {pg2::hex_anchor_x(column) - pg2::kShownLeft,
            pg2::hex_anchor_y(column, row) - pg2::kShownTop};
}

// The first and last run position that a tile row of the hex paints.
struct RowSpan {
    int first;
    int last;
};

constexpr std::array<RowSpan, kHexRows> kHexSpans = [] {
    std::array<RowSpan, kHexRows> spans{};
    for (int t = 0; t < kHexRows; ++t) {
        const int from_middle = 2 * t - (kHexRows - 1);  // in half rows
        const int half_rows = from_middle < 0 ? -from_middle : from_middle;
        const int inset = (kCornerInset * half_rows + kHexRows / 2) / kHexRows;
        spans[t] = {inset, kHexWidth - 1 - inset};
    }
    return spans;
}();
static_assert(kHexSpans[0].first == kCornerInset && kHexSpans[kHexRows / 2].first == 0);

// No pixel of a hex is also one of a hex in the next column, half a hex higher or lower.
constexpr bool columns_stand_apart() {
    for (const int drop : {-kOddColumnDrop, kOddColumnDrop}) {
        for (int t = 0; t < kHexRows; ++t) {
            const int their_row = t - drop;
            if (their_row < 0 || their_row >= kHexRows) continue;
            if (kHexSpans[t].last >= kColumnSpacing + kHexSpans[their_row].first) return false;
        }
    }
    return true;
}
static_assert(columns_stand_apart());

// Every hex of the grid has some part in the picture, so draw_hex_grid draws them all.
constexpr bool every_hex_shown() {
    for (int column = 0; column < kGridColumns; ++column) {
        for (int row = 0; row < kGridRows; ++row) {
            const Place anchor = hex_anchor(column, row);
            if (anchor.x + kHexWidth <= 0 || anchor.x >= kMapSide) return false;
            if (anchor.y + kHexRows <= 0 || anchor.y >= kMapSide) return false;
        }
    }
    return true;
}
static_assert(every_hex_shown());

// Every write goes through here: pixels outside the picture are left out.
void put(MapIndices map, int x, int y, std::uint8_t entry) {
    if (x < 0 || x >= kMapSide || y < 0 || y >= kMapSide) return;
    map[static_cast<std::size_t>(y) * kMapSide + static_cast<std::size_t>(x)] = entry;
}

void draw_outline(MapIndices map, Place anchor) {
    for (int t = 0; t < kHexRows; ++t) {
        const RowSpan span = kHexSpans[t];
        const int y = anchor.y + t;
        if (t == 0 || t == kHexRows - 1) {
            for (int position = span.first; position <= span.last; ++position)
                put(map, anchor.x + position, y, kOutlineEntry);
        } else {
            put(map, anchor.x + span.first, y, kOutlineEntry);
            put(map, anchor.x + span.last, y, kOutlineEntry);
        }
    }
}

// ---- The numbers ------------------------------------------------------------------------

// A column or row number: the grid's are below 100.
static_assert(kGridColumns <= 100 && kGridRows <= 100);
struct Number {
    int digits[2];
    int count;
};

constexpr int kGlyphPixels = kGlyphWidth * kLabelScale;  // a digit's width in the picture
constexpr int kLineHeight = kGlyphHeight * kLabelScale;
constexpr int kLabelHeight = 2 * kLineHeight + kLineGap;

Number number_of(int value) {
    constexpr int kBase = 10;
    if (value < kBase) return {{value, 0}, 1};
    return {{value / kBase, value % kBase}, 2};
}

int width_of(const Number& number) {
    return number.count * kGlyphPixels + (number.count - 1) * kDigitGap;
}

void fill_square(MapIndices map, int x, int y, int side, std::uint8_t entry) {
    for (int dy = 0; dy < side; ++dy)
        for (int dx = 0; dx < side; ++dx)
            put(map, x + dx, y + dy, entry);
}

// The lit pixels of `number`, its top left at `at`, in `entry`, each square of a font pixel
// grown by `grow` pixels all round.
void draw_number(MapIndices map, const Number& number, Place at, int grow, std::uint8_t entry) {
    for (int k = 0; k < number.count; ++k) {
        const int glyph_x = at.x + k * (kGlyphPixels + kDigitGap);
        for (int gy = 0; gy < kGlyphHeight; ++gy) {
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                if (!glyph_lit(number.digits[k], gx, gy)) continue;
                fill_square(map, glyph_x + gx * kLabelScale - grow, at.y + gy * kLabelScale - grow,
                            kLabelScale + 2 * grow, entry);
            }
        }
    }
}

// Where the label `width` wide goes, its top left lit pixel: the middle of the hex, moved in
// as far as the picture's edge needs; false when it then does not lie, rim and all, inside
// the outline.
bool place_label(Place anchor, int width, Place& at) {
    at.x = std::clamp(anchor.x + (kHexWidth - width) / 2, kRim, kMapSide - kRim - width);
    at.y =
        std::clamp(anchor.y + (kHexRows - kLabelHeight) / 2, kRim, kMapSide - kRim - kLabelHeight);
    for (int y = at.y - kRim; y < at.y + kLabelHeight + kRim; ++y) {
        const int t = y - anchor.y;
        if (t <= 0 || t >= kHexRows - 1) return false;
        const RowSpan span = kHexSpans[t];
        if (at.x - kRim <= anchor.x + span.first) return false;
        if (at.x + width - 1 + kRim >= anchor.x + span.last) return false;
    }
    return true;
}

// The label is drawn twice: the rims first, so that no rim covers a lit pixel of the digit
// beside it, then the digits.
struct LabelPass {
    int grow;
    std::uint8_t entry;
};
constexpr LabelPass kLabelPasses[] = {{kRim, kDigitRimEntry}, {0, kDigitEntry}};

// The column number above the row number, each line centred on the label.
void draw_label(MapIndices map, Place anchor, int column, int row) {
    const Number lines[2] = {number_of(column), number_of(row)};
    const int width = std::max(width_of(lines[0]), width_of(lines[1]));
    Place at{};
    if (!place_label(anchor, width, at)) return;
    for (const LabelPass& pass : kLabelPasses) {
        for (int k = 0; k < 2; ++k) {
            const Place line_at{at.x + (width - width_of(lines[k])) / 2,
                                at.y + k * (kLineHeight + kLineGap)};
            draw_number(map, lines[k], line_at, pass.grow, pass.entry);
        }
    }
}

}  // namespace

void draw_hex(MapIndices map, int column, int row) {
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return;
    const Place anchor = hex_anchor(column, row);
    draw_outline(map, anchor);
    draw_label(map, anchor, column, row);
}

void draw_hex_grid(MapIndices map) {
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
            draw_hex(map, column, row);
}

}  // namespace slices
