// Encoding rows and making shape files.
#include "talben/shape_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "talben/bmp_reader.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using Cells = std::vector<std::uint8_t>;

Cells times(int count, std::uint8_t value) {
    return Cells(static_cast<std::size_t>(count), value);
}
Cells cat(std::initializer_list<Cells> parts) {
    Cells all;
    for (const Cells& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
Cells repeat(const Cells& pattern, int count) {
    Cells all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), pattern.begin(), pattern.end());
    return all;
}

Cells encode(const Cells& cells) {
    std::uint8_t codes[talben::kMostRowBytes];
    const int size = talben::encode_row(cells, std::span(codes));
    if (size < 0) return {};
    return Cells(codes, codes + size);
}

// 1 2 repeated 100 times: a literal run of the first 127 cells, then one of the other 73.
Cells alternating_codes() {
    const Cells cells = repeat({1, 2}, 100);
    return cat({{255},
                Cells(cells.begin(), cells.begin() + 127),
                {147},
                Cells(cells.begin() + 127, cells.end()),
                {0}});
}

struct RowCase {
    const char* name;
    Cells cells;
    Cells codes;
};

TEST(EncodeRow, RowCodes) {
    const RowCase cases[] = {
        {"fill run then literal run", {5, 5, 5, 5, 5, 1, 2, 3}, {10, 5, 7, 1, 2, 3, 0}},
        {"pairs stay in a literal run", {5, 6, 6, 6, 7, 7, 8, 8}, {3, 5, 6, 6, 9, 7, 7, 8, 8, 0}},
        {"one fill run", times(8, 9), {16, 9, 0}},
        {"fill run capped at 127", times(200, 9), {254, 9, 146, 9, 0}},
        {"cell after a capped fill run starts a literal run",
         cat({times(128, 9), {1, 2}}),
         {254, 9, 7, 9, 1, 2, 0}},
        {"literal run capped at 127", repeat({1, 2}, 100), alternating_codes()},
        {"single cell", {7}, {3, 7, 0}},
        {"single 0 fills with the zeros right of the row", {0}, {2, 0, 0}},
        {"two equal cells are literal", {4, 4}, {5, 4, 4, 0}},
        {"three equal cells fill", {4, 4, 4}, {6, 4, 0}},
        {"last cell 0 fills", {3, 4, 0}, {5, 3, 4, 2, 0, 0}},
        {"last two cells 0 fill", {3, 0, 0}, {3, 3, 4, 0, 0}},
        {"0 at the very end", {5, 0}, {3, 5, 2, 0, 0}},
        {"0 before another value is literal", {0, 5}, {5, 0, 5, 0}},
        {"two zeros before another value", {0, 0, 1}, {7, 0, 0, 1, 0}},
        {"transparent row keeps its skip code", times(8, 255), {1, 8, 0}},
        {"trailing skip code removed after literal", {1, 2, 255, 255, 255}, {5, 1, 2, 0}},
        {"trailing skip code removed after fill", {4, 4, 4, 255, 255}, {6, 4, 0}},
        {"leading skip then literal", {255, 255, 1, 2}, {1, 2, 5, 1, 2, 0}},
        {"leading skip then one cell", {255, 255, 255, 1}, {1, 3, 3, 1, 0}},
        {"inner skip code stays", {1, 2, 255, 255, 7}, {5, 1, 2, 1, 2, 3, 7, 0}},
        {"skip, fill, skip, literal", {255, 6, 6, 6, 255, 1}, {1, 1, 6, 6, 1, 1, 3, 1, 0}},
        {"all-transparent row: first skip stays, rest dropped", times(300, 255), {1, 255, 0}},
        {"long trailing transparent stretch: only the last skip dropped",
         cat({{1}, times(300, 255)}),
         {3, 1, 1, 255, 0}},
        {"640 wide: look-ahead past the last column sees 0", cat({times(638, 7), {5, 0}}),
         cat({repeat({254, 7}, 5), {6, 7, 3, 5, 2, 0, 0}})},
        {"639 wide: last two zeros fill", cat({times(637, 7), {0, 0}}),
         cat({repeat({254, 7}, 5), {5, 7, 7, 4, 0, 0}})},
        {"row longer than the canvas is refused", times(641, 1), {}},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(encode(c.cells), c.codes) << c.name;
}

// Random rows of runs, with transparent stretches, decode back to their cells; a row may end
// early only where its remaining cells are transparent.
TEST(EncodeRow, RandomRowsDecodeBackToTheirCells) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> width_of(1, talben::kMaxRowCells);
    const std::vector<std::uint8_t> values = {0, 1, 7, 9, 200, 254, 255, 255};
    for (int i = 0; i < 300; ++i) {
        const IndexPicture row = random_runs_picture(width_of(random), 1, values, random());
        SCOPED_TRACE("row " + std::to_string(i) + ", width " + std::to_string(row.width));
        const Cells codes = encode(row.cells);
        ASSERT_LE(codes.size(), 2u * row.cells.size() + 1);
        const DecodedRow decoded = decode_row(codes, row.width);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.bytes_used, codes.size());
        EXPECT_EQ(decoded.cells, row.cells);
    }
}

