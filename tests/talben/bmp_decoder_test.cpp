// The BMP decoder of common/ as a program other than talben uses it: a size limit of its own,
// above talben's, and the rows themselves, as colours or as colour table indices, in the
// order the file holds them, each with the row before.
#include "common/io/bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/io/file.h"
#include "support/bmp_writer.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using bmp_writer::bmp_in_format;
using bmp_writer::BmpFormat;
using bmp_writer::kBitFields;
using bmp_writer::kNoCompression;
using bmp_writer::kRle8;
using test_support::ScratchDir;

// Three slices of 640 pixels make the width and four of 480 rows make the height, so the map is
// square.
constexpr int kMapSize = 1920;  // the whole map, three slices across and four down

// The caller owns `opened` because next_bmp_row takes no file of its own: the stream must stay
// open after this returns, for as long as rows are read.
pg2::BmpHeaders read_headers_of(const ScratchDir& dir, const Bytes& file, pg2::File& opened,
                                int most_width, int most_rows) {
    test_support::write_file(dir / "in.bmp", file);
    // Binary mode matters on Windows, where text mode would change CR LF pairs and stop at a 0x1A
    // byte inside the pixel data.
    opened.reset(std::fopen((dir / "in.bmp").string().c_str(), "rb"));
    return pg2::read_bmp_headers(opened.get(), most_width, most_rows);
}

// 16 colours in runs, as the format stores them, so that every format's table holds them.
ColourPicture runs_picture(const BmpFormat& format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<pg2::PaletteColour> colours;
    for (int i = 0; i < 16; ++i) {
        const pg2::PaletteColour c{static_cast<std::uint8_t>(byte(random)),
                                   static_cast<std::uint8_t>(byte(random)),
                                   static_cast<std::uint8_t>(byte(random))};
        colours.push_back(bmp_writer::stored_colour(c, format));
    }
    std::vector<std::uint8_t> choices(16);
    for (int i = 0; i < 16; ++i)
        choices[i] = static_cast<std::uint8_t>(i);
    const IndexPicture runs = random_runs_picture(width, height, choices, seed);
    ColourPicture picture{width, height, {}};
    for (const std::uint8_t i : runs.cells)
        picture.cells.push_back(colours[i]);
    return picture;
}

TEST(BmpDecoder, RowsOfAWholeMapPictureHoldItsColoursInFileOrder) {
    const BmpFormat formats[] = {
        {"24 bits", 24},
        {"24 bits, top row first", 24, kNoCompression, 40, true},
        {"32 bits, masks in a 124-byte header",
         32,
         kBitFields,
         124,
         false,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"16 bits, 5-6-5", 16, kBitFields, 40, false, {0xF800, 0x7E0, 0x1F, 0}},
        {"8 bits, RLE8", 8, kRle8},
        {"4 bits, OS/2 header", 4, kNoCompression, 12},
    };
    // Rows of 5760 and 7680 bytes: the 64 KiB input buffer is filled again in the middle of
    // some rows, while the row before lies in it and must stay readable as previous_colours.
    constexpr int kRows = 24;
    unsigned seed = 1;
    for (const BmpFormat& format : formats) {
        SCOPED_TRACE(format.name);
        ScratchDir dir;
        const ColourPicture picture = runs_picture(format, kMapSize, kRows, seed++);
        pg2::File file;
        ASSERT_EQ(read_headers_of(dir, bmp_in_format(picture, format), file, kMapSize, kMapSize),
                  pg2::BmpHeaders::kAccepted);
        const pg2::BmpPicture& decoded = pg2::bmp_picture;
        EXPECT_EQ(decoded.width, kMapSize);
        EXPECT_EQ(decoded.rows, kRows);
        EXPECT_EQ(decoded.indexed, format.bits <= 8);

        pg2::BmpRow row;
        std::vector<std::uint8_t> colours_before;
        for (int file_row = 0; file_row < kRows; ++file_row) {
            SCOPED_TRACE("file row " + std::to_string(file_row));
            ASSERT_TRUE(pg2::next_bmp_row(row));
            const int y = format.top_row_first ? file_row : kRows - 1 - file_row;
            ASSERT_EQ(row.y, y);
            int wrong = 0;
            for (int x = 0; x < kMapSize; ++x) {
                pg2::BmpColour got;
                if (decoded.indexed) {
                    ASSERT_EQ(row.held, kMapSize);
                    got = decoded.table[row.indices[x]];
                } else {
                    got = {row.colours[3 * x], row.colours[3 * x + 1], row.colours[3 * x + 2]};
                }
                const pg2::PaletteColour want = picture.at(x, y);
                wrong += got.red != want.red || got.green != want.green || got.blue != want.blue;
            }
            EXPECT_EQ(wrong, 0);
            if (decoded.indexed) continue;
            if (file_row == 0) {
                EXPECT_EQ(row.previous_colours, nullptr);
            } else {
                ASSERT_NE(row.previous_colours, nullptr);
                EXPECT_EQ(
                    std::memcmp(row.previous_colours, colours_before.data(), colours_before.size()),
                    0);
            }
            colours_before.assign(row.colours, row.colours + 3 * kMapSize);
        }
        EXPECT_FALSE(pg2::next_bmp_row(row));
        EXPECT_FALSE(pg2::bmp_read_failed());
    }
}

