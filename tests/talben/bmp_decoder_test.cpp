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

constexpr int kMapSize = 1920;  // the whole map, three slices across and four down

pg2::BmpHeaders read_headers_of(const ScratchDir& dir, const Bytes& file, pg2::File& opened,
                                int most_width, int most_rows) {
    test_support::write_file(dir / "in.bmp", file);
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
                EXPECT_EQ(row.previous_y, format.top_row_first ? y - 1 : y + 1);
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
        EXPECT_EQ(read_headers_of(dir, bmp_header_only(c.width, c.height), file, c.most_width,
                                  c.most_rows),
                  c.result);
        EXPECT_EQ(pg2::bmp_picture.width, c.width);
        EXPECT_EQ(pg2::bmp_picture.height, c.height);
    }
}

}  // namespace
