// The hex grid and the colour check of pg2-slices, in-process. The grid: each hex's outline
// lies on the edges of the hexagon that our sample art's hex tiles paint (fixtures/sample_art.h)
// placed where korvex puts the hex, its numbers read back with the digit font spell its
// column and row, and nothing is drawn outside the picture or for places outside the grid.
// The check: the changes of pictures painted here, against a scan of all 256 palette entries
// (reference/palette_scan.h), the line printed for them, and the check picture's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/format/palette.h"
#include "common/format/slice_layout.h"
#include "reference/palette_scan.h"
#include "sample_art.h"
#include "slices/colour_check.h"
#include "slices/digit_font.h"
#include "slices/hex_grid.h"
#include "slices/whole_map.h"

namespace {

using pg2::kMapSide;
using pg2::PaletteColour;

// ---- The hex grid -----------------------------------------------------------------------

// An entry the grid never draws, for the picture before.
constexpr std::uint8_t kBackground = 100;

// The picture with guard rows before and after it, which a write past either end would change.
class GuardedMap {
  public:
    GuardedMap() : bytes_(2 * kGuard + slices::kMapPixels, kGuardByte) {
        std::fill_n(bytes_.begin() + kGuard, slices::kMapPixels, kBackground);
    }
    slices::MapIndices picture() {
        return slices::MapIndices(bytes_.data() + kGuard, slices::kMapPixels);
    }
    std::uint8_t at(int x, int y) const {
        return bytes_[kGuard + static_cast<std::size_t>(y) * kMapSide +
                      static_cast<std::size_t>(x)];
    }
    bool guards_intact() const {
        const auto is_guard = [](std::uint8_t b) { return b == kGuardByte; };
        return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, is_guard) &&
               std::all_of(bytes_.end() - kGuard, bytes_.end(), is_guard);
    }

  private:
    static constexpr std::size_t kGuard = 4 * kMapSide;
    static constexpr std::uint8_t kGuardByte = 77;
    std::vector<std::uint8_t> bytes_;
};

// The run positions that a hex tile of the sample art paints in each of its 50 rows (every
// hex tile of every terrain set has the same shape).
struct Span {
    int first = -1;
    int last = -1;
};
const std::array<Span, sample_art::kTileRows>& hex_spans() {
    static const auto spans = [] {
        std::array<Span, sample_art::kTileRows> rows{};
        for (int t = 0; t < sample_art::kTileRows; ++t) {
            for (int p = 0; p < 2 * sample_art::kHexWidth; ++p) {
                if (sample_art::sample_tile_pixel(0, 0, t, p) < 0) continue;
                if (rows[t].first < 0) rows[t].first = p;
                rows[t].last = p;
            }
        }
        return rows;
    }();
    return spans;
}

// Where korvex puts the tile of hex (c, r) on its canvas: x = 45 c, y = 50 r, 25 more in odd
// columns; the whole map shows the canvas from (45, 23) on.
constexpr int kColumnSpacing = 45;
constexpr int kRowSpacing = 50;
constexpr int kOddColumnDrop = 25;
constexpr int kFirstShownX = 45;
constexpr int kFirstShownY = 23;

// A hex placed in the whole map by its tile's anchor (run position 0 of tile row 0).
struct PlacedHex {
    int x0;
    int y0;
    // True on the hexagon's edges: all of its top and bottom rows, the first and last pixel
    // of the others.
    bool on_edge(int x, int y) const {
        const int t = y - y0;
        const int p = x - x0;
        if (t < 0 || t >= sample_art::kTileRows) return false;
        const Span s = hex_spans()[t];
        if (t == 0 || t == sample_art::kTileRows - 1) return p >= s.first && p <= s.last;
        return p == s.first || p == s.last;
    }
    // True strictly inside the outline.
    bool inside(int x, int y) const {
        const int t = y - y0;
        const int p = x - x0;
        if (t <= 0 || t >= sample_art::kTileRows - 1) return false;
        const Span s = hex_spans()[t];
        return p > s.first && p < s.last;
    }
};

