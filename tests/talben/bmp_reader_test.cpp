// Reading BMP files into the shape: every format, the refusals and files cut short. What the
// reader made is looked at as the shape file it would write, decoded.
#include "talben/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <random>

#include "common/io/bmp_decoder.h"
#include "reference/palette_scan.h"
#include "support/bmp_writer.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using bmp_writer::bmp_in_format;
using bmp_writer::BmpFormat;
using bmp_writer::kAlphaBitFields;
using bmp_writer::kBitFields;
using bmp_writer::kNoCompression;
using bmp_writer::kRle4;
using bmp_writer::kRle8;
using bmp_writer::pixel_data_start;
using bmp_writer::stored_colour;
using talben::read_bmp;
using test_support::ScratchDir;
using test_support::write_file;

class BmpReader : public ::testing::Test {
  protected:
    // Each case reads into a shape of its own.
    void fresh_shape() { shape_ = empty_shape(); }
    // The result; what read_bmp printed is checked where it matters.
    int read_bytes(const Bytes& bytes) { return read_printed(bytes).first; }
    // The result and what read_bmp printed.
    std::pair<int, std::string> read_printed(const Bytes& bytes) {
        write_file(dir_ / "in.bmp", bytes);
        ::testing::internal::CaptureStdout();
        const int result = read_bmp("in.bmp", *shape_);
        return {result, ::testing::internal::GetCapturedStdout()};
    }
    // A refused picture leaves the shape as it was: a picture of 0 x 0, no rows.
    void expect_shape_untouched() const {
        EXPECT_EQ(shape_->width, 0);
        EXPECT_EQ(shape_->rows, 0);
        EXPECT_EQ(shape_->rows_added, 0);
        EXPECT_TRUE(of_size(0, 0));
    }
    // The size of the shape that the reader began, and the decoder's pixel data offset.
    void expect_read_size(int width, int rows, std::int32_t pixel_data_offset) const {
        EXPECT_EQ(shape_->width, width);
        EXPECT_EQ(shape_->rows, rows);
        EXPECT_EQ(pg2::bmp_picture.pixel_data_offset, pixel_data_offset);
    }
    IndexPicture cells(int width, int height) const { return shape_cells(*shape_, width, height); }
    bool of_size(int width, int height) const { return shape_is_of_size(*shape_, width, height); }

    std::unique_ptr<talben::Shape> shape_ = empty_shape();
    ScratchDir dir_;
    test_support::ScopedCwd in_folder_{dir_.path()};
};

Bytes with_le16(Bytes bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return bytes;
}

// ---- 24 bits, as korvex writes them -----------------------------------------------------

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
        {"a 124-byte header's size with its fields missing: unread too",
         3,
         2,
         {138, 138, 124, 0xEE}},
    };
    unsigned seed = 1;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_shape();
        const IndexPicture picture =
            random_runs_picture(c.width, c.height, exact_indices(), seed++);
        ASSERT_EQ(read_bytes(bmp_file(colours_of(picture), c.layout)), talben::kBmpRead);
        expect_read_size(c.width, c.height, c.layout.pixel_data_offset_field);
        EXPECT_EQ(cells(c.width, c.height).cells, picture.cells);
        EXPECT_TRUE(of_size(c.width, c.height));
    }
}

TEST_F(BmpReader, KeepsBlueGreenRedOrderAndBottomRowFirst) {
    // Top row red-ish, bottom row white; a reader that swaps red and blue or reads rows top
    // first stores other indices.
    ColourPicture picture{2, 2, {{212, 48, 4}, {140, 32, 0}, {252, 252, 252}, {240, 240, 244}}};
    ASSERT_EQ(read_bytes(bmp_file(picture)), talben::kBmpRead);
    EXPECT_EQ(cells(2, 2).cells, (std::vector<std::uint8_t>{126, 134, 232, 233}));
}

// A file cut inside its pixel data: the last pixel read has blue and green but no red.
// That red byte reads as 0, so the pixel (0, 0, 0) is black; taken as 255 it would be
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
    EXPECT_EQ(cells(kWidth, kHeight).cells, expected.cells);
}

