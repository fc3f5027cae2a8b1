// The round of a map as a map maker lives it, end to end: korvex paints the sample, join puts
// it in one picture in the game's colours, the map maker paints it in palette indices (across
// the corner where four slices meet, and over a hex that the text map then changes), split
// cuts it back (a second join keeps the painted map, a second split replaces slices saved again
// with no painting), four slices are painted again in colours the palette lacks (check names
// them and marks those pixels), one hex of the text map is changed and korvex runs again. Every pixel of every slice must then be as the
// merge says: the painting where the previous and the new map agree, the new map where they
// differ; a slice whose painting lay on the changed hex is kept besides, with the count of
// those pixels; a slice with no painting is korvex's new slice. And a round with no painting
// keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/format/palette.h"
#include "reference/palette_scan.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pg2::PaletteColour;
using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;

constexpr int kMapSide = 1920;
constexpr int kSliceWidth = 640;
constexpr int kSliceHeight = 480;
constexpr std::size_t kHeaderSize = 54;
constexpr std::size_t kTableSize = 4 * 256;

// The whole map's colours, row by row from the top.
using Picture = std::vector<PaletteColour>;

bool operator==(const PaletteColour& a, const PaletteColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

RunResult run(const fs::path& program, const ScratchDir& dir,
              const std::vector<std::string>& args) {
    const RunResult result = test_support::run_program(program, args, dir.path());
    EXPECT_EQ(result.errors, "") << program.filename();
    return result;
}
RunResult korvex(const ScratchDir& dir) {
    return run(KORVEX_PATH, dir, {"m45.txt", "45"});
}
RunResult pg2_slices(const ScratchDir& dir, const char* command) {
    return run(PG2_SLICES_PATH, dir, {command, "45"});
}

std::string slice_name(int slice, const char* ending = ".bmp") {
    return "map45" + std::to_string(slice / 4) + std::to_string(slice % 4) + ending;
}

// The palette entry talben gives a colour, by the plain scan, and that entry's colour.
class GameColours {
  public:
    int index(const PaletteColour& c) { return scan_.index(c.red, c.green, c.blue); }
    const PaletteColour& colour(const PaletteColour& c) { return pg2::kPg2MapPalette[index(c)]; }

  private:
    reference::RememberedScan scan_;
};

// Where the pixel (x, y) of a slice of korvex's layout begins: 24 bits, bottom row first.
std::size_t slice_pixel_at(int x, int y) {
    return kHeaderSize + (static_cast<std::size_t>(kSliceHeight - 1 - y) * kSliceWidth + x) * 3;
}

// The twelve slices in the folder as one picture.
Picture read_slices(const ScratchDir& dir) {
    Picture picture(static_cast<std::size_t>(kMapSide) * kMapSide);
    for (int slice = 0; slice < 12; ++slice) {
        const Bytes file = test_support::read_file(dir / slice_name(slice));
        EXPECT_EQ(file.size(), slice_pixel_at(0, -1)) << slice_name(slice);
        if (file.size() != slice_pixel_at(0, -1)) continue;
        for (int y = 0; y < kSliceHeight; ++y)
            for (int x = 0; x < kSliceWidth; ++x) {
                const std::uint8_t* p = &file[slice_pixel_at(x, y)];
                picture[static_cast<std::size_t>(kSliceHeight * (slice % 4) + y) * kMapSide +
                        kSliceWidth * (slice / 4) + x] = {p[2], p[1], p[0]};
            }
    }
    return picture;
}

// The slice of map (x, y) and the place of that pixel in the slice.
int slice_of(int x, int y) {
    return 4 * (x / kSliceWidth) + y / kSliceHeight;
}

// The cell line of hex (column, row) in the text map: comments are not counted, and the cells
// follow the three header lines and the lines they say to pass over, row by row.
std::string change_hex(const std::string& text, int column, int row) {
    std::istringstream in(text);
    std::string out, line;
    int counted = 0, width = 0, pass_over = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ';') {
            if (counted == 0) width = std::stoi(line);
            if (counted == 2) pass_over = std::stoi(line);
            const int cell = counted - 3 - pass_over;
            if (counted >= 3 + pass_over && cell == row * width + column) {
                // Fields 12 (the tile number) and 14 (the terrain set): tile 0 of another set.
                std::istringstream fields(line);
                std::vector<std::string> field(17);
                for (std::string& f : field)
                    fields >> f;
                field[12] = "00";
                field[14] = field[14] == "00" ? "03" : "00";
                line.clear();
                for (const std::string& f : field)
                    line += f + ' ';
                line.back() = '\r';
            }
            ++counted;
        }
        out += line + '\n';
    }
    return out;
}