bool in_picture(int x, int y) {
    return x >= 0 && x < kMapSide && y >= 0 && y < kMapSide;
}

// The digits that the lit pixels (kDigitEntry) inside `hex` spell, line by line from the top;
// a glyph that is not of the font, or not of its size, reads '?'.
std::vector<std::string> read_numbers(const GuardedMap& map, const PlacedHex& hex) {
    const auto lit = [&](int x, int y) {
        return in_picture(x, y) && hex.inside(x, y) && map.at(x, y) == slices::kDigitEntry;
    };
    const int left = hex.x0;
    const int right = hex.x0 + 2 * sample_art::kHexWidth;
    const auto row_lit = [&](int y) {
        for (int x = left; x < right; ++x)
            if (lit(x, y)) return true;
        return false;
    };
    const auto column_lit = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if (lit(x, y)) return true;
        return false;
    };
    constexpr int kScale = slices::kLabelScale;
    std::vector<std::string> lines;
    for (int y = hex.y0; y < hex.y0 + sample_art::kTileRows;) {
        if (!row_lit(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (row_lit(y))
            ++y;
        const int bottom = y;
        std::string line;
        for (int x = left; x < right;) {
            if (!column_lit(x, top, bottom)) {
                ++x;
                continue;
            }
            const int glyph_left = x;
            while (column_lit(x, top, bottom))
                ++x;
            if (x - glyph_left != slices::kGlyphWidth * kScale ||
                bottom - top != slices::kGlyphHeight * kScale) {
                line += '?';
                continue;
            }
            char read = '?';
            for (int digit = 0; digit < 10 && read == '?'; ++digit) {
                bool same = true;
                for (int py = 0; py < slices::kGlyphHeight * kScale; ++py)
                    for (int px = 0; px < slices::kGlyphWidth * kScale; ++px)
                        same = same && lit(glyph_left + px, top + py) ==
                                           slices::glyph_lit(digit, px / kScale, py / kScale);
                if (same) read = static_cast<char>('0' + digit);
            }
            line += read;
        }
        lines.push_back(line);
    }
    return lines;
}

// Every pixel of the picture that is not the background: the outline pixels, the digits and
// the rim of dark pixels around each lit one. Fails at the first pixel that is not as
// expected; `outline(x, y)` says where an outline must be.
void expect_only_outline_and_digits(const GuardedMap& map,
                                    const std::function<bool(int, int)>& outline,
                                    const std::function<bool(int, int)>& inside_some_hex) {
    std::vector<std::uint8_t> near_digit(slices::kMapPixels, 0);
    for (int y = 0; y < kMapSide; ++y) {
        for (int x = 0; x < kMapSide; ++x) {
            if (map.at(x, y) != slices::kDigitEntry) continue;
            ASSERT_TRUE(inside_some_hex(x, y))
                << "a digit pixel outside the outline at " << x << ", " << y;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (in_picture(x + dx, y + dy)) near_digit[(y + dy) * kMapSide + x + dx] = 1;
        }
    }
    for (int y = 0; y < kMapSide; ++y) {
        for (int x = 0; x < kMapSide; ++x) {
            const std::uint8_t got = map.at(x, y);
            if (got == slices::kDigitEntry) continue;
            std::uint8_t expected = kBackground;
            if (outline(x, y)) expected = slices::kOutlineEntry;
            if (near_digit[y * kMapSide + x] != 0) expected = slices::kDigitRimEntry;
            ASSERT_EQ(got, expected) << "at " << x << ", " << y;
        }
    }
}

std::vector<std::string> numbers_of(int column, int row) {
    return {std::to_string(column), std::to_string(row)};
}

struct HexCase {
    const char* name;
    int column;
    int row;
    PlacedHex placed;  // worked out by hand from the canvas places
    bool numbered;
};

// The anchors are worked out by hand: X = 45 c - 45, Y = 50 r - 23, 25 more in odd columns.
const HexCase kHexCases[] = {
    {"(0, 0): top left corner, a quarter shown, no room for numbers", 0, 0, {-45, -23}, false},
    {"(5, 3): odd column, wholly inside, X 180-239, Y 152-201", 5, 3, {180, 152}, true},
    {"(4, 3): even column, half a hex higher than (5, 3)", 4, 3, {135, 127}, true},
    {"(12, 7): a column of two digits above a row of one", 12, 7, {495, 327}, true},
    {"(10, 0): cut by the top edge, numbers moved down", 10, 0, {405, -23}, true},
    {"(43, 20): last column, cut by the right edge, numbers moved in", 43, 20, {1890, 1002}, true},
    {"(20, 38): last row, even column, bottom cut, numbers in place", 20, 38, {855, 1877}, true},
    {"(21, 38): last row, odd column, too little shown for numbers", 21, 38, {900, 1902}, false},
    {"(0, 12): first column, a sliver shown", 0, 12, {-45, 577}, false},
};

TEST(HexGrid, EachHexIsItsOutlineAndItsNumbers) {
    for (const HexCase& c : kHexCases) {
        SCOPED_TRACE(c.name);
        GuardedMap map;
        slices::draw_hex(map.picture(), c.column, c.row);
        EXPECT_TRUE(map.guards_intact()) << "written outside the picture";
        const PlacedHex hex = c.placed;
        expect_only_outline_and_digits(
            map, [&](int x, int y) { return hex.on_edge(x, y); },
            [&](int x, int y) { return hex.inside(x, y); });
        const std::vector<std::string> none;
        EXPECT_EQ(read_numbers(map, hex), c.numbered ? numbers_of(c.column, c.row) : none);
    }
}

// Places outside the 44 x 39 grid draw nothing, even where their hex would show.
TEST(HexGrid, PlacesOutsideTheGridDrawNothing) {
    struct Place {
        const char* name;
        int column;
        int row;
    };
    const Place places[] = {
        {"(5, -1): above the first row; an odd column's bottom rows would show", 5, -1},
        {"(44, 10): right of the last column", 44, 10},
        {"(-1, 10): left of the first column", -1, 10},
        {"(7, 39): below the last row", 7, 39},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        GuardedMap map;
        slices::draw_hex(map.picture(), place.column, place.row);
        EXPECT_TRUE(map.guards_intact());
        int drawn = 0;
        for (int y = 0; y < kMapSide; ++y)
            for (int x = 0; x < kMapSide; ++x)
                drawn += map.at(x, y) != kBackground ? 1 : 0;
        EXPECT_EQ(drawn, 0);
    }
}

// The whole grid: every hex's outline, and the numbers of every hex that lies wholly in the
// picture, each spelling its own column and row; the numbers of a hex at the edge, where
// they are drawn, spell its own too.
TEST(HexGrid, TheGridOutlinesAndNumbersEveryHex) {
    GuardedMap map;
    slices::draw_hex_grid(map.picture());
    EXPECT_TRUE(map.guards_intact());
    std::vector<PlacedHex> hexes;
    for (int column = 0; column < slices::kGridColumns; ++column)
        for (int row = 0; row < slices::kGridRows; ++row)
            hexes.push_back({kColumnSpacing * column - kFirstShownX,
                             kRowSpacing * row + (column % 2) * kOddColumnDrop - kFirstShownY});
    // A pixel lies in the boxes of a few hexes only, of the columns and rows near its own.
    const auto near_hexes = [&](int x, int y, const auto& test) {
        const int column_near = (x + kFirstShownX) / kColumnSpacing;
        const int row_near = (y + kFirstShownY) / kRowSpacing;
        const int first_column = std::max(0, column_near - 2);
        const int last_column = std::min(slices::kGridColumns - 1, column_near + 1);
        for (int column = first_column; column <= last_column; ++column) {
            const int first_row = std::max(0, row_near - 2);
            const int last_row = std::min(slices::kGridRows - 1, row_near + 1);
            for (int row = first_row; row <= last_row; ++row)
                if (test(hexes[column * slices::kGridRows + row])) return true;
        }
        return false;
    };
    expect_only_outline_and_digits(
        map,
        [&](int x, int y) {
            return near_hexes(x, y, [&](const PlacedHex& h) { return h.on_edge(x, y); });
        },
        [&](int x, int y) {
            return near_hexes(x, y, [&](const PlacedHex& h) { return h.inside(x, y); });
        });
    int numbered = 0;
    for (int column = 0; column < slices::kGridColumns; ++column) {
        for (int row = 0; row < slices::kGridRows; ++row) {
            const PlacedHex& hex = hexes[column * slices::kGridRows + row];
            const bool whole = hex.x0 >= 0 && hex.y0 >= 0 &&
                               hex.x0 + sample_art::kHexWidth <= kMapSide &&
                               hex.y0 + sample_art::kTileRows <= kMapSide;
            const std::vector<std::string> read = read_numbers(map, hex);
            if (read.empty() && !whole) continue;
            EXPECT_EQ(read, numbers_of(column, row)) << "hex " << column << ", " << row;
            ++numbered;
        }
    }
    // All but the 39 hexes of the first column, of which a sliver 15 pixels wide shows, and the
    // last row of the 22 odd columns, of which 18 rows show.
    EXPECT_EQ(numbered, slices::kGridColumns * slices::kGridRows - 39 - 22);
}

// ---- The colour check -------------------------------------------------------------------

constexpr PaletteColour kPureBlue = {0, 0, 255};
constexpr PaletteColour kLake = {40, 90, 200};
constexpr PaletteColour kNearBlack = {1, 1, 1};
constexpr PaletteColour kBrickRed = {200, 10, 10};

bool operator==(PaletteColour a, PaletteColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// Red, then green, then blue.
struct ColourOrder {
    bool operator()(PaletteColour a, PaletteColour b) const {
        return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
    }
};

// A painted picture: the background in palette colours, then strokes over it.
struct Stroke {
    int x0, y0, width, height;
    // The colour at (x, y) of the stroke; a plain stroke has one.
    std::function<PaletteColour(int x, int y)> colour;
};
Stroke plain(int x0, int y0, int width, int height, PaletteColour colour) {
    return {x0, y0, width, height, [colour](int, int) { return colour; }};
}
// Red rises along the stroke and comes back every 200 pixels; no palette colour has green 1.
Stroke gradient(int x0, int y0, int width, int height) {
    return {x0, y0, width, height, [](int x, int) {
                return PaletteColour{static_cast<std::uint8_t>(x % 200), 1, 3};
            }};
}

// Palette colours all over, every entry somewhere: none of them changes.
PaletteColour palette_background(int x, int y) {
    return pg2::kPg2MapPalette[(x / 3 + 7 * y) % pg2::kPaletteSize];
}

PaletteColour painted(const std::vector<Stroke>& strokes, int x, int y) {
    PaletteColour colour = palette_background(x, y);
    for (const Stroke& s : strokes)
        if (x >= s.x0 && x < s.x0 + s.width && y >= s.y0 && y < s.y0 + s.height)
            colour = s.colour(x - s.x0, y - s.y0);
    return colour;
}

std::vector<std::uint8_t> painted_slice(const std::vector<Stroke>& strokes) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < pg2::kSliceHeight; ++y) {
        for (int x = 0; x < pg2::kSliceWidth; ++x) {
            const PaletteColour c = painted(strokes, x, y);
            pixels.insert(pixels.end(), {c.blue, c.green, c.red});
        }
    }
    return pixels;
}