// Rows much like the row below them, in runs: the shortcuts a reader takes for repeated
// pixels must give the same indices as matching every pixel, also where a row is cut short
// by the end of the file (the scan counts its missing bytes as -1, the reader reads them as
// 0, which must find the same entries), and in rows as wide as the canvas.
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
        const Bytes whole = bmp_file(colours_of(picture));
        const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
        struct Case {
            const char* name;
            std::size_t size;
        } cases[] = {
            {"whole file", whole.size()},
            {"cut inside the 40th row of the file", 54 + 39 * stride + 50},
            {"cut inside a pixel of the 33rd row", 54 + 32 * stride + 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fresh_shape();
            ASSERT_EQ(read_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.size))),
                      talben::kBmpRead);
            IndexPicture expected = picture;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::size_t at =
                        54 + static_cast<std::size_t>(kHeight - 1 - y) * stride + 3 * x;
                    auto byte = [&](std::size_t i) { return i < c.size ? whole[i] : -1; };
                    expected.cells[y * width + x] = static_cast<std::uint8_t>(
                        reference::scan_palette_index(byte(at + 2), byte(at + 1), byte(at)));
                }
            }
            EXPECT_EQ(cells(width, kHeight).cells, expected.cells);
        }
    }
}

// ---- Every format -----------------------------------------------------------------------

const BmpFormat kFormats[] = {
    {"1 bit, OS/2 header", 1, kNoCompression, 12},
    {"1 bit, 40-byte header", 1},
    {"4 bits, OS/2 header", 4, kNoCompression, 12},
    {"4 bits, 40-byte header", 4},
    {"4 bits, top row first", 4, kNoCompression, 40, true},
    {"4 bits, RLE4", 4, kRle4},
    {"4 bits, RLE4, 124-byte header", 4, kRle4, 124},
    {"8 bits, OS/2 header", 8, kNoCompression, 12},
    {"8 bits, 40-byte header", 8},
    {"8 bits, 124-byte header, top row first", 8, kNoCompression, 124, true},
    {"8 bits, RLE8", 8, kRle8},
    {"8 bits, RLE8, 108-byte header", 8, kRle8, 108},
    {"16 bits, 5-5-5 without masks", 16},
    {"16 bits, 5-5-5, top row first", 16, kNoCompression, 40, true},
    {"16 bits, 5-6-5 masks after a 40-byte header",
     16,
     kBitFields,
     40,
     false,
     {0xF800, 0x7E0, 0x1F, 0}},
    {"16 bits, 5-6-5 masks in a 124-byte header",
     16,
     kBitFields,
     124,
     false,
     {0xF800, 0x7E0, 0x1F, 0}},
    {"16 bits, 4-4-4-4 with an alpha mask after a 40-byte header",
     16,
     kAlphaBitFields,
     40,
     false,
     {0xF00, 0xF0, 0xF, 0xF000}},
    {"16 bits, masks in a 52-byte header, blue high",
     16,
     kBitFields,
     52,
     true,
     {0x1F, 0x3E0, 0xFC00, 0}},
    {"24 bits, OS/2 header", 24, kNoCompression, 12},
    {"24 bits, top row first", 24, kNoCompression, 40, true},
    {"24 bits, 108-byte header", 24, kNoCompression, 108},
    {"32 bits without masks", 32},
    {"32 bits, top row first", 32, kNoCompression, 40, true},
    {"32 bits, masks in a 124-byte header (ImageMagick)",
     32,
     kBitFields,
     124,
     false,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"32 bits, alpha mask in a 56-byte header, red low",
     32,
     kAlphaBitFields,
     56,
     false,
     {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {"32 bits, 10-10-10 masks after a 40-byte header",
     32,
     kBitFields,
     40,
     false,
     {0x3FF00000, 0xFFC00, 0x3FF, 0}},
    {"32 bits, 1-bit red, no green, 2-bit blue", 32, kBitFields, 40, true, {0x100, 0, 0x3, 0}},
};

// A picture for the format: random colours in runs, as many as the format's table holds,
// each the colour the format stores, so that the 24-bit file of the same pixels holds the
// same colours.
ColourPicture picture_for(const BmpFormat& format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    const int colours = format.bits <= 8 ? 1 << format.bits : 300;
    std::vector<pg2::PaletteColour> palette;
    for (int i = 0; i < colours; ++i) {
        const pg2::PaletteColour c{static_cast<std::uint8_t>(byte(random)),
                                   static_cast<std::uint8_t>(byte(random)),
                                   static_cast<std::uint8_t>(byte(random))};
        palette.push_back(stored_colour(c, format));
    }
    std::vector<std::uint8_t> choices;
    for (int i = 0; i < std::min(colours, 256); ++i)
        choices.push_back(static_cast<std::uint8_t>(i));
    const IndexPicture runs = random_runs_picture(width, height, choices, seed);
    ColourPicture picture{width, height, {}};
    for (std::size_t i = 0; i < runs.cells.size(); ++i) {
        // Now and then a colour of the upper part of a large palette.
        const int extra = colours > 256 && i % 7 == 3 ? 44 : 0;
        picture.cells.push_back(
            palette[std::min<std::size_t>(runs.cells[i] + extra, palette.size() - 1)]);
    }
    return picture;
}

TEST_F(BmpReader, EveryFormatReadsLikeThe24BitFileOfTheSamePixels) {
    const struct { int width, height; } sizes[] = {{1, 1}, {7, 5}, {33, 9}, {640, 3}};
    unsigned seed = 100;
    for (const BmpFormat& format : kFormats) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            const ColourPicture picture = picture_for(format, size.width, size.height, seed++);
            fresh_shape();
            ASSERT_EQ(read_bytes(bmp_file(picture)), talben::kBmpRead);
            const IndexPicture expected = cells(size.width, size.height);

            fresh_shape();
            const Bytes file = bmp_in_format(picture, format);
            ASSERT_EQ(read_bytes(file), talben::kBmpRead);
            expect_read_size(size.width, size.height,
                             static_cast<std::int32_t>(pixel_data_start(file)));
            EXPECT_EQ(cells(size.width, size.height).cells, expected.cells);
            EXPECT_TRUE(of_size(size.width, size.height));
        }
    }
}