// The caller's limit decides, up to the widest row the decoder's buffers hold.
TEST(BmpDecoder, RefusesSizesAboveTheCallersLimit) {
    // The last case tests the buffers' limit only while kBmpMostWidth is below 7680, the caller's
    // limit there; otherwise that limit would refuse the width first.
    const struct {
        const char* name;
        std::int32_t width, height;
        int most_width, most_rows;
        pg2::BmpHeaders result;
    } cases[] = {
        {"the whole map", kMapSize, kMapSize, kMapSize, kMapSize, pg2::BmpHeaders::kAccepted},
        {"the whole map, top row first", kMapSize, -kMapSize, kMapSize, kMapSize,
         pg2::BmpHeaders::kAccepted},
        {"one column more", kMapSize + 1, 1, kMapSize, kMapSize, pg2::BmpHeaders::kSizeRefused},
        {"one row more", 1, kMapSize + 1, kMapSize, kMapSize, pg2::BmpHeaders::kSizeRefused},
        {"a slice's limit", 641, 480, 640, 480, pg2::BmpHeaders::kSizeRefused},
        {"a limit wider than the buffers", pg2::kBmpMostWidth + 1, 1, 4 * kMapSize, kMapSize,
         pg2::BmpHeaders::kSizeRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        pg2::File file;
        // Headers are enough here, since no row is ever asked for.
        EXPECT_EQ(read_headers_of(dir, bmp_header_only(c.width, c.height), file, c.most_width,
                                  c.most_rows),
                  c.result);
        // The size is filled in even when it is refused, and the height keeps its sign: -1920 for
        // the map with its top row first, where `rows` would be the count.
        EXPECT_EQ(pg2::bmp_picture.width, c.width);
        EXPECT_EQ(pg2::bmp_picture.height, c.height);
    }
}

// ---- Pixel data that ends early ----

constexpr int kCutWidth = 13;  // every uncompressed depth but 32 bits pads its rows
constexpr int kCutRows = 6;

// Two colours in runs of 1, 2 and 3 pixels by row, so that RLE stores runs and pixels one by
// one (13 of them: an odd count, padded).
ColourPicture two_colour_picture() {
    ColourPicture picture{kCutWidth, kCutRows, {}};
    for (int y = 0; y < kCutRows; ++y)
        for (int x = 0; x < kCutWidth; ++x)
            picture.cells.push_back(x / (1 + y % 3) % 2 == 0 ? pg2::PaletteColour{200, 30, 10}
                                                             : pg2::PaletteColour{10, 90, 250});
    return picture;
}

bool is_rle(const BmpFormat& format) {
    return format.compression == kRle8 || format.compression == bmp_writer::kRle4;
}

// Where the pixel data of a file of two_colour_picture ends: after the last row's last pixel
// byte, or after the end-of-bitmap code.
std::size_t pixel_data_end(const Bytes& file, const BmpFormat& format) {
    if (is_rle(format)) return file.size();
    const std::size_t row_bits = std::size_t{kCutWidth} * static_cast<std::size_t>(format.bits);
    const std::size_t stride = (row_bits + 31) / 32 * 4;
    return bmp_writer::pixel_data_start(file) + stride * (kCutRows - 1) + (row_bits + 7) / 8;
}

// Reads every row of `file` and returns whether the decoder finds its pixel data cut short;
// every row is still handed out, and asking twice gives one answer.
bool read_and_ask(const Bytes& file) {
    ScratchDir dir;
    pg2::File opened;
    EXPECT_EQ(read_headers_of(dir, file, opened, kMapSize, kMapSize), pg2::BmpHeaders::kAccepted);
    pg2::BmpRow row;
    int rows = 0;
    while (pg2::next_bmp_row(row))
        ++rows;
    EXPECT_EQ(rows, kCutRows);
    EXPECT_FALSE(pg2::bmp_read_failed());
    const bool cut_short = pg2::bmp_pixels_cut_short();
    EXPECT_EQ(pg2::bmp_pixels_cut_short(), cut_short) << "asked a second time";
    return cut_short;
}

// Each format, whole and cut at the places a failed save leaves it: only a file that lacks a
// pixel byte (RLE: its end-of-bitmap code) is cut short; the last row's padding is not needed.
TEST(BmpDecoder, TellsPixelDataCutShortInEveryFormat) {
    const BmpFormat formats[] = {
        {"24 bits", 24},
        {"24 bits, top row first", 24, kNoCompression, 40, true},
        {"32 bits", 32},
        {"16 bits, 5-6-5 masks", 16, kBitFields, 40, false, {0xF800, 0x7E0, 0x1F, 0}},
        {"8 bits", 8},
        {"4 bits", 4},
        {"1 bit", 1},
        {"RLE8", 8, kRle8},
        {"RLE4", 4, bmp_writer::kRle4},
        {"8 bits, OS/2 header", 8, kNoCompression, 12},
        {"24 bits, OS/2 header", 24, kNoCompression, 12},
    };
    const struct {
        const char* name;
        std::size_t (*length)(std::size_t start, std::size_t end, std::size_t size);
        bool cut_short;
    } cuts[] = {
        {"the whole file", [](std::size_t, std::size_t, std::size_t size) { return size; }, false},
        {"only the last row's padding missing",
         [](std::size_t, std::size_t end, std::size_t) { return end; }, false},
        {"one byte before the last pixel byte",
         [](std::size_t, std::size_t end, std::size_t) { return end - 1; }, true},
        {"in the middle of the pixel data",
         [](std::size_t start, std::size_t end, std::size_t) { return start + (end - start) / 2; },
         true},
        {"right after the headers",
         [](std::size_t start, std::size_t, std::size_t) { return start; }, true},
    };
    for (const BmpFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const Bytes whole = bmp_in_format(two_colour_picture(), format);
        const std::size_t start = bmp_writer::pixel_data_start(whole);
        const std::size_t end = pixel_data_end(whole, format);
        ASSERT_LT(start, end);
        ASSERT_LE(end, whole.size());
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.length(
                                                                start, end, whole.size())));
            EXPECT_EQ(read_and_ask(file), cut.cut_short);
        }
    }
}

