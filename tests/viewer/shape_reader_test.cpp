// The shape reader in-process: well-formed files decode to their cells, and every kind of
// damage is found at the byte where it lies, without a byte beyond the file being read.
#include "common/io/shape_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer_fixtures.h"

namespace {

using viewer_test::Bytes;
using viewer_test::put_field;
using viewer_test::shape_file;
// Builds small shape files from row codes and checks what pg2::decode_shape makes of them. The
// helpers put together the code bytes, shape_file adds the header, and four_wide and with_field
// make the damaged variants. decode_shape returns a result code and leaves its details in pg2
// globals: the size, the canvas and the position of the fault. Each test therefore has to read
// them before it decodes the next file.
constexpr std::uint8_t T = pg2::kTransparentCell;

Bytes repeated(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Cells of the decoded picture, top row first.
Bytes decoded_cells() {
    // Depends on the globals left by the latest decode, so it is meaningful only after one that
    // returned kShapeDecoded. view_cell turns column and row into a canvas position, which keeps
    // the canvas layout out of the expected cells.
    Bytes cells;
    for (int y = 0; y < pg2::shape_height; ++y)
        for (int x = 0; x < pg2::shape_width; ++x)
            cells.push_back(pg2::view_canvas[pg2::view_cell(x, y)]);
    return cells;
}

// The code byte is 2 * count + 1, so count must be 1 to 127: 127 gives 255, while 0 would give 1,
// the skip code, and 128 would wrap to 1 as well.
Bytes literal_run(std::uint8_t first, int count) {
    Bytes run = {static_cast<std::uint8_t>(2 * count + 1)};
    for (int i = 0; i < count; ++i)
        run.push_back(static_cast<std::uint8_t>(first + i));
    return run;
}

// 2048 cells of value 7: sixteen fills of 127 cells, a fill of 16, the end code.
Bytes widest_row() {
    // A fill code is twice its cell count, so 254 paints 127 cells and 32 paints 16: 16 * 127 + 16
    // = 2048.
    Bytes row;
    for (int i = 0; i < 16; ++i)
        row.insert(row.end(), {254, 7});
    row.insert(row.end(), {32, 7, 0});
    return row;
}

TEST(DecodeShape, WellFormedFilesGiveTheirCells) {
    struct Case {
        const char* name;
        int width;
        int height;
        Bytes rows;
        Bytes cells;  // top row first
    };
    Bytes literal_values;
    for (int i = 0; i < 127; ++i)
        literal_values.push_back(static_cast<std::uint8_t>(i));
    // Codes read as in the first case: 10, 5 fills five cells with 5, then 7 announces the three
    // literal values 1, 2, 3, and 0 ends the row. In the case of value 0, the first 0 after the 4
    // is the fill's value and only the second ends the row.
    const Case cases[] = {
        {"fill then literal", 8, 1, {10, 5, 7, 1, 2, 3, 0}, {5, 5, 5, 5, 5, 1, 2, 3}},
        {"skip then literal", 4, 1, {1, 2, 5, 1, 2, 0}, {T, T, 1, 2}},
        {"row ending early is transparent to its edge", 5, 1, {5, 1, 2, 0}, {1, 2, T, T, T}},
        {"row of its end code alone", 3, 1, {0}, {T, T, T}},
        {"rows from the top down", 4, 2, {8, 1, 0, 9, 2, 3, 2, 3, 0}, {1, 1, 1, 1, 2, 3, 2, 3}},
        {"value 0 is a colour, not transparent", 2, 1, {4, 0, 0}, {0, 0}},
        {"longest fill", 127, 1, {254, 9, 0}, repeated(127, 9)},
        {"longest literal", 127, 1, concat({literal_run(0, 127), {0}}), literal_values},
        {"skips of 255 and more", 300, 1, {1, 255, 1, 45, 0}, repeated(300, T)},
        {"widest picture", 2048, 1, widest_row(), repeated(2048, 7)},
        {"tallest picture", 1, 2048, repeated(2048, 0), repeated(2048, T)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed decode ends the test here, because the size and cells compared next would not
        // belong to this case.
        ASSERT_EQ(pg2::decode_shape(shape_file(c.width, c.height, c.rows)), pg2::kShapeDecoded)
            << "fault at byte " << pg2::shape_fault_at;
        EXPECT_EQ(pg2::shape_width, c.width);
        EXPECT_EQ(pg2::shape_height, c.height);
        EXPECT_EQ(decoded_cells(), c.cells);
    }
}

// A file of 4 x 1 cells with the given row codes, or with one header field changed.
Bytes four_wide(const Bytes& rows) {
    return shape_file(4, 1, rows);
}
Bytes with_field(std::size_t at, int width, std::uint32_t value) {
    // The row codes are valid for 4 x 1 cells, so the overwritten field is the only damage. Here
    // width is the field's size in bytes, not a picture width.
    Bytes file = four_wide({9, 1, 2, 3, 4, 0});
    put_field(file, at, width, value);
    return file;
}

TEST(DecodeShape, DamageIsFoundWhereItLies) {
    struct Case {
        const char* name;
        Bytes file;
        int result;
        long at;
    };
    const Bytes good = four_wide({9, 1, 2, 3, 4, 0});
    Bytes wrong_signature = good;
    // One changed character spoils the signature as a whole, so the fault is expected at byte 0
    // and not at byte 3.
    wrong_signature[3] = '1';
    // Row codes begin at byte 40, after the header. Missing data is reported at the file's end: 9,
    // 1, 2 lacks two values and faults at 43. A run that is too wide is reported at its code byte,
    // so in 5, 1, 2, 7, ... the second run faults at 43. A forbidden value is reported at its own
    // byte, such as 42 for the 255 in 7, 1, 255.
    const Case cases[] = {
        {"empty file", {}, pg2::kEndsInHeader, 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 39), pg2::kEndsInHeader, 39},
        {"not 1.10", wrong_signature, pg2::kNoSignature, 0},
        {"two pictures", with_field(4, 4, 2), pg2::kNotOnePicture, 4},
        {"size fields elsewhere", with_field(8, 4, 20), pg2::kNotOnePicture, 8},
        {"field at 12 not 0", with_field(12, 4, 1), pg2::kNotOnePicture, 12},
        {"16-bit field at 20 not 0", with_field(20, 2, 1), pg2::kNotOnePicture, 20},
        {"16-bit field at 22 not 0", with_field(22, 2, 1), pg2::kNotOnePicture, 22},
        {"area not from column 0", with_field(24, 4, 1), pg2::kNotOnePicture, 24},
        {"area not from row 0", with_field(28, 4, 1), pg2::kNotOnePicture, 28},
        {"wider than 2048", shape_file(2049, 1, {0}), pg2::kSizeRefused, 32},
        {"taller than 2048", shape_file(1, 2049, {0}), pg2::kSizeRefused, 36},
        {"no rows (talben's empty picture)", shape_file(1, 0, {}), pg2::kSizeRefused, 36},
        {"no columns", shape_file(0, 1, {0}), pg2::kSizeRefused, 32},
        {"height disagrees", with_field(16, 2, 1), pg2::kSizesDisagree, 16},
        {"width disagrees", with_field(18, 2, 2), pg2::kSizesDisagree, 18},
        {"header alone", four_wide({}), pg2::kEndsInRow, 40},
        {"row without its end code", four_wide({9, 1, 2, 3, 4}), pg2::kEndsInRow, 45},
        {"skip without its count", four_wide({1}), pg2::kEndsInRow, 41},
        {"fill without its value", four_wide({8}), pg2::kEndsInRow, 41},
        {"literal cut short", four_wide({9, 1, 2}), pg2::kEndsInRow, 43},
        {"second row missing", shape_file(4, 2, {0}), pg2::kEndsInRow, 41},
        {"skip of 0 cells", four_wide({1, 0, 0}), pg2::kEmptySkip, 40},
        {"fill of value 255", four_wide({8, 255, 0}), pg2::kTransparentValue, 41},
        {"literal holding 255", four_wide({7, 1, 255, 3, 0}), pg2::kTransparentValue, 42},
        {"fill past the edge", four_wide({10, 5, 0}), pg2::kPastRightEdge, 40},
        {"literal past the edge", four_wide({11, 1, 2, 3, 4, 5, 0}), pg2::kPastRightEdge, 40},
        {"skip past the edge", four_wide({1, 5, 0}), pg2::kPastRightEdge, 40},
        {"second run past the edge", four_wide({5, 1, 2, 7, 1, 2, 3, 0}), pg2::kPastRightEdge, 43},
        {"bytes after the last row", four_wide({9, 1, 2, 3, 4, 0, 0}), pg2::kBytesAfterLastRow, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pg2::decode_shape(c.file), c.result);
        EXPECT_EQ(pg2::shape_fault_at, c.at);
    }
}

TEST(DecodeShape, SizeRefusedIsWorkedOutWithoutWrapping) {
    Bytes file = shape_file(1, 1, {0});
    // The width is the last column plus 1, here 2147483648, one more than a signed 32-bit number
    // can hold. Wrapped to a negative number, it would no longer be the width expected below.
    put_field(file, 32, 4, 0x7FFFFFFF);  // last column 2147483647
    EXPECT_EQ(pg2::decode_shape(file), pg2::kSizeRefused);
    EXPECT_EQ(pg2::shape_width, 2147483648LL);
    EXPECT_EQ(pg2::shape_height, 1);
}

// Every prefix of a good file is cut short at its own end. The prefix is a view into the
// whole file, so a reader that looked past its end would find the rest and succeed.
TEST(DecodeShape, EveryTruncationIsCaughtAtItsEnd) {
    const Bytes whole = shape_file(6, 3, {1, 2, 6, 9, 0, 8, 4, 5, 1, 2, 0, 1, 6, 0});
    // The whole file must decode first; otherwise the failures of its prefixes would say nothing
    // about truncation.
    ASSERT_EQ(pg2::decode_shape(whole), pg2::kShapeDecoded);
    const std::span<const std::uint8_t> all(whole);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        // The header takes 40 bytes, so a prefix of exactly 40 is a complete header with its first
        // row missing. A cut just after a row's end code, as at 45, still counts as ending in a
        // row because further rows are due.
        const int expected = size < 40 ? pg2::kEndsInHeader : pg2::kEndsInRow;
        EXPECT_EQ(pg2::decode_shape(all.first(size)), expected);
        EXPECT_EQ(pg2::shape_fault_at, static_cast<long>(size));
    }
}

}  // namespace
