// The sample conversion end to end: korvex's map file and slices checked
// against the sample generator's own model of the map and of every tile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/bitmap_slices.h"
#include "korvex/tile_library.h"
#include "sample_art.h"
#include "support/test_support.h"
#include "terrain_bytes.h"

namespace {

using test_support::Bytes;

// Runs korvex once and shares its folder and result among all tests of the suite. The tests only
// read korvex's files, so they can run in any order; one that adds a file of its own must remove
// it again.
class SampleRun : public ::testing::Test {
  protected:
    // GoogleTest calls this once before the suite's first test. The run's result is only stored
    // here; SucceedsSilently judges it.
    static void SetUpTestSuite() {
        dir_ = new test_support::ScratchDir;
        test_support::write_file(*dir_ / "m45.txt", sample_art::make_sample_map());
        test_support::write_file(*dir_ / "pfpdata.idx", sample_art::make_tile_index());
        test_support::write_file(*dir_ / "til.pfp", sample_art::make_tile_library());
        result_ = test_support::run_program(KORVEX_PATH, {"m45.txt", "45"}, dir_->path());
    }
    static void TearDownTestSuite() { delete dir_; }

    // Held by pointer so that the folder is made and removed with the suite, not with the
    // program's static objects.
    static test_support::ScratchDir* dir_;
    static test_support::RunResult result_;
};

test_support::ScratchDir* SampleRun::dir_ = nullptr;
test_support::RunResult SampleRun::result_;

TEST_F(SampleRun, SucceedsSilently) {
    EXPECT_EQ(result_.status, 0);
    EXPECT_EQ(result_.output, "");
}

// Accounts for each byte of the file: 10 of header, 39 rows of 315 (45 cells of 7 bytes), 315
// zeros, 8 fixed bytes and 1943 zeros, together 14561.
TEST_F(SampleRun, MapFileCarriesEveryHex) {
    const Bytes map = test_support::read_file(*dir_ / "Map45.map");
    ASSERT_EQ(map.size(), 14561u);
    EXPECT_EQ(test_support::le16(map, 0), 45);
    EXPECT_EQ(test_support::le16(map, 2), 44);
    EXPECT_EQ(test_support::le16(map, 4), 39);
    EXPECT_EQ(test_support::le32(map, 6), 0u);
    for (int row = 0; row < 39; ++row) {
        // Rows are stored 45 cells wide although the map has 44 columns, so the last cell is
        // checked as well.
        for (int column = 0; column < 45; ++column) {
            Bytes expected = {1, 0, 0, 0, 0, 0, 0};  // column 44: an empty cell
            if (column < 44) {
                const auto cell = sample_art::sample_map_cell(column, row);
                // Only two bytes vary from hex to hex: the first, translated by terrain_byte, and
                // the third, copied from the sample cell.
                expected[0] = terrain_byte(cell[15]);
                expected[2] = cell[11];
            }
            // Column 2 of row 1 starts at 10 + 315 + 14 = 339; the last cell starts at 12288 and
            // ends at 12295, where the zeros begin.
            const auto at = map.begin() + 10 + 315 * row + 7 * column;
            // ASSERT stops at the first bad cell, as one shifted byte could otherwise report up to
            // 1755 failures.
            ASSERT_EQ(Bytes(at, at + 7), expected) << "column " << column << " row " << row;
        }
    }
    // As long as one more row, but all zero, unlike empty cells, which begin with 1.
    EXPECT_EQ(Bytes(map.begin() + 12295, map.begin() + 12610), Bytes(315, 0));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Bytes(map.begin() + 12610, map.begin() + 12618), (Bytes{1, 85, 1, 12, 4, 1, 0, 14}));
    EXPECT_EQ(Bytes(map.begin() + 12618, map.end()), Bytes(1943, 0));
}

std::string slice_name(int i, int j) {
    return "map45" + std::to_string(i) + std::to_string(j) + ".bmp";
}

// Picture readers of other makers, as a map maker's scripts use them. Debian's, by full path:
// /usr/local/bin may hold other programs of the same names, and the python3 first on PATH
// may lack Pillow. .ci/run installs both; elsewhere a missing one makes its test skip.
constexpr const char* kIdentify = "/usr/bin/identify";
constexpr const char* kPython = "/usr/bin/python3";

// One run of identify for the twelve slices, a line for each: with -regard-warnings, a warning
// about any one of them fails the run.
TEST_F(SampleRun, ImageMagickAcceptsEverySlice) {
    PG2_REQUIRE_CLIENT(std::filesystem::exists(kIdentify), "ImageMagick (/usr/bin/identify)");
    std::vector<std::string> args = {"-regard-warnings", "-format", "%f %m %w x %h\n"};
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            args.push_back(slice_name(i, j));
            expected += slice_name(i, j) + " BMP3 640 x 480\n";
        }
    }
    const auto run = test_support::run_program(kIdentify, args, dir_->path());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, expected);
}

// Pillow checks each file's structure (verify), then decodes it; the decoded pixels, top row
// first as red, green, blue, must be the slice's own pixels. One run of Python for the twelve
// slices: NAME.raw for each, and a line.
constexpr const char* kPillowDecode = R"(import sys
from PIL import Image
for name in sys.argv[1:]:
    with Image.open(name) as picture:
        picture.verify()
    with Image.open(name) as picture:
        print(name, picture.format, picture.mode, picture.size[0], picture.size[1])
        with open(name + ".raw", "wb") as out:
            out.write(picture.tobytes())
)";