// The same bytes as the plain encoder of reference/, which works the codes out one cell at a
// time apart from encode_row: rows of every width and of runs of every length, with
// transparent stretches and zeros near the end, where the look-ahead sees the zeros right of
// the row.
TEST(EncodeRow, SameCodesAsThePlainEncoder) {
    std::mt19937 random(77);
    struct Mix {
        const char* name;
        std::vector<std::uint8_t> values;
        int longest_run;
    } mixes[] = {
        {"single cells and pairs", {0, 1, 2, 3, 255}, 2},
        {"short runs", {0, 5, 9, 255}, 6},
        {"runs across 64-cell words", {0, 7, 200, 254, 255}, 90},
        {"runs past the 127 and 255 caps", {0, 3, 255}, 300},
        {"zeros and transparent only", {0, 255}, 10},
    };
    for (const Mix& mix : mixes) {
        for (int i = 0; i < 200; ++i) {
            const int width = i < 5 ? i : std::uniform_int_distribution<int>(1, 640)(random);
            std::uniform_int_distribution<std::size_t> pick(0, mix.values.size() - 1);
            std::uniform_int_distribution<int> run_length(1, mix.longest_run);
            Cells cells;
            while (static_cast<int>(cells.size()) < width) {
                const std::uint8_t value = mix.values[pick(random)];
                for (int n = run_length(random); n > 0 && static_cast<int>(cells.size()) < width;
                     --n)
                    cells.push_back(value);
            }
            ASSERT_EQ(encode(cells), reference::plain_row_codes(cells))
                << mix.name << ", row " << i << ", width " << width;
        }
    }
}

class ShapeWriter : public ::testing::Test {
  protected:
    // Reads the bitmap bytes as the reader would into a new shape and returns its shape file.
    Bytes shape_file_of(const Bytes& bmp) {
        test_support::write_file(dir_ / "in.bmp", bmp);
        shape_ = empty_shape();
        EXPECT_EQ(talben::read_bmp("in.bmp", *shape_), talben::kBmpRead);
        const std::span<const std::uint8_t> bytes = talben::shape_file_bytes(*shape_);
        return Bytes(bytes.begin(), bytes.end());
    }

    std::unique_ptr<talben::Shape> shape_;
    test_support::ScratchDir dir_;
    test_support::ScopedCwd in_folder_{dir_.path()};
};

TEST_F(ShapeWriter, FourByTwoPictureGivesTheKnown49Bytes) {
    EXPECT_EQ(shape_file_of(bmp_file(colours_of(small_picture()))), small_shape_file());
}