// The plain scan's entry for a colour.
PaletteColour scanned(PaletteColour c) {
    static reference::RememberedScan scan;
    return pg2::kPg2MapPalette[scan.index(c.red, c.green, c.blue)];
}

// The check worked out the plain way: every pixel against all 256 entries, the changes
// tallied by colour, sorted by pixels, more first, then by colour, lower first.
slices::SliceCheck scanned_check(const std::vector<Stroke>& strokes) {
    std::map<PaletteColour, int, ColourOrder> tally;
    slices::SliceCheck check;
    for (int y = 0; y < pg2::kSliceHeight; ++y) {
        for (int x = 0; x < pg2::kSliceWidth; ++x) {
            const PaletteColour c = painted(strokes, x, y);
            if (scanned(c) == c) continue;
            ++tally[c];
            ++check.changed_pixels;
        }
    }
    std::vector<std::pair<PaletteColour, int>> changes(tally.begin(), tally.end());
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [colour, pixels] : changes) {
        if (check.change_count == slices::kChangesShown) break;
        check.commonest[check.change_count++] = {colour, scanned(colour), pixels};
    }
    return check;
}

struct ExpectedChange {
    PaletteColour from;
    PaletteColour to;
    int pixels;
};

struct CheckCase {
    const char* name;
    std::vector<Stroke> strokes;
    int changed;  // counted by hand
    std::vector<ExpectedChange> commonest;
};