// RLE codes written by hand after the headers of a 13 x 6 picture: whole when the
// end-of-bitmap code is there, wherever it stands, cut short when the file ends before it.
TEST(BmpDecoder, TellsRleCodesCutShortBeforeTheirEnd) {
    const BmpFormat rle8 = {"RLE8", 8, kRle8};
    const BmpFormat rle4 = {"RLE4", 4, bmp_writer::kRle4};
    // A row of one run of entry 1, ended; the codes of each case follow `ended_rows` of them.
    static constexpr std::uint8_t kEndedRow[] = {kCutWidth, 1, 0, 0};
    const struct {
        const char* name;
        const BmpFormat& format;
        int ended_rows;
        Bytes codes;
        bool cut_short;
    } cases[] = {
        {"the end-of-bitmap code after two of six rows", rle8, 2, {0, 1}, false},
        {"RLE4: the end-of-bitmap code after two of six rows", rle4, 2, {0, 1}, false},
        {"the end-of-bitmap code inside the first row", rle8, 0, {5, 1, 0, 1}, false},
        {"the end-of-bitmap code ends the last row, with no end of row",
         rle8,
         5,
         {kCutWidth, 1, 0, 1},
         false},
        {"the end-of-bitmap code after the last row's end of row", rle8, kCutRows, {0, 1}, false},
        {"two rows, then the file ends", rle8, 2, {}, true},
        {"six rows, then the file ends", rle8, kCutRows, {}, true},
        {"RLE4: six rows, then the file ends", rle4, kCutRows, {}, true},
        {"six rows and half the end-of-bitmap code", rle8, kCutRows, {0}, true},
        {"a move down past the top row, then the end-of-bitmap code",
         rle8,
         0,
         {0, 2, 0, 9, 0, 1},
         false},
        {"a move down past the top row, then the file ends", rle8, 0, {0, 2, 0, 9}, true},
        {"a move whose bytes the file lacks", rle8, 2, {0, 2, 0}, true},
        {"codes of a seventh row, 3 pixels padded, then the end-of-bitmap code",
         rle8,
         kCutRows,
         {0, 3, 1, 2, 1, 0, 0, 0, 0, 1},
         false},
        {"RLE4: codes of a seventh row, 5 pixels padded, then the end-of-bitmap code",
         rle4,
         kCutRows,
         {0, 5, 0x12, 0x12, 0x10, 0, 0, 1},
         false},
        {"a move by 0 right and 1 down past the last row, then the file ends",
         rle8,
         kCutRows,
         {0, 2, 0, 1},
         true},
        {"a move past the last row whose bytes the file lacks", rle8, kCutRows, {0, 2, 0}, true},
        {"pixels stored as the bytes 0, 1 past the last row, then the file ends",
         rle8,
         kCutRows,
         {0, 4, 0, 1, 0, 1},
         true},
        {"a seventh row's pixels cut before their padding byte",
         rle8,
         kCutRows,
         {0, 3, 1, 2, 1},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = bmp_in_format(two_colour_picture(), c.format);
        file.resize(bmp_writer::pixel_data_start(file));
        for (int r = 0; r < c.ended_rows; ++r)
            file.insert(file.end(), std::begin(kEndedRow), std::end(kEndedRow));
        file.insert(file.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(read_and_ask(file), c.cut_short);
    }
}

}  // namespace
