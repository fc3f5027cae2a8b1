// Reading 24-bit BMP files into the index canvas.
#include "talben/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using talben::read_bmp;
using test_support::ScratchDir;
using test_support::write_file;

class BmpReader : public ::testing::Test {
  protected:
    void SetUp() override { talben::reset_bmp_reader(); }
    void TearDown() override { talben::reset_bmp_reader(); }

    int read_bytes(const Bytes& bytes) {
        write_file(dir_ / "in.bmp", bytes);
        return read_bmp((dir_ / "in.bmp").string().c_str());
    }
    void expect_start_values() const {
        EXPECT_EQ(talben::bmp_pixel_data_offset, 54);
        EXPECT_EQ(talben::bmp_width, 0);
        EXPECT_EQ(talben::bmp_height, 0);
        EXPECT_TRUE(canvas_zero_outside(0, 0));
    }

    ScratchDir dir_;
};

struct LayoutCase {
    const char* name;
    int width, height;
    BmpLayout layout;
};

// The picture must come back whatever the row padding and wherever the pixel data starts;
// the filler bytes are not black, so reading any of them as a pixel changes an index.
TEST_F(BmpReader, ReadsPixelRowsWithStrideAndOffset) {
    const LayoutCase cases[] = {
        {"width 1: stride 4, 1 padding byte", 1, 3, {}},
        {"width 2: stride 8, 2 padding bytes", 2, 3, {}},
        {"width 3: stride 12, 3 padding bytes", 3, 3, {}},
        {"width 5: stride 16, 1 padding byte", 5, 4, {}},
        {"width 640: stride 1920, no padding", 640, 3, {}},
        {"full slice size", 640, 480, {}},
        {"pixel data at offset 60, bytes 54-59 unread", 4, 2, {60, 60, 40, 0xEE}},
        {"information header size is ignored", 3, 2, {54, 54, -12345, 0xEE}},
        {"negative offset reads on from byte 26", 3, 2, {-1, 26, 40, 0xEE}},
    };
    unsigned seed = 1;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        talben::reset_bmp_reader();
        const IndexPicture picture =
            random_runs_picture(c.width, c.height, exact_indices(), seed++);
        ASSERT_EQ(read_bytes(bmp_file(colours_of(picture), c.layout)), talben::kBmpRead);
        EXPECT_EQ(talben::bmp_width, c.width);
        EXPECT_EQ(talben::bmp_height, c.height);
        EXPECT_EQ(talben::bmp_pixel_data_offset, c.layout.pixel_data_offset_field);
        EXPECT_EQ(canvas_area(c.width, c.height).cells, picture.cells);
        EXPECT_TRUE(canvas_zero_outside(c.width, c.height));
    }
}

TEST_F(BmpReader, KeepsBlueGreenRedOrderAndBottomRowFirst) {
    // Top row red-ish, bottom row white; a reader that swaps red and blue or reads rows top
    // first stores other indices.
    ColourPicture picture{2, 2, {{212, 48, 4}, {140, 32, 0}, {252, 252, 252}, {240, 240, 244}}};
    ASSERT_EQ(read_bytes(bmp_file(picture)), talben::kBmpRead);
    EXPECT_EQ(canvas_area(2, 2).cells, (std::vector<std::uint8_t>{126, 134, 232, 233}));
}

// A file cut inside its pixel data: the last pixel read has blue and green but no red.
// That red byte counts as -1, so the pixel (-1, 0, 0) is black; taken as 255 it would be
// pure red, index 126. Every later pixel, and every row above, is black too.
TEST_F(BmpReader, FileCutInsidePixelDataStoresBlackBeyondItsEnd) {
    constexpr int kWidth = 5, kHeight = 4, kStride = 16;
    IndexPicture indices = random_runs_picture(kWidth, kHeight, exact_indices(), 7);
    ColourPicture picture = colours_of(indices);
    picture.cells[1 * kWidth + 1] = {200, 0, 0};  // (1, 1): third row in the file
    Bytes file = bmp_file(picture);
    file.resize(54 + 2 * kStride + 3 + 2);

    ASSERT_EQ(read_bytes(file), talben::kBmpRead);
    IndexPicture expected = indices;
    for (int y = 0; y <= 1; ++y) {
        for (int x = (y == 1 ? 1 : 0); x < kWidth; ++x)
            expected.cells[y * kWidth + x] = 0;
    }
    EXPECT_EQ(canvas_area(kWidth, kHeight).cells, expected.cells);
}

struct HeaderCutCase {
    const char* name;
    std::size_t file_size;
    std::int32_t offset, width, height;
};

// A header value the file holds only in part keeps its start value (54, 0, 0).
TEST_F(BmpReader, FileEndingInsideHeaderValuesKeepsStartValues) {
    Bytes full = bmp_header_only(3, 2);
    full[10] = 60;
    const HeaderCutCase cases[] = {
        {"empty file", 0, 54, 0, 0},           {"ends before the offset", 8, 54, 0, 0},
        {"offset only in part", 12, 54, 0, 0}, {"width only in part", 20, 60, 0, 0},
        {"height only in part", 24, 60, 3, 0}, {"all four values, no pixel data", 26, 60, 3, 2},
    };
    for (const HeaderCutCase& c : cases) {
        SCOPED_TRACE(c.name);
        talben::reset_bmp_reader();
        ASSERT_EQ(read_bytes(Bytes(full.begin(), full.begin() + static_cast<long>(c.file_size))),
                  talben::kBmpRead);
        EXPECT_EQ(talben::bmp_pixel_data_offset, c.offset);
        EXPECT_EQ(talben::bmp_width, c.width);
        EXPECT_EQ(talben::bmp_height, c.height);
        EXPECT_TRUE(canvas_zero_outside(0, 0));
    }
}