// Blue rows with a lake over them, and a gradient.
std::vector<Stroke> lake_over_blue_and_gradient() {
    return {plain(0, 0, 640, 5, kPureBlue), plain(100, 2, 50, 10, kLake), gradient(0, 400, 640, 2)};
}

const std::vector<CheckCase>& check_cases() {
    static const std::vector<CheckCase> cases = {
        {"palette colours only: nothing changes", {}, 0, {}},
        {"a stroke of pure blue, which becomes black",
         {plain(10, 100, 623, 3, kPureBlue)},
         1869,
         {{kPureBlue, {0, 0, 0}, 1869}}},
        {"a lake over the blue, and a gradient: the commonest first",
         lake_over_blue_and_gradient(),
         3200 - 150 + 500 + 1280,
         {{kPureBlue, {0, 0, 0}, 3050}, {kLake, {96, 88, 128}, 500}, {{0, 1, 3}, {0, 0, 0}, 8}}},
        {"four colours with as many pixels: the three lower colours, lowest first",
         {plain(300, 300, 10, 5, kBrickRed), plain(0, 470, 10, 5, kLake),
          plain(630, 0, 10, 5, kNearBlack), plain(320, 240, 10, 5, kPureBlue)},
         200,
         {{kPureBlue, {0, 0, 0}, 50}, {kNearBlack, {0, 0, 0}, 50}, {kLake, {96, 88, 128}, 50}}},
        {"a gradient: of its colours with as many pixels, the lowest first",
         {gradient(0, 10, 640, 2)},
         1280,
         {{{0, 1, 3}, {0, 0, 0}, 8}, {{1, 1, 3}, {0, 0, 0}, 8}, {{2, 1, 3}, {0, 0, 0}, 8}}},
        {"two changes",
         {plain(0, 0, 7, 1, kBrickRed), plain(0, 1, 3, 1, kLake)},
         10,
         {{kBrickRed, {212, 48, 4}, 7}, {kLake, {96, 88, 128}, 3}}},
        {"every pixel changes",
         {plain(0, 0, 640, 480, kLake)},
         307200,
         {{kLake, {96, 88, 128}, 307200}}},
    };
    return cases;
}