// A picture without rows or columns (the reader refuses every one, but start_shape takes
// them): the header alone, W - 1 and H - 1 wrapping to -1, the 16-bit fields holding
// remainder and quotient of signed division by 256.
TEST(ShapeFile, PicturesWithoutRowsGiveTheHeaderAlone) {
    // "1.10", 1, 16, 0; H - 1 and W - 1 in 16 bits, -1 as 255, 0; zeros up to byte 32; then
    // W - 1 and H - 1 in 32 bits, -1.
    const Bytes header = {49, 46, 49,  48, 1,   0,   0,   0,   16,  0,   0,   0,  0, 0,
                          0,  0,  255, 0,  255, 0,   0,   0,   0,   0,   0,   0,  0, 0,
                          0,  0,  0,   0,  255, 255, 255, 255, 255, 255, 255, 255};
    for (const bool top_row_first : {true, false}) {
        SCOPED_TRACE(top_row_first ? "top row first" : "bottom row first");
        const auto shape = std::make_unique<talben::Shape>();
        talben::start_shape(*shape, 0, 0, top_row_first);
        talben::add_shape_row(*shape, Cells{1, 2, 3});  // past the picture's rows: dropped
        const std::span<const std::uint8_t> bytes = talben::shape_file_bytes(*shape);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), header);
    }
}

// The rows come in the bitmap's order and leave top row first, the header before them; a
// shape started again holds only the rows added since, and a row longer than the canvas or
// past the picture's last is dropped.
TEST(ShapeFile, RowsInEitherOrderComeOutTopRowFirst) {
    const std::vector<Cells> rows = {{1, 1, 1}, {2, 3, 4}, {255, 5, 5}};
    const auto shape = std::make_unique<talben::Shape>();
    talben::start_shape(*shape, 7, 5, true);
    talben::add_shape_row(*shape, Cells{9, 9, 9});
    for (const bool top_row_first : {true, false}) {
        SCOPED_TRACE(top_row_first ? "top row first" : "bottom row first");
        talben::start_shape(*shape, 3, 3, top_row_first);
        for (int k = 0; k < 3; ++k) {
            if (k == 1) talben::add_shape_row(*shape, times(641, 1));
            talben::add_shape_row(*shape,
                                  rows[static_cast<std::size_t>(top_row_first ? k : 2 - k)]);
        }
        talben::add_shape_row(*shape, Cells{6, 6, 6});
        Bytes expected = plain_shape_header(3, 3);
        for (const Cells& row : rows) {
            const Bytes codes = reference::plain_row_codes(row);
            expected.insert(expected.end(), codes.begin(), codes.end());
        }
        const std::span<const std::uint8_t> bytes = talben::shape_file_bytes(*shape);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    }
}

// Columns 640 and 641 lie outside the canvas; the look-ahead takes them as 0.
TEST_F(ShapeWriter, WidestPicturesLookPastTheCanvasEdgeAsZero) {
    for (int width : {639, 640}) {
        SCOPED_TRACE(width);
        IndexPicture picture{width, 2, {}};
        for (int y = 0; y < 2; ++y) {
            const Cells row = cat({times(width - 2, 7), {static_cast<std::uint8_t>(y ? 0 : 5), 0}});
            picture.cells.insert(picture.cells.end(), row.begin(), row.end());
        }
        const Bytes file = shape_file_of(bmp_file(colours_of(picture)));
        Bytes rows(file.begin() + pg2::kShapeHeaderSize, file.end());
        Bytes expected;
        for (int y = 0; y < 2; ++y) {
            const Cells row = encode(
                Cells(picture.cells.begin() + y * width, picture.cells.begin() + (y + 1) * width));
            expected.insert(expected.end(), row.begin(), row.end());
        }
        EXPECT_EQ(rows, expected);
        const DecodedShape shape = decode_shape(file);
        ASSERT_EQ(shape.error, "");
        EXPECT_EQ(shape.picture.cells, picture.cells);
    }
}

}  // namespace
