// The palette files for paint programs, as the build writes them and make_sample puts them
// into the sample folder. Each is read back by a small parser of its own, the swatch
// picture also by ImageMagick and Pillow; every colour must be that of talben's palette
// table, and talben must give each of the 201 colours its own index back.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/format/palette.h"
#include "common/format/palette_matcher.h"
#include "talben_fixtures.h"

namespace {

namespace fs = std::filesystem;
using pg2::kPaletteSize;
using pg2::kPg2MapPalette;
using pg2::PaletteColour;
using talben_test::Bytes;
using talben_test::IndexPicture;

const fs::path kPaletteDir = PALETTE_DIR;
constexpr const char* kFileNames[] = {"pg2-map.gpl", "pg2-map.pal", "pg2-map.act",
                                      "pg2-map-swatches.bmp"};

// The swatch picture: 16 x 16 cells of 24 x 24 pixels, entry i in column i % 16, row i / 16.
constexpr int kCell = 24;
constexpr int kSide = 16 * kCell;
int entry_at(int x, int y) {
    return y / kCell * 16 + x / kCell;
}

Bytes palette_file(const char* name) {
    return test_support::read_file(kPaletteDir / name);
}

std::vector<std::string> lines_of(const Bytes& file, const std::string& end) {
    const std::string text(file.begin(), file.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

bool same(const PaletteColour& a, int red, int green, int blue) {
    return a.red == red && a.green == green && a.blue == blue;
}

// The lowest index of `colour` in talben's table: the one talben's nearest match gives.
int lowest_index_of(const PaletteColour& colour) {
    for (int i = 0;; ++i)
        if (same(kPg2MapPalette[i], colour.red, colour.green, colour.blue)) return i;
}

TEST(PaletteFiles, TheSampleFolderGetsTheBuildsFiles) {
    test_support::ScratchDir dir;
    const auto run = test_support::run_program(MAKE_SAMPLE_EXE, {}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : kFileNames) {
        EXPECT_FALSE(palette_file(name).empty()) << name;
        EXPECT_EQ(test_support::read_file(dir / name), palette_file(name)) << name;
    }
}

// GIMP's form: a header, then "R G B<tab>NAME" with each number right-aligned in three
// places; black once, every other colour once, in index order, named by its index.
TEST(PaletteFiles, GimpPaletteHoldsEachDistinctColourOnceNamedByItsIndex) {
    const std::vector<std::string> lines = lines_of(palette_file("pg2-map.gpl"), "\n");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"GIMP Palette", "Name: PG2 map", "Columns: 16", "#"}));
    const std::regex entry(R"(([ \d]{2}\d) ([ \d]{2}\d) ([ \d]{2}\d)\t(\d+))");
    std::vector<std::uint8_t> names;
    for (std::size_t i = 4; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, entry)) << "line " << i + 1 << ": " << lines[i];
        const int index = std::stoi(m[4]);
        ASSERT_LT(index, kPaletteSize) << lines[i];
        EXPECT_TRUE(same(kPg2MapPalette[index], std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])))
            << "entry " << index << ": " << lines[i];
        names.push_back(static_cast<std::uint8_t>(index));
    }
    EXPECT_EQ(names.size(), 201u);
    EXPECT_EQ(names, talben_test::exact_indices());
}

// JASC's form: "JASC-PAL", "0100", "256", then "R G B" per entry; CR LF line ends.
TEST(PaletteFiles, JascPaletteHoldsEveryEntryInIndexOrder) {
    const std::vector<std::string> lines = lines_of(palette_file("pg2-map.pal"), "\r\n");
    ASSERT_EQ(lines.size(), 3u + kPaletteSize);
    EXPECT_EQ(lines[0], "JASC-PAL");
    EXPECT_EQ(lines[1], "0100");
    EXPECT_EQ(lines[2], "256");
    const std::regex entry(R"((\d{1,3}) (\d{1,3}) (\d{1,3}))");
    for (int i = 0; i < kPaletteSize; ++i) {
        const std::string& line = lines[3 + static_cast<std::size_t>(i)];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << "entry " << i << ": " << line;
        EXPECT_TRUE(same(kPg2MapPalette[i], std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])))
            << "entry " << i << ": " << line;
    }
}

TEST(PaletteFiles, AdobeColourTableHoldsEveryEntryInIndexOrder) {
    const Bytes table = palette_file("pg2-map.act");
    ASSERT_EQ(table.size(), 3u * kPaletteSize);
    for (std::size_t i = 0; i < kPaletteSize; ++i)
        EXPECT_TRUE(same(kPg2MapPalette[i], table[3 * i], table[3 * i + 1], table[3 * i + 2]))
            << "entry " << i;
}