std::vector<ExpectedChange> changes_of(const slices::SliceCheck& check) {
    std::vector<ExpectedChange> changes;
    for (int k = 0; k < check.change_count; ++k)
        changes.push_back(
            {check.commonest[k].from, check.commonest[k].to, check.commonest[k].pixels});
    return changes;
}

void expect_same_check(const slices::SliceCheck& got, int changed,
                       const std::vector<ExpectedChange>& commonest) {
    EXPECT_EQ(got.changed_pixels, changed);
    ASSERT_EQ(got.change_count, static_cast<int>(commonest.size()));
    for (int k = 0; k < got.change_count; ++k) {
        SCOPED_TRACE("change " + std::to_string(k));
        EXPECT_TRUE(got.commonest[k].from == commonest[k].from);
        EXPECT_TRUE(got.commonest[k].to == commonest[k].to);
        EXPECT_EQ(got.commonest[k].pixels, commonest[k].pixels);
    }
}

TEST(ColourCheck, CountsTheChangesAndKeepsTheCommonest) {
    for (const CheckCase& c : check_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> pixels = painted_slice(c.strokes);
        const slices::SliceCheck got =
            slices::check_slice(slices::SliceColours(pixels.data(), pixels.size()));
        expect_same_check(got, c.changed, c.commonest);
        // The counts by hand and the plain scan agree, so that neither is taken on trust.
        const slices::SliceCheck scan = scanned_check(c.strokes);
        expect_same_check(got, scan.changed_pixels, changes_of(scan));
    }
}