TEST(PaintRound, PaintingIsCarriedOverAndWhatAChangedHexOverwroteIsKept) {
    GameColours game;
    ScratchDir dir;
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, dir, {}).status, 0);
    ASSERT_EQ(korvex(dir).status, 0);
    const Picture previous = read_slices(dir);

    // join: the palette as the colour table, talben's entry for every pixel.
    ASSERT_EQ(pg2_slices(dir, "join").output, "");
    Bytes map = test_support::read_file(dir / "map45.bmp");
    constexpr std::size_t kPixels = kHeaderSize + kTableSize;
    ASSERT_EQ(map.size(), kPixels + std::size_t{kMapSide} * kMapSide);
    EXPECT_EQ(test_support::le16(map, 28), 8);
    EXPECT_EQ(test_support::le32(map, 10), kPixels);
    for (int i = 0; i < 256; ++i) {
        const PaletteColour& entry = pg2::kPg2MapPalette[i];
        EXPECT_EQ(Bytes(map.begin() + kHeaderSize + 4 * i, map.begin() + kHeaderSize + 4 * i + 4),
                  (Bytes{entry.blue, entry.green, entry.red, 0}))
            << "entry " << i;
    }
    const auto index_at = [&](int x, int y) -> std::uint8_t& {
        return map[kPixels + static_cast<std::size_t>(kMapSide - 1 - y) * kMapSide + x];
    };
    int wrong_indices = 0;
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x)
            wrong_indices += index_at(x, y) != game.index(previous[y * kMapSide + x]);
    EXPECT_EQ(wrong_indices, 0);

    // Painting in palette indices: a band across the corner of slices 00, 01, 10 and 11, and a
    // square inside hex (20, 14) of slice 11, which the text map will change. Saved as a paint
    // program saves, bytes 6 to 9 0.
    constexpr int kHexColumn = 20, kHexRow = 14;
    // Hex (20, 14) stands at (45 x 20, 50 x 14) of korvex's canvas, the map's (855, 677).
    for (int t = -60; t <= 60; ++t)
        for (int w = -3; w <= 3; ++w)
            index_at(640 + t, 480 + t + w) = 37;
    for (int y = 690; y < 715; ++y)
        for (int x = 870; x < 900; ++x)
            index_at(x, y) = 150;
    std::fill(map.begin() + 6, map.begin() + 10, 0);
    test_support::write_file(dir / "map45.bmp", map);

    // join again over the painted map in the game's colours: it is kept, as it was saved.
    ASSERT_EQ(pg2_slices(dir, "join").output, "Kept the edited map45.bmp as map45.edit1.bmp.\n");
    EXPECT_EQ(test_support::read_file(dir / "map45.edit1.bmp"), map);
    fs::rename(dir / "map45.edit1.bmp", dir / "map45.bmp");

    // split: twelve slices in the colours of those indices; korvex's own slices replaced.
    ASSERT_EQ(pg2_slices(dir, "split").output, "");
    Picture edited = read_slices(dir);
    int wrong_colours = 0;
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x)
            wrong_colours += !(edited[y * kMapSide + x] == pg2::kPg2MapPalette[index_at(x, y)]);
    EXPECT_EQ(wrong_colours, 0);

    // A slice with painting and one without, saved again by a paint program as they are: no
    // painting against what split makes of the map, so a second split replaces both without a
    // word.
    for (int slice : {0, 11}) {
        Bytes file = test_support::read_file(dir / slice_name(slice));
        std::fill(file.begin() + 6, file.begin() + 10, 0);
        test_support::write_file(dir / slice_name(slice), file);
    }
    ASSERT_EQ(pg2_slices(dir, "split").output, "");
    const Picture split_again = read_slices(dir);
    EXPECT_TRUE(std::equal(split_again.begin(), split_again.end(), edited.begin(), edited.end(),
                           [](const PaletteColour& a, const PaletteColour& b) { return a == b; }));
    EXPECT_FALSE(fs::exists(dir / slice_name(0, ".edit1.bmp")));

    // Colours the palette lacks, painted into the four slices that meet at (1280, 960), each
    // saved on its own: pure blue and a lake's blue.
    for (int slice : {5, 6, 9, 10}) {
        Bytes file = test_support::read_file(dir / slice_name(slice));
        for (int t = -50; t <= 50; ++t)
            for (int w = -4; w <= 4; ++w) {
                const int x = 1280 + t, y = 960 - t + w;
                if (slice_of(x, y) != slice) continue;
                const PaletteColour colour =
                    t < 0 ? PaletteColour{0, 0, 255} : PaletteColour{40, 90, 200};
                std::uint8_t* p = &file[slice_pixel_at(x % kSliceWidth, y % kSliceHeight)];
                p[0] = colour.blue, p[1] = colour.green, p[2] = colour.red;
                edited[y * kMapSide + x] = colour;
            }
        std::fill(file.begin() + 6, file.begin() + 10, 0);
        test_support::write_file(dir / slice_name(slice), file);
    }
    std::vector<Bytes> edited_files;
    for (int slice = 0; slice < 12; ++slice)
        edited_files.push_back(test_support::read_file(dir / slice_name(slice)));

    // check: a line for each of the four slices with colours the palette lacks, the commonest
    // change first, and those pixels magenta in map45.check.bmp.
    std::string check_lines;
    int off_palette = 0;
    for (int slice : {5, 6, 9, 10}) {
        std::vector<std::pair<int, PaletteColour>> changes;  // pixels, colour
        int changed = 0;
        for (const PaletteColour& colour : {PaletteColour{0, 0, 255}, PaletteColour{40, 90, 200}}) {
            int pixels = 0;
            for (int y = 0; y < kMapSide; ++y)
                for (int x = 0; x < kMapSide; ++x)
                    pixels += slice_of(x, y) == slice && edited[y * kMapSide + x] == colour;
            if (pixels > 0) changes.push_back({pixels, colour});
            changed += pixels;
        }
        std::stable_sort(changes.begin(), changes.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // The share in tenths of a per cent, halves up; none but 0 pixels reads 0.0 %.
        const long long tenths = (2000LL * changed + 307200) / (2 * 307200);
        const std::string share =
            tenths == 0 ? "< 0.05"
                        : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        check_lines +=
            slice_name(slice) + ": " + std::to_string(changed) + " pixels change (" + share + " %)";
        for (std::size_t k = 0; k < changes.size(); ++k) {
            const PaletteColour& from = changes[k].second;
            const PaletteColour& to = game.colour(from);
            check_lines += (k == 0 ? ": (" : ", (") + std::to_string(from.red) + ", " +
                           std::to_string(from.green) + ", " + std::to_string(from.blue) +
                           ") becomes (" + std::to_string(to.red) + ", " +
                           std::to_string(to.green) + ", " + std::to_string(to.blue) + ") " +
                           std::to_string(changes[k].first) + " times";
        }
        check_lines += ".\n";
        off_palette += changed;
    }
    const RunResult check = pg2_slices(dir, "check");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.output, check_lines);
    const Bytes check_picture = test_support::read_file(dir / "map45.check.bmp");
    ASSERT_EQ(check_picture.size(), kHeaderSize + 3 * std::size_t{kMapSide} * kMapSide);
    int magenta = 0;
    for (std::size_t at = kHeaderSize; at < check_picture.size(); at += 3)
        magenta +=
            check_picture[at] == 255 && check_picture[at + 1] == 0 && check_picture[at + 2] == 255;
    EXPECT_EQ(magenta, off_palette);

    // The hex changed in the text map; the new map as korvex paints it in a folder of its own.
    const Bytes text = test_support::read_file(dir / "m45.txt");
    const std::string changed =
        change_hex(std::string(text.begin(), text.end()), kHexColumn, kHexRow);
    test_support::write_file(dir / "m45.txt", changed);
    ScratchDir fresh;
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, fresh, {}).status, 0);
    test_support::write_file(fresh / "m45.txt", changed);
    ASSERT_EQ(korvex(fresh).status, 0);
    const Picture next = read_slices(fresh);

    // What korvex must print and write, slice by slice in write order.
    std::string lines;
    std::vector<int> kept;
    std::vector<int> painted(12), overwritten(12);
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kMapSide + x;
            if (game.colour(edited[at]) == game.colour(previous[at])) continue;
            ++painted[slice_of(x, y)];
            if (!(previous[at] == next[at])) ++overwritten[slice_of(x, y)];
        }
    for (int slice = 0; slice < 12; ++slice) {
        if (painted[slice] == 0) continue;
        if (overwritten[slice] == 0) {
            lines += "Carried the painting of " + slice_name(slice) + " over to the new map.\n";
        } else {
            kept.push_back(slice);
            lines += "Kept the edited " + slice_name(slice) + " as " +
                     slice_name(slice, ".edit1.bmp") + ": " + std::to_string(overwritten[slice]) +
                     " painted pixel" + (overwritten[slice] == 1 ? "" : "s") +
                     " lay on changed hexes.\n";
        }
    }
    // The round holds each case: the changed hex's slice kept, the corners' carried, slices
    // with no painting.
    EXPECT_EQ(kept, std::vector<int>{5});
    for (int slice : {0, 1, 4, 6, 9, 10})
        EXPECT_GT(painted[slice], 0) << slice_name(slice);
    EXPECT_EQ(painted[11], 0);

    const RunResult again = korvex(dir);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, lines);

    const Picture merged = read_slices(dir);
    int wrong_pixels = 0;
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kMapSide + x;
            const PaletteColour& expected =
                painted[slice_of(x, y)] == 0 || !(previous[at] == next[at]) ? next[at] : edited[at];
            wrong_pixels += !(merged[at] == expected);
        }
    EXPECT_EQ(wrong_pixels, 0);
    for (int slice = 0; slice < 12; ++slice) {
        SCOPED_TRACE(slice_name(slice));
        const Bytes file = test_support::read_file(dir / slice_name(slice));
        const Bytes own = test_support::read_file(fresh / slice_name(slice));
        // korvex's header; a merged slice bears another mark than korvex's own slices.
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + 6, own.begin()));
        EXPECT_TRUE(std::equal(file.begin() + 10, file.begin() + 54, own.begin() + 10));
        EXPECT_EQ(std::equal(file.begin() + 6, file.begin() + 10, own.begin() + 6),
                  painted[slice] == 0);
    }
    // The edited files kept are the split's slices, as they were; nothing else is new.
    std::vector<std::string> expected_names = test_support::list_dir(fresh.path());
    expected_names.insert(expected_names.end(), {"map45.bmp", "map45.check.bmp"});
    for (int slice : kept)
        expected_names.push_back(slice_name(slice, ".edit1.bmp"));
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(test_support::list_dir(dir.path()), expected_names);
    for (int slice : kept)
        EXPECT_EQ(test_support::read_file(dir / slice_name(slice, ".edit1.bmp")),
                  edited_files[slice]);
    for (const char* name : {"Map45.map", "map45.korvex"})
        EXPECT_EQ(test_support::read_file(dir / name), test_support::read_file(fresh / name))
            << name;
}