// Our own reading of the BMP: an uncompressed 8-bit picture, bottom row first, whose colour
// table is the palette and whose pixels are the cells' indices.
TEST(PaletteFiles, SwatchPictureIsThePaletteInCells) {
    const Bytes file = palette_file("pg2-map-swatches.bmp");
    const std::size_t table_at = 14 + 40, pixels_at = table_at + 4 * kPaletteSize;
    ASSERT_EQ(file.size(), pixels_at + kSide * kSide);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(test_support::le32(file, 2), file.size());
    EXPECT_EQ(test_support::le32(file, 10), pixels_at);
    EXPECT_EQ(test_support::le32(file, 14), 40u);
    EXPECT_EQ(test_support::le32(file, 18), static_cast<std::uint32_t>(kSide));
    EXPECT_EQ(test_support::le32(file, 22), static_cast<std::uint32_t>(kSide));
    EXPECT_EQ(test_support::le16(file, 26), 1);
    EXPECT_EQ(test_support::le16(file, 28), 8);
    EXPECT_EQ(test_support::le32(file, 30), 0u);  // no compression
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        const std::size_t at = table_at + 4 * i;  // blue, green, red, 0
        EXPECT_TRUE(same(kPg2MapPalette[i], file[at + 2], file[at + 1], file[at]) &&
                    file[at + 3] == 0)
            << "colour table entry " << i;
    }
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            wrong += file[pixels_at + static_cast<std::size_t>((kSide - 1 - y) * kSide + x)] !=
                     entry_at(x, y);
    EXPECT_EQ(wrong, 0) << "pixels not the index of their cell";
}

// Picture readers of other makers, by full path (tests/korvex/sample_run_test.cpp says why).
constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPython = "/usr/bin/python3";

// ImageMagick decodes the picture to red, green, blue, top row first: every pixel must be the
// colour of its cell's entry.
TEST(PaletteFiles, ImageMagickSeesEachCellInItsEntrysColour) {
    PG2_REQUIRE_CLIENT(fs::exists(kConvert), "ImageMagick (/usr/bin/convert)");
    test_support::ScratchDir dir;
    const auto run = test_support::run_program(
        kConvert, {(kPaletteDir / "pg2-map-swatches.bmp").string(), "-depth", "8", "rgb:pixels"},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const Bytes rgb = test_support::read_file(dir / "pixels");
    ASSERT_EQ(rgb.size(), 3u * kSide * kSide);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::size_t at = 3 * static_cast<std::size_t>(y * kSide + x);
            wrong += !same(kPg2MapPalette[entry_at(x, y)], rgb[at], rgb[at + 1], rgb[at + 2]);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels not in their cell's colour";
}

// Pillow opens it as a palette picture: its palette is talben's table, its pixels the cells'
// indices.
constexpr const char* kPillowPalette = R"(import sys
from PIL import Image
with Image.open(sys.argv[1]) as picture:
    print(picture.format, picture.mode, picture.size[0], picture.size[1])
    with open("palette", "wb") as out:
        out.write(bytes(picture.getpalette()[:768]))
    with open("indices", "wb") as out:
        out.write(picture.tobytes())
)";

TEST(PaletteFiles, PillowSeesThePaletteAndTheIndices) {
    PG2_REQUIRE_CLIENT(test_support::pillow_present(kPython),
                       "Pillow (python3-pil for /usr/bin/python3)");
    test_support::ScratchDir dir;
    const auto run = test_support::run_program(
        kPython, {"-c", kPillowPalette, (kPaletteDir / "pg2-map-swatches.bmp").string()},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, "BMP P 384 384\n");
    EXPECT_EQ(test_support::read_file(dir / "palette"), palette_file("pg2-map.act"));
    const Bytes indices = test_support::read_file(dir / "indices");
    ASSERT_EQ(indices.size(), static_cast<std::size_t>(kSide * kSide));
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            wrong += indices[static_cast<std::size_t>(y * kSide + x)] != entry_at(x, y);
    EXPECT_EQ(wrong, 0) << "pixels not the index of their cell";
}

// A slice painted only in palette colours converts with no change: talben gives every cell of
// the swatch picture its entry's own index, black (and the 55 entries that repeat it) 0;
// from the 8-bit picture as written and from the same colours in a 24-bit picture.
TEST(PaletteFiles, TalbenGivesEachColourItsOwnIndex) {
    IndexPicture expected{kSide, kSide, {}};
    talben_test::ColourPicture colours{kSide, kSide, {}};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const PaletteColour c = kPg2MapPalette[entry_at(x, y)];
            expected.cells.push_back(static_cast<std::uint8_t>(lowest_index_of(c)));
            colours.cells.push_back(c);
        }
    }
    const struct {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"the swatch picture, 8 bits", palette_file("pg2-map-swatches.bmp")},
        {"its colours in 24 bits", talben_test::bmp_file(colours)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        test_support::write_file(dir / "swatches.bmp", c.bmp);
        const auto run = test_support::run_program(TALBEN_EXE, {"swatches"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        const auto shape = talben_test::decode_shape(test_support::read_file(dir / "swatches.shp"));
        ASSERT_EQ(shape.error, "");
        EXPECT_EQ(shape.picture.width, kSide);
        EXPECT_EQ(shape.picture.cells, expected.cells);
    }
    for (const std::uint8_t i : talben_test::exact_indices()) {
        const PaletteColour c = kPg2MapPalette[i];
        EXPECT_EQ(pg2::nearest_palette_index(c.red, c.green, c.blue), i);
    }
}

}  // namespace