// The check of a picture of many colours, every pixel its own: the table of colours matched
// before is overwritten again and again, and every pixel is still matched right.
TEST(ColourCheck, ManyColoursMatchLikeTheScan) {
    const std::vector<Stroke> strokes = {{0, 0, 640, 480, [](int x, int y) {
                                              return PaletteColour{
                                                  static_cast<std::uint8_t>(x * 7 + y),
                                                  static_cast<std::uint8_t>(y * 3 + x / 5),
                                                  static_cast<std::uint8_t>(x ^ y)};
                                          }}};
    const std::vector<std::uint8_t> pixels = painted_slice(strokes);
    const slices::SliceCheck got =
        slices::check_slice(slices::SliceColours(pixels.data(), pixels.size()));
    const slices::SliceCheck scan = scanned_check(strokes);
    expect_same_check(got, scan.changed_pixels, changes_of(scan));
}

slices::SliceCheck check_of(int changed, std::vector<ExpectedChange> changes) {
    slices::SliceCheck check;
    check.changed_pixels = changed;
    for (const ExpectedChange& change : changes)
        check.commonest[check.change_count++] = {change.from, change.to, change.pixels};
    return check;
}

TEST(ColourCheck, TheLinePrintedForASlice) {
    const ExpectedChange blue = {kPureBlue, {0, 0, 0}, 1869};
    const ExpectedChange lake = {kLake, {96, 88, 128}, 12};
    const ExpectedChange one_red = {kBrickRed, {212, 48, 4}, 1};
    struct LineCase {
        const char* name;
        slices::SliceCheck check;
        const char* line;
    };
    const LineCase cases[] = {
        {"one change", check_of(1869, {blue}),
         "map4500.bmp: 1869 pixels change (0.6 %): (0, 0, 255) becomes (0, 0, 0) 1869 times."},
        {"three changes, joined by commas", check_of(1882, {blue, lake, one_red}),
         "map4500.bmp: 1882 pixels change (0.6 %): (0, 0, 255) becomes (0, 0, 0) 1869 times, "
         "(40, 90, 200) becomes (96, 88, 128) 12 times, (200, 10, 10) becomes (212, 48, 4) 1 "
         "time."},
        {"two changes", check_of(1881, {blue, lake}),
         "map4500.bmp: 1881 pixels change (0.6 %): (0, 0, 255) becomes (0, 0, 0) 1869 times, "
         "(40, 90, 200) becomes (96, 88, 128) 12 times."},
        {"one pixel: singular, and a share below 0.05 % not shown as 0.0", check_of(1, {one_red}),
         "map4500.bmp: 1 pixel changes (< 0.05 %): (200, 10, 10) becomes (212, 48, 4) 1 time."},
        {"153 pixels, 0.0498 %: below 0.05", check_of(153, {{kLake, {96, 88, 128}, 153}}),
         "map4500.bmp: 153 pixels change (< 0.05 %): (40, 90, 200) becomes (96, 88, 128) 153 "
         "times."},
        {"154 pixels, 0.0501 %: rounds up to 0.1", check_of(154, {{kLake, {96, 88, 128}, 154}}),
         "map4500.bmp: 154 pixels change (0.1 %): (40, 90, 200) becomes (96, 88, 128) 154 "
         "times."},
        {"768 pixels, 0.25 % exactly: a half rounds up",
         check_of(768, {{kLake, {96, 88, 128}, 768}}),
         "map4500.bmp: 768 pixels change (0.3 %): (40, 90, 200) becomes (96, 88, 128) 768 "
         "times."},
        {"307046 pixels, 99.9498 %", check_of(307046, {{kLake, {96, 88, 128}, 307046}}),
         "map4500.bmp: 307046 pixels change (99.9 %): (40, 90, 200) becomes (96, 88, 128) "
         "307046 times."},
        {"307047 pixels, 99.9502 %: not all, so not 100.0",
         check_of(307047, {{kLake, {96, 88, 128}, 307047}}),
         "map4500.bmp: 307047 pixels change (> 99.95 %): (40, 90, 200) becomes (96, 88, 128) "
         "307047 times."},
        {"every pixel", check_of(307200, {{kLake, {96, 88, 128}, 307200}}),
         "map4500.bmp: 307200 pixels change (100.0 %): (40, 90, 200) becomes (96, 88, 128) "
         "307200 times."},
        {"no change", check_of(0, {}), "map4500.bmp: 0 pixels change (0.0 %)."},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        slices::CheckLine line;
        slices::format_check_line("map4500.bmp", c.check, line);
        EXPECT_STREQ(line.text, c.line);
    }
}

