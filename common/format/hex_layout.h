// Where the hexes of a map stand: korvex paints them onto its hex canvas, its slices show a
// 1920 x 1920 window of it, and pg2-slices draws the hex grid over that window. The canvas is
// 2000 x 2000 places, x from the left and y from the top.
#pragma once

namespace pg2 {

// The text map's grid holds at most 44 columns by 39 rows of hexes.
inline constexpr int kHexColumns = 44;
inline constexpr int kHexRows = 39;

// Hexes stand in vertical columns 45 places apart, rows 50 apart (a tile's height), and odd
// columns stand half a hex (25 places) lower: the anchor of the hex in column c, row r, where
// tile row 0 begins, is (45 c, 50 r), 25 lower in odd columns. A tile is 60 places wide, so
// neighbouring columns overlap by 15.
inline constexpr int kColumnSpacing = 45;
inline constexpr int kRowSpacing = 50;
inline constexpr int kOddColumnDrop = 25;
inline constexpr int kTileRows = 50;
inline constexpr int kTileWidth = 60;

constexpr int hex_anchor_x(int column) {
    return kColumnSpacing * column;
}
constexpr int hex_anchor_y(int column, int row) {
    return kRowSpacing * row + (column % 2 == 1 ? kOddColumnDrop : 0);
}

// The slices leave out the canvas's ragged edges: the whole map's pixel (X, Y) is the canvas
// place (X + 45, Y + 23).
inline constexpr int kShownLeft = 45;
inline constexpr int kShownTop = 23;

}  // namespace pg2