// Rows much like the row below them, in runs, over several bands of rows read at once:
// the shortcuts a reader takes for repeated pixels must give the same indices as matching
// every pixel, also where a row is cut short by the end of the file, and in rows as wide as
// the canvas, whose last pixels the reader looks at many bytes at a time.
TEST_F(BmpReader, RepeatedRowsAndRunsReadLikeAnyOther) {
    constexpr int kHeight = 100;
    for (const int width : {45, 640}) {
        SCOPED_TRACE("width " + std::to_string(width));
        IndexPicture picture = random_runs_picture(width, kHeight, exact_indices(), 11);
        // Bottom-up, each row repeats the row below except for a few cells.
        for (int y = kHeight - 2; y >= 0; --y) {
            for (int x = 0; x < width; ++x) {
                const bool changed = (x * 7 + y * 13) % 17 == 0;
                if (!changed) picture.cells[y * width + x] = picture.cells[(y + 1) * width + x];
            }
        }
        // The first rows of the second and third band (file rows 32 and 64) are black over a
        // row below that is not: comparing them with anything but their real row below shows.
        for (const int file_row : {32, 64}) {
            for (int x = 0; x < width; ++x) {
                picture.cells[(kHeight - 1 - file_row) * width + x] = 0;
                picture.cells[(kHeight - file_row) * width + x] = 1;
            }
        }
        const Bytes whole = bmp_file(colours_of(picture));
        const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
        struct Case {
            const char* name;
            std::size_t size;
        } cases[] = {
            {"whole file", whole.size()},
            {"cut inside the 40th row of the file", 54 + 39 * stride + 50},
            {"cut inside the first row of the second band", 54 + 32 * stride + 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            talben::reset_bmp_reader();
            ASSERT_EQ(read_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.size))),
                      talben::kBmpRead);
            IndexPicture expected = picture;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::size_t at =
                        54 + static_cast<std::size_t>(kHeight - 1 - y) * stride + 3 * x;
                    auto byte = [&](std::size_t i) { return i < c.size ? whole[i] : -1; };
                    expected.cells[y * width + x] = static_cast<std::uint8_t>(
                        talben::scan_palette_index(byte(at + 2), byte(at + 1), byte(at)));
                }
            }
            EXPECT_EQ(canvas_area(width, kHeight).cells, expected.cells);
        }
    }
}

// A top-down BMP (negative height) reads no row even though its pixel data is there.
TEST_F(BmpReader, NegativeHeightReadsNoRow) {
    IndexPicture white{640, 1, std::vector<std::uint8_t>(640, 232)};
    Bytes file = bmp_file(colours_of(white));
    const Bytes top_down = bmp_header_only(640, -480);
    std::copy(top_down.begin(), top_down.end(), file.begin());
    ASSERT_EQ(read_bytes(file), talben::kBmpRead);
    EXPECT_EQ(talben::bmp_width, 640);
    EXPECT_EQ(talben::bmp_height, -480);
    EXPECT_TRUE(canvas_zero_outside(0, 0));
}

struct SizeCase {
    const char* name;
    std::int32_t width, height;
    int result;
};

TEST_F(BmpReader, RefusesSizesTheCanvasCannotHold) {
    const SizeCase cases[] = {
        {"one column too wide", 641, 1, talben::kBmpSizeRefused},
        {"one row too tall", 1, 481, talben::kBmpSizeRefused},
        {"too wide without rows", 641, 0, talben::kBmpSizeRefused},
        {"too wide, top-down", 641, -5, talben::kBmpSizeRefused},
        {"width 0 with rows", 0, 1, talben::kBmpSizeRefused},
        {"negative width with rows", -3, 2, talben::kBmpSizeRefused},
        {"most negative width with rows", INT_MIN, 1, talben::kBmpSizeRefused},
        {"largest supported", 640, 480, talben::kBmpRead},
        {"no width and no rows", 0, 0, talben::kBmpRead},
        {"negative width without rows", -5, 0, talben::kBmpRead},
        {"most negative height", 5, INT_MIN, talben::kBmpRead},
        {"smallest picture", 1, 1, talben::kBmpRead},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        talben::reset_bmp_reader();
        Bytes file = bmp_header_only(c.width, c.height);
        file.resize(54 + 1920, 0xEE);  // pixel data a reader must not reach when refusing
        ASSERT_EQ(read_bytes(file), c.result);
        if (c.result == talben::kBmpSizeRefused) {
            expect_start_values();
        } else {
            EXPECT_EQ(talben::bmp_width, c.width);
            EXPECT_EQ(talben::bmp_height, c.height);
        }
    }
}

TEST_F(BmpReader, MissingFileAndDirectoryCannotBeOpened) {
    std::filesystem::create_directory(dir_ / "folder.bmp");
    for (const char* name : {"missing.bmp", "folder.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_bmp((dir_ / name).string().c_str()), talben::kBmpNotOpened);
        expect_start_values();
    }
}

}  // namespace