// A painted slice from its pixels to its line.
TEST(ColourCheck, ThePaintedSliceItsLine) {
    const std::vector<std::uint8_t> pixels = painted_slice(lake_over_blue_and_gradient());
    slices::CheckLine line;
    slices::format_check_line(
        "map4512.bmp", slices::check_slice(slices::SliceColours(pixels.data(), pixels.size())),
        line);
    EXPECT_STREQ(line.text,
                 "map4512.bmp: 4830 pixels change (1.6 %): (0, 0, 255) becomes (0, 0, 0) 3050 "
                 "times, (40, 90, 200) becomes (96, 88, 128) 500 times, (0, 1, 3) becomes (0, 0, "
                 "0) 8 times.");
}

// The check picture: magenta exactly where a pixel changes, every other pixel halfway to mid
// grey; the header as it was.
TEST(ColourCheck, TheCheckPictureMarksExactlyThePixelsThatChange) {
    std::vector<Stroke> strokes = {plain(0, 0, 1920, 3, kPureBlue), plain(500, 700, 40, 40, kLake),
                                   gradient(1000, 1900, 920, 20),
                                   plain(1919, 0, 1, 1920, kNearBlack),
                                   plain(600, 1000, 1, 1, {255, 0, 255})};
    const auto map = std::make_unique<slices::WholeMap>();
    for (std::size_t i = 0; i < pg2::kBmpHeaderSize; ++i)
        map->file[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int y = 0; y < kMapSide; ++y) {
        std::uint8_t* row = slices::map_row(*map, y);
        for (int x = 0; x < kMapSide; ++x) {
            const PaletteColour c = painted(strokes, x, y);
            row[3 * x] = c.blue;
            row[3 * x + 1] = c.green;
            row[3 * x + 2] = c.red;
        }
    }
    slices::paint_check_picture(*map);
    for (std::size_t i = 0; i < pg2::kBmpHeaderSize; ++i)
        ASSERT_EQ(map->file[i], static_cast<std::uint8_t>(0xA0 + i)) << "header byte " << i;
    int changing = 0;
    const auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>((c + 128) / 2); };
    for (int y = 0; y < kMapSide; ++y) {
        const std::uint8_t* row = slices::map_row(*map, y);
        for (int x = 0; x < kMapSide; ++x) {
            const PaletteColour c = painted(strokes, x, y);
            const PaletteColour got = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            const bool changes = !(scanned(c) == c);
            const PaletteColour expected =
                changes ? slices::kChangeMark
                        : PaletteColour{dim(c.red), dim(c.green), dim(c.blue)};
            ASSERT_TRUE(got == expected) << "at " << x << ", " << y;
            changing += changes ? 1 : 0;
        }
    }
    // The blue rows, the lake, the gradient, the last column but where it crosses the blue
    // and the gradient, and the one magenta pixel, which is no palette colour either.
    EXPECT_EQ(changing, 5760 + 1600 + 18400 + (1920 - 3 - 20) + 1);
}

}  // namespace