// join's own map of the game's colours, unchanged, is replaced by the next join when the slices
// changed since (a hex of the text map fixed, korvex run again): it holds no painting to keep.
TEST(PaintRound, JoinReplacesItsOwnMapAfterTheSlicesChanged) {
    ScratchDir dir;
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, dir, {}).status, 0);
    ASSERT_EQ(korvex(dir).status, 0);
    ASSERT_EQ(pg2_slices(dir, "join").output, "");
    const Bytes before = test_support::read_file(dir / "map45.bmp");
    const Bytes text = test_support::read_file(dir / "m45.txt");
    test_support::write_file(dir / "m45.txt",
                             change_hex(std::string(text.begin(), text.end()), 20, 14));
    ASSERT_EQ(korvex(dir).output, "");
    const RunResult join = pg2_slices(dir, "join");
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.output, "");
    EXPECT_NE(test_support::read_file(dir / "map45.bmp"), before);
    EXPECT_FALSE(fs::exists(dir / "map45.edit1.bmp"));
}

// The hex grid and the colour check are replaced by the next run of their command while they
// are as it wrote them; one annotated in a paint program is kept.
TEST(PaintRound, GridAndCheckKeepAnAnnotatedPicture) {
    ScratchDir dir;
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, dir, {}).status, 0);
    ASSERT_EQ(korvex(dir).status, 0);
    for (const char* command : {"grid", "check"}) {
        SCOPED_TRACE(command);
        const std::string picture = std::string("map45.") + command + ".bmp";
        const RunResult first = pg2_slices(dir, command);
        ASSERT_EQ(first.status, 0);
        const RunResult again = pg2_slices(dir, command);
        EXPECT_EQ(again.output, first.output);
        // A note painted on it, saved as a paint program saves: bytes 6 to 9 0.
        Bytes annotated = test_support::read_file(dir / picture);
        std::fill(annotated.end() - 300, annotated.end(), 255);
        std::fill(annotated.begin() + 6, annotated.begin() + 10, 0);
        test_support::write_file(dir / picture, annotated);
        const std::string edit = std::string("map45.") + command + ".edit1.bmp";
        const RunResult kept = pg2_slices(dir, command);
        EXPECT_EQ(kept.status, 0);
        EXPECT_EQ(kept.output, first.output + "Kept the edited " + picture + " as " + edit + ".\n");
        EXPECT_EQ(test_support::read_file(dir / edit), annotated);
        EXPECT_NE(test_support::read_file(dir / picture), annotated);
    }
}

// join, split and korvex with no painting between them: each replaces the other's files
// without a word and keeps nothing.
TEST(PaintRound, RoundWithoutPaintingKeepsNothing) {
    ScratchDir dir;
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, dir, {}).status, 0);
    ASSERT_EQ(korvex(dir).status, 0);
    const auto first = test_support::folder_contents(dir.path());
    for (const char* command : {"join", "split"}) {
        const RunResult result = pg2_slices(dir, command);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.output, "") << command;
    }
    const RunResult again = korvex(dir);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "");
    auto after = test_support::folder_contents(dir.path());
    EXPECT_EQ(after.erase("map45.bmp"), 1u);
    EXPECT_EQ(after, first);
    // A second join and split over the first's files, now korvex's slices again.
    for (const char* command : {"join", "split"})
        EXPECT_EQ(pg2_slices(dir, command).output, "");
    for (const std::string& name : test_support::list_dir(dir.path()))
        EXPECT_EQ(name.find(".edit"), std::string::npos) << name;
}

}  // namespace
