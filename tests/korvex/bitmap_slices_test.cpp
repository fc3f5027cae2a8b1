// Bitmap slicer: slice geometry, BMP layout, colours and failed output.
#include "korvex/bitmap_slices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common/io/marked_bmp.h"
#include "common/io/output_file.h"
#include "korvex/driver.h"
#include "korvex/tile_library.h"
#include "support/test_support.h"

namespace {

using korvex::hex_canvas;
using test_support::Bytes;

constexpr std::size_t kSliceFileSize = 921654;

// The 54 header bytes of every slice, bytes 6 to 9 (the check value) aside; the file size
// field holds 921654 = 0x000E1036.
const Bytes kSliceHeader = {'B', 'M', 0x36, 0x10, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                            128, 2,   0,    0,    224,  1, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                            0,   0,   0,    0,    0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};

// Whether `file` begins with kSliceHeader and carries korvex's check value of all of its
// pixel data.
bool has_slice_header_and_mark(const Bytes& file) {
    Bytes header(file.begin(), file.begin() + 54);
    const std::uint32_t stored = test_support::le32(header, 6);
    std::fill(header.begin() + 6, header.begin() + 10, 0);
    return header == kSliceHeader && stored == pg2::check_value(file.data() + 54, file.size() - 54,
                                                                pg2::BmpMark::kKorvexSlice);
}

// Paints the whole canvas with literal runs, so that nearly every place holds
// a value of its own position.
void paint_varied_canvas() {
    korvex::reset_hex_canvas();
    for (int column = 0; column < 44; ++column) {
        for (int row = 0; row < 39; ++row) {
            Bytes tile(24, 0);
            for (int r = 0; r < 50; ++r) {
                tile.push_back(2 * 60 + 1);
                for (int c = 0; c < 60; ++c)
                    tile.push_back(static_cast<std::uint8_t>(column * 31 + row * 17 + r * 3 + c));
                tile.push_back(0);
            }
            korvex::decode_tile(column, row, tile);
        }
    }
}

int canvas(int x, int y) {
    return hex_canvas[korvex::canvas_place(x, y)];
}

class BitmapSlices : public ::testing::Test {
  protected:
    test_support::ScratchDir dir_;
    test_support::ScopedCwd cwd_{dir_.path()};
};

TEST_F(BitmapSlices, TwelveSlicesShowTheCanvasSquare) {
    paint_varied_canvas();
    ASSERT_TRUE(korvex::take_map_number("45"));
    ASSERT_EQ(korvex::write_bitmap_slices(), pg2::kOutputWritten);
    ASSERT_EQ(pg2::commit_output_files(), pg2::kOutputWritten);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const std::string name = "map45" + std::to_string(i) + std::to_string(j) + ".bmp";
            const Bytes file = test_support::read_file(dir_ / name);
            ASSERT_EQ(file.size(), kSliceFileSize) << name;
            EXPECT_TRUE(has_slice_header_and_mark(file)) << name;
            // File row k is canvas row y = 480 j + 502 - k; pixels from x = 640 i + 45.
            int mismatches = 0;
            for (int k = 0; k < 480; ++k) {
                for (int p = 0; p < 640; ++p) {
                    const std::uint8_t* colour =
                        korvex::source_palette[canvas(640 * i + 45 + p, 480 * j + 502 - k)];
                    const std::size_t at = 54 + 1920 * k + 3 * p;
                    mismatches += file[at] != colour[2] || file[at + 1] != colour[1] ||
                                  file[at + 2] != colour[0];
                }
            }
            EXPECT_EQ(mismatches, 0) << name;
        }
    }
    EXPECT_EQ(test_support::list_dir(dir_.path()).size(), 12u);
}

TEST_F(BitmapSlices, FirstAndLastPixelsComeFromTheSliceCorners) {
    paint_varied_canvas();
    ASSERT_TRUE(korvex::take_map_number("45"));
    ASSERT_EQ(korvex::write_bitmap_slices(), pg2::kOutputWritten);
    ASSERT_EQ(pg2::commit_output_files(), pg2::kOutputWritten);
    struct Case {
        const char* name;
        int first_x, first_y, last_x, last_y;
    } cases[] = {
        {"map4500.bmp", 45, 502, 684, 23},
        {"map4523.bmp", 1325, 1942, 1964, 1463},
        {"map4511.bmp", 685, 982, 1324, 503},
    };
    for (const auto& c : cases) {
        const Bytes file = test_support::read_file(dir_ / c.name);
        const std::uint8_t* first = korvex::source_palette[canvas(c.first_x, c.first_y)];
        const std::uint8_t* last = korvex::source_palette[canvas(c.last_x, c.last_y)];
        EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57),
                  (Bytes{first[2], first[1], first[0]}))
            << c.name;
        EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{last[2], last[1], last[0]})) << c.name;
    }
}