// A channel of n bits with value v is round(v x 255 / (2^n - 1)): hand-worked values of
// 16- and 32-bit pixels. Where a case names the truncated colour, truncating v x 255 /
// (2^n - 1) instead gives a colour of another nearest palette entry, so that the case fails
// a reader that truncates: one such case for each channel of 5-6-5 and of 5-5-5, and one for
// a channel too wide for the lookup table.
TEST_F(BmpReader, ChannelsScaleToEightBits) {
    const BmpFormat k565{"5-6-5", 16, kBitFields, 40, false, {0xF800, 0x7E0, 0x1F, 0}};
    const BmpFormat k555{"5-5-5", 16};
    const BmpFormat k11_11_10{.name = "11-11-10",
                              .bits = 32,
                              .compression = kBitFields,
                              .masks = {0xFFE00000, 0x1FFC00, 0x3FF, 0}};
    const struct {
        const char* name;
        BmpFormat format;
        std::uint32_t pixel;
        pg2::PaletteColour colour;
        std::optional<pg2::PaletteColour> truncated;
    } cases[] = {
        {"5-6-5 white", k565, 0xFFFF, {255, 255, 255}, {}},
        // red 16 of 31: 131.6; green 32 of 63: 129.5; blue 16 of 31.
        {"5-6-5 middle", k565, 0x8410, {132, 130, 132}, {}},
        // red 1 of 31: 8.2; green 30 of 63: 121.4; blue 3 of 31: 24.7.
        {"5-6-5 low", k565, 1 << 11 | 30 << 5 | 3, {8, 121, 25}, {}},
        // 5-5-5, the top bit unused: red 25 of 31: 205.6; green 9: 74.0; blue 30: 246.8.
        {"5-5-5", k555, 0x8000 | 25 << 10 | 9 << 5 | 30, {206, 74, 247}, {}},
        // red 4 of 31: 32.9; blue 9 of 31: 74.03.
        {"5-6-5 red rounds up", k565, 4 << 11 | 9, {33, 0, 74}, {{32, 0, 74}}},
        // green 39 of 63: 157.9; blue 23 of 31: 189.2.
        {"5-6-5 green rounds up", k565, 39 << 5 | 23, {0, 158, 189}, {{0, 157, 189}}},
        // green 21 of 63: 85; blue 8 of 31: 65.8.
        {"5-6-5 blue rounds up", k565, 21 << 5 | 8, {0, 85, 66}, {{0, 85, 65}}},
        {"5-5-5 red rounds up", k555, 4 << 10 | 9, {33, 0, 74}, {{32, 0, 74}}},
        // green 7 of 31: 57.6; blue 5 of 31: 41.1.
        {"5-5-5 green rounds up", k555, 7 << 5 | 5, {0, 58, 41}, {{0, 57, 41}}},
        // green 10 of 31: 82.3; blue 8 of 31: 65.8.
        {"5-5-5 blue rounds up", k555, 10 << 5 | 8, {0, 82, 66}, {{0, 82, 65}}},
        // red 375 of 2047: 46.7.
        {"11-bit red rounds up", k11_11_10, 375u << 21, {47, 0, 0}, {{46, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int expected =
            reference::scan_palette_index(c.colour.red, c.colour.green, c.colour.blue);
        if (c.truncated) {
            ASSERT_NE(reference::scan_palette_index(c.truncated->red, c.truncated->green,
                                                    c.truncated->blue),
                      expected)
                << "the case does not tell rounding from truncating";
        }
        fresh_shape();
        // A 1 x 1 picture of any colour, its pixel word then put in by hand.
        Bytes file = bmp_in_format(ColourPicture{1, 1, {{0, 0, 0}}}, c.format);
        const std::size_t at = pixel_data_start(file);
        file = c.format.bits == 16 ? with_le16(file, at, static_cast<std::uint16_t>(c.pixel))
                                   : with_le32(file, at, c.pixel);
        ASSERT_EQ(read_bytes(file), talben::kBmpRead);
        EXPECT_EQ(cells(1, 1).cells,
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(expected)});
    }
}

// ---- Colour tables and RLE codes --------------------------------------------------------

// An 8-bit 4 x 1 picture with hand-made table and pixel bytes.
Bytes indexed_4x1(std::uint32_t colours_used, int table_entries, std::uint32_t offset_gap,
                  Bytes pixels, std::uint32_t compression = 0) {
    Bytes file = bmp_header_only(4, 1);
    file = with_le16(file, 28, 8);
    file = with_le32(file, 30, compression);
    file = with_le32(file, 46, colours_used);
    const pg2::PaletteColour entries[] = {{212, 48, 4}, {252, 252, 252}, {140, 32, 0}};
    for (int i = 0; i < table_entries; ++i) {
        const pg2::PaletteColour c = entries[i % 3];
        file.insert(file.end(), {c.blue, c.green, c.red, 0});
    }
    file.insert(file.end(), offset_gap, 0x55);
    file = with_le32(file, 10, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

TEST_F(BmpReader, ColourTableSizeAndIndicesPastIt) {
    // Entries 0, 1, 2 are 126 (red), 232 (white) and 134 (dark red) in the PG2 palette.
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::uint8_t> cells;
    } cases[] = {
        {"3 colours used: index 3 lies past the table, black",
         indexed_4x1(3, 3, 0, {0, 1, 2, 3}),
         {126, 232, 134, 0}},
        {"colours used 0: 256 entries, as many as fit before the pixel data (4)",
         indexed_4x1(0, 4, 0, {3, 2, 1, 4}),
         {126, 134, 232, 0}},
        {"colours used above 256: as many as fit (2)",
         indexed_4x1(1000, 2, 0, {0, 1, 2, 0}),
         {126, 232, 0, 126}},
        {"2 colours used, bytes after them up to the pixel data are not entries",
         indexed_4x1(2, 3, 5, {2, 1, 0, 2}),
         {0, 232, 126, 0}},
        {"row cut short: the missing pixels are black",
         indexed_4x1(3, 3, 0, {1, 1}),
         {232, 232, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_shape();
        ASSERT_EQ(read_bytes(c.file), talben::kBmpRead);
        EXPECT_EQ(cells(4, 1).cells, c.cells);
    }
}

TEST_F(BmpReader, RleCodesEndOfLineEndOfBitmapAndDelta) {
    // 4 x 3, table 126 (0), 232 (1), 134 (2); pixels not reached take entry 0: 126.
    auto rle8 = [](Bytes codes) {
        Bytes file = indexed_4x1(3, 3, 0, codes, 1);
        return with_le32(file, 22, 3);
    };
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::uint8_t> cells;  // top row first
    } cases[] = {
        {"runs and end of line",
         rle8({4, 1, 0, 0, 2, 2, 2, 1, 0, 0, 1, 1, 0, 1}),
         {232, 126, 126, 126, 134, 134, 232, 232, 232, 232, 232, 232}},
        {"absolute run of 3, padded",
         rle8({0, 3, 1, 2, 1, 0, 0, 0, 0, 1}),
         {126, 126, 126, 126, 126, 126, 126, 126, 232, 134, 232, 126}},
        {"delta 2 right and 1 down",
         rle8({1, 1, 0, 2, 2, 1, 2, 2, 0, 1}),
         {126, 126, 126, 126, 126, 126, 126, 134, 232, 126, 126, 126}},
        {"a run past the right edge is cut there",
         rle8({9, 2, 0, 0, 1, 1, 0, 1}),
         {126, 126, 126, 126, 232, 126, 126, 126, 134, 134, 134, 134}},
        {"end of bitmap at once",
         rle8({0, 1, 4, 1}),
         {126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126, 126}},
        {"file ends inside a run",
         rle8({4, 1, 0, 0, 3}),
         {126, 126, 126, 126, 126, 126, 126, 126, 232, 232, 232, 232}},
        {"index past the table is black",
         rle8({2, 7, 0, 1}),
         {126, 126, 126, 126, 126, 126, 126, 126, 0, 0, 126, 126}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_shape();
        ASSERT_EQ(read_bytes(c.file), talben::kBmpRead);
        EXPECT_EQ(cells(4, 3).cells, c.cells);
    }
    {
        SCOPED_TRACE("RLE4: a run alternates its two nibbles, an absolute run is padded");
        fresh_shape();
        Bytes file = indexed_4x1(3, 3, 0, {3, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1}, 2);
        file = with_le16(with_le32(file, 22, 2), 28, 4);
        ASSERT_EQ(read_bytes(file), talben::kBmpRead);
        EXPECT_EQ(cells(4, 2).cells,
                  (std::vector<std::uint8_t>{134, 232, 134, 126, 232, 134, 232, 126}));
    }
}

// ---- Refusals and sizes -----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    Bytes file;
    std::string message;  // after the file name
};

TEST_F(BmpReader, RefusesWhatItCannotReadWithAReason) {
    const Bytes b24 = bmp_file(ColourPicture{2, 2, std::vector<pg2::PaletteColour>(4)});
    const BmpFormat masks40{"565", 16, kBitFields, 40, false, {0xF800, 0x7E0, 0x1F, 0}};
    const Bytes b16 =
        bmp_in_format(ColourPicture{2, 2, std::vector<pg2::PaletteColour>(4)}, masks40);
    const Bytes rle = bmp_in_format(ColourPicture{2, 2, std::vector<pg2::PaletteColour>(4)},
                                    BmpFormat{"rle8", 8, kRle8});
    const std::string not_bmp = "in.bmp is not a BMP picture";
    const std::string refused = "Unsupported bitmap in.bmp: ";
    const RefusalCase cases[] = {
        {"empty file", {}, not_bmp + ".\n"},
        {"one byte", {'B'}, not_bmp + ".\n"},
        {"text", test_support::to_bytes("hello"), not_bmp + ".\n"},
        {"OS/2 bitmap array", test_support::to_bytes("BA\x1c\0\0\0"), not_bmp + ".\n"},
        {"PNG", test_support::to_bytes("\x89PNG\r\n\x1a\n"),
         not_bmp + " (it looks like a PNG picture).\n"},
        {"GIF", test_support::to_bytes("GIF89a\x02\0\x02\0"),
         not_bmp + " (it looks like a GIF picture).\n"},
        {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16},
         not_bmp + " (it looks like a JPEG picture).\n"},
        {"ends inside the file header", Bytes(b24.begin(), b24.begin() + 12),
         refused + "the file ends inside its header.\n"},
        {"ends inside the information header", Bytes(b24.begin(), b24.begin() + 40),
         refused + "the file ends inside its header.\n"},
        {"header size 20", with_le32(b24, 14, 20),
         refused + "unknown information header size 20.\n"},
        {"header size 0", with_le32(b24, 14, 0), refused + "unknown information header size 0.\n"},
        {"2 bits per pixel", with_le16(b24, 28, 2), refused + "2 bits per pixel.\n"},
        {"0 bits per pixel", with_le16(b24, 28, 0), refused + "0 bits per pixel.\n"},
        {"JPEG compressed", with_le32(b24, 30, 4), refused + "JPEG compressed.\n"},
        {"PNG compressed", with_le32(b24, 30, 5), refused + "PNG compressed.\n"},
        {"compression 7", with_le32(b24, 30, 7), refused + "unknown compression 7.\n"},
        {"RLE8 with 24 bits", with_le32(b24, 30, 1),
         refused + "RLE8 compressed with 24 bits per pixel.\n"},
        {"RLE4 with 8 bits", with_le32(rle, 30, 2),
         refused + "RLE4 compressed with 8 bits per pixel.\n"},
        {"RLE, top row first", with_le32(rle, 22, static_cast<std::uint32_t>(-2)),
         refused + "RLE compressed with the top row first.\n"},
        {"bit fields with 24 bits", with_le32(b24, 30, 3),
         refused + "bit fields with 24 bits per pixel.\n"},
        {"mask of two runs", with_le32(b16, 54, 0xF0F0),
         refused + "bit mask 0xF0F0 is not one run of bits within 16 bits per pixel.\n"},
        {"mask past 16 bits", with_le32(b16, 58, 0x1F800),
         refused + "bit mask 0x1F800 is not one run of bits within 16 bits per pixel.\n"},
        {"ends inside the masks", Bytes(b16.begin(), b16.begin() + 60),
         refused + "the file ends inside its bit masks.\n"},
        {"ends inside the colour table", Bytes(rle.begin(), rle.begin() + 56),
         refused + "the file ends inside its colour table.\n"},
        {"pixel data offset negative", with_le32(b24, 10, 0xFFFFFFFF),
         refused + "pixel data offset -1 is negative.\n"},
        {"pixel data offset inside the header", with_le32(b24, 10, 53),
         refused + "pixel data offset 53 lies inside the headers.\n"},
        {"pixel data offset on the masks", with_le32(b16, 10, 54),
         refused + "pixel data offset 54 lies inside the headers.\n"},
        {"pixel data offset one byte past 16 MiB", with_le32(b24, 10, (16 << 20) + 1),
         refused + "the pixel data starts past 16 MiB, at byte 16777217.\n"},
        {"width 0", with_le32(b24, 18, 0),
         "Unsupported bitmap size 0 x 2 in in.bmp: at most 640 x 480.\n"},
        {"height 0", with_le32(b24, 22, 0),
         "Unsupported bitmap size 2 x 0 in in.bmp: at most 640 x 480.\n"},
        {"481 rows, top row first", with_le32(b24, 22, static_cast<std::uint32_t>(-481)),
         "Unsupported bitmap size 2 x -481 in in.bmp: at most 640 x 480.\n"},
        {"OS/2 header 641 wide",
         with_le16(with_le16(with_le16(with_le32(b24, 14, 12), 18, 641), 20, 1), 24, 24),
         "Unsupported bitmap size 641 x 1 in in.bmp: at most 640 x 480.\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_shape();
        const auto [result, printed] = read_printed(c.file);
        EXPECT_NE(result, talben::kBmpRead);
        EXPECT_NE(result, talben::kBmpNotOpened);
        EXPECT_EQ(printed, c.message);
        expect_shape_untouched();
    }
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
        {"no width and no rows", 0, 0, talben::kBmpSizeRefused},
        {"most negative height", 5, INT_MIN, talben::kBmpSizeRefused},
        {"largest supported", 640, 480, talben::kBmpRead},
        {"largest supported, top row first", 640, -480, talben::kBmpRead},
        {"smallest picture", 1, 1, talben::kBmpRead},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_shape();
        Bytes file = bmp_header_only(c.width, c.height);
        file.resize(54 + 1920, 0xEE);  // pixel data a reader must not reach when refusing
        ASSERT_EQ(read_bytes(file), c.result);
        if (c.result == talben::kBmpSizeRefused) {
            expect_shape_untouched();
        } else {
            // The number of rows, also for a picture stored top row first (-rows).
            expect_read_size(c.width, std::abs(c.height), 54);
        }
    }
}

// Cut at every length: inside the headers, masks and colour table the file is refused and
// nothing changes; inside the pixel data every pixel the file holds whole reads as in the
// whole file and every other one is black (RLE: entry 0 for the pixels never reached).
TEST_F(BmpReader, FilesCutAtEveryLength) {
    const BmpFormat formats[] = {
        {"4 bits, OS/2 header", 4, kNoCompression, 12},
        {"8 bits, 124-byte header", 8, kNoCompression, 124},
        {"16 bits, masks after a 40-byte header",
         16,
         kBitFields,
         40,
         false,
         {0xF800, 0x7E0, 0x1F, 0}},
        {"32 bits, alpha mask in a 56-byte header",
         32,
         kAlphaBitFields,
         56,
         true,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"8 bits, RLE8", 8, kRle8},
    };
    unsigned seed = 500;
    for (const BmpFormat& format : formats) {
        const ColourPicture picture = picture_for(format, 5, 3, seed++);
        const Bytes whole = bmp_in_format(picture, format);
        fresh_shape();
        ASSERT_EQ(read_bytes(whole), talben::kBmpRead);
        const IndexPicture full = cells(5, 3);
        const std::size_t start = pixel_data_start(whole);
        const std::uint8_t entry0 = full.at(0, 0);
        const std::size_t stride = (5 * static_cast<std::size_t>(format.bits) + 31) / 32 * 4;
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(format.name) + ", first " + std::to_string(length) + " bytes");
            fresh_shape();
            const int result =
                read_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            if (length < start) {
                ASSERT_NE(result, talben::kBmpRead);
                expect_shape_untouched();
                continue;
            }
            ASSERT_EQ(result, talben::kBmpRead);
            const IndexPicture cut = cells(5, 3);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    const std::uint8_t got = cut.at(x, y);
                    if (format.compression == kRle8) {
                        // Whatever a cut leaves unread keeps entry 0 (the picture's first
                        // pixel is the top left one, entry 0 of the table).
                        EXPECT_TRUE(got == full.at(x, y) || got == entry0) << x << ", " << y;
                        continue;
                    }
                    const int file_row = format.top_row_first ? y : 2 - y;
                    const std::size_t end_bit =
                        static_cast<std::size_t>(x + 1) * static_cast<std::size_t>(format.bits);
                    const bool held = start + file_row * stride + (end_bit + 7) / 8 <= length;
                    EXPECT_EQ(got, held ? full.at(x, y) : 0) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(BmpReader, MissingFileAndDirectoryCannotBeOpened) {
    std::filesystem::create_directory(dir_ / "folder.bmp");
    for (const char* name : {"missing.bmp", "folder.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_bmp((dir_ / name).string().c_str(), *shape_), talben::kBmpNotOpened);
        expect_shape_untouched();
    }
}

}  // namespace