TEST_F(SampleRun, PillowDecodesEverySliceToItsOwnPixels) {
    PG2_REQUIRE_CLIENT(test_support::pillow_present(kPython),
                       "Pillow (python3-pil for /usr/bin/python3)");
    std::vector<std::string> args = {"-c", kPillowDecode};
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            args.push_back(slice_name(i, j));
            expected += slice_name(i, j) + " BMP RGB 640 480\n";
        }
    }
    const auto run = test_support::run_program(kPython, args, dir_->path());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, expected);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const std::string name = slice_name(i, j);
            const Bytes file = test_support::read_file(*dir_ / name);
            const Bytes decoded = test_support::read_file(*dir_ / (name + ".raw"));
            std::filesystem::remove(*dir_ / (name + ".raw"));
            ASSERT_EQ(decoded.size(), 640u * 480u * 3u) << name;
            int mismatches = 0;
            for (std::size_t row = 0; row < 480; ++row) {
                const std::size_t file_row = 54 + 1920 * (479 - row);  // bottom row first
                for (std::size_t p = 0; p < 640; ++p) {
                    const std::size_t at = file_row + 3 * p, got = 1920 * row + 3 * p;
                    mismatches += decoded[got] != file[at + 2] ||
                                  decoded[got + 1] != file[at + 1] || decoded[got + 2] != file[at];
                }
            }
            EXPECT_EQ(mismatches, 0) << name;
        }
    }
}

// The canvas as the sample's tile model paints it: sets in order, then rows,
// then columns; odd columns half a hex lower.
std::unique_ptr<std::uint8_t[]> expected_canvas() {
    // make_unique zeroes the array, so places no tile paints keep palette index 0.
    auto canvas = std::make_unique<std::uint8_t[]>(2000 * 2000);
    // Sets must be the outermost loop: tiles overlap, and a later set covers an earlier one
    // wherever its hex lies.
    for (int set = 0; set < 16; ++set) {
        for (int row = 0; row < 39; ++row) {
            for (int column = 0; column < 44; ++column) {
                const auto cell = sample_art::sample_map_cell(column, row);
                if (cell[14] != set) continue;
                // Column 3 of row 2 starts at 125. The lowest pixel row is 50 * 38 + 25 + 49 =
                // 1974, so only the width needs clipping.
                const int y0 = 50 * row + (column % 2 == 1 ? 25 : 0);
                for (int r = 0; r < 50; ++r) {
                    // Tiles are 300 wide but start 45 apart, so they reach over their right-hand
                    // neighbours. Column 43 starts at 1935 and keeps 65 pixels.
                    for (int p = 0; p < 300 && 45 * column + p < 2000; ++p) {
                        // A negative value is transparent and leaves what was painted before.
                        const int value = sample_art::sample_tile_pixel(set, cell[12], r, p);
                        if (value >= 0)
                            canvas[korvex::canvas_place(45 * column + p, y0 + r)] =
                                static_cast<std::uint8_t>(value);
                    }
                }
            }
        }
    }
    return canvas;
}

// Compares each slice with the independently painted canvas. Both sides go through canvas_place,
// so the test does not depend on how the canvas is laid out in memory.
TEST_F(SampleRun, SlicesShowThePaintedMap) {
    const auto canvas = expected_canvas();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const std::string name = "map45" + std::to_string(i) + std::to_string(j) + ".bmp";
            const Bytes file = test_support::read_file(*dir_ / name);
            // 54 + 640 * 480 * 3 = 921654; a shorter file would make the pixel loop read past its
            // end.
            ASSERT_EQ(file.size(), 921654u) << name;
            EXPECT_EQ(test_support::le32(file, 2), 921654u) << name;  // the file's length
            EXPECT_EQ(test_support::le32(file, 10), 54u);
            EXPECT_EQ(test_support::le32(file, 18), 640u);
            EXPECT_EQ(test_support::le32(file, 22), 480u);
            int mismatches = 0;
            for (int k = 0; k < 480; ++k) {
                // Slice row j covers canvas rows 480 * j + 23 to 480 * j + 502: 23 to 502 for j =
                // 0, 1463 to 1942 for j = 3.
                const int y = 480 * j + 502 - k;  // bottom row first
                for (int p = 0; p < 640; ++p) {
                    // Slices adjoin without overlap, starting at canvas column 45; for i = 2 they
                    // span 1325 to 1964, still inside the 2000.
                    const std::uint8_t* rgb =
                        korvex::source_palette[canvas[korvex::canvas_place(640 * i + 45 + p, y)]];
                    const std::size_t at = 54 + 1920 * k + 3 * p;
                    // The palette holds red, green, blue and the file the reverse. Counting gives
                    // one failure per slice instead of up to 307200.
                    mismatches +=
                        file[at] != rgb[2] || file[at + 1] != rgb[1] || file[at + 2] != rgb[0];
                }
            }
            EXPECT_EQ(mismatches, 0) << name;
        }
    }
}

}  // namespace