TEST_F(BitmapSlices, PixelsAreWrittenBlueGreenRedWithRowPadding) {
    korvex::reset_hex_canvas();
    // Canvas row y = 1, x = 0 to 4: values 0 (never painted), 16, 254, 255, 1.
    korvex::decode_tile(0, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,   0,   0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 9, 16, 254, 255, 1, 0});
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(korvex::write_bmp_slice(0, 0, 5, 1, out), 0);
    const long size = std::ftell(out);
    std::rewind(out);
    Bytes file(static_cast<std::size_t>(size));
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
    ASSERT_EQ(file.size(), 54u + 16u);
    EXPECT_EQ(test_support::le32(file, 2), 54u + 16u);
    EXPECT_EQ(test_support::le32(file, 18), 5u);
    EXPECT_EQ(test_support::le32(file, 22), 1u);
    const Bytes pixels(file.begin() + 54, file.end());
    EXPECT_EQ(pixels,
              (Bytes{8, 8, 8, 124, 240, 188, 232, 0, 212, 228, 232, 228, 240, 240, 240, 0}));
    EXPECT_EQ(test_support::le32(file, 6),
              pg2::check_value(pixels.data(), pixels.size(), pg2::BmpMark::kKorvexSlice));
}

TEST_F(BitmapSlices, AreasOffTheCanvasAreRefused) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int areas[][4] = {{1400, 0, 640, 480}, {0, 1600, 640, 480}, {-1, 0, 5, 5}, {0, -2, 5, 5},
                            {0, 0, 0, 5},        {0, 0, 641, 480}};  // the last: past a slice
    for (const auto& a : areas)
        EXPECT_EQ(korvex::write_bmp_slice(a[0], a[1], a[2], a[3], out), 1);
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(out);
}

TEST_F(BitmapSlices, NamesFollowTheMapNumber) {
    korvex::reset_hex_canvas();
    ASSERT_TRUE(korvex::take_map_number("32"));
    ASSERT_EQ(korvex::write_bitmap_slices(), pg2::kOutputWritten);
    ASSERT_EQ(pg2::commit_output_files(), pg2::kOutputWritten);
    const std::vector<std::string> expected = {
        "map3200.bmp", "map3201.bmp", "map3202.bmp", "map3203.bmp", "map3210.bmp", "map3211.bmp",
        "map3212.bmp", "map3213.bmp", "map3220.bmp", "map3221.bmp", "map3222.bmp", "map3223.bmp"};
    EXPECT_EQ(test_support::list_dir(dir_.path()), expected);
}

// A folder at one slice's name fails the whole set before any slice is renamed: no slice
// takes its name and nothing is left. Until the commit the slices have no names.
TEST_F(BitmapSlices, FolderAtOneNameFailsTheWholeSet) {
    korvex::reset_hex_canvas();
    ASSERT_TRUE(korvex::take_map_number("45"));
    std::filesystem::create_directory(dir_ / "map4512.bmp");
    EXPECT_EQ(korvex::write_bitmap_slices(), pg2::kOutputWritten);
    EXPECT_EQ(test_support::list_dir(dir_.path()), std::vector<std::string>{"map4512.bmp"});
    EXPECT_EQ(pg2::commit_output_files(), pg2::kOutputFailed);
    EXPECT_STREQ(pg2::failed_output_name(), "map4512.bmp");
    EXPECT_EQ(test_support::list_dir(dir_.path()), std::vector<std::string>{"map4512.bmp"});
}

// The pixels of a row, 64 at a time where the processor can, are those of the plain path:
// every canvas value, at every place of a 64-pixel block, and rows of every width mod 64.
TEST(SlicePixels, WideRowsAreThoseOfThePlainPath) {
    if (!korvex::slice_pixels_wide())
        GTEST_SKIP() << "this processor has no AVX-512 VBMI: write_bmp_slice takes the plain path";
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(0, 255);
    for (const int width : {1, 63, 64, 65, 127, 128, 640, 641, 1999, 2000}) {
        SCOPED_TRACE("width " + std::to_string(width));
        for (int round = 0; round < 8; ++round) {
            Bytes values(static_cast<std::size_t>(width));
            for (int x = 0; x < width; ++x)
                values[static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(round == 0 ? (x * 7 + 3) % 256 : value(random));
            const std::size_t size = 3 * static_cast<std::size_t>(width);
            Bytes wide(size + 1), plain(size + 1);
            korvex::put_slice_pixels(values.data(), width, wide.data());
            korvex::put_slice_pixels_one_by_one(values.data(), width, plain.data());
            wide.pop_back();
            plain.pop_back();
            ASSERT_EQ(wide, plain) << "round " << round;
        }
    }
}

}  // namespace
