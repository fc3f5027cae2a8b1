// Text map reader: number rules, DOS text rules, line structure and limits.
#include "korvex/text_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/format/numbers.h"
#include "support/test_support.h"

namespace {

using korvex::kCellFields;
using test_support::ScratchDir;

struct DecimalCase {
    const char* text;
    std::int32_t expected;
};

TEST(DecimalNumber, FollowsTheDecimalRule) {
    const DecimalCase cases[] = {
        {"44 columns", 44},          // rest of the line ignored
        {"0x2C", 0},                 // no hexadecimal prefix
        {"050", 50},                 // no octal either
        {"  +50", 50},               // blanks and a plus sign
        {"\t\v\f\r\n7", 7},          // every kind of white space
        {"-50", -50},                //
        {"99.5", 99},                //
        {"abc", 0},                  // no digit
        {"", 0},                     //
        {"- 5", 0},                  // a sign must touch its digits
        {"2147483647", 2147483647},  // largest value
        {"2147483648", 2147483647},  // saturates, not wraps
        {"4294967336", 2147483647},  // would wrap to 40 in 32 bits
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pg2::decimal_number(c.text), c.expected) << '"' << c.text << '"';
}

struct CellCase {
    const char* line;
    std::vector<int> leading_fields;  // the rest of the 17 must be 0
};

TEST(CellLine, ReadsSeventeenHexadecimalFields) {
    const CellCase cases[] = {
        {"FF -1 0x1f 100", {255, 255, 31, 0}},  // low 8 bits of each value
        {"12,34", {0x12}},                      // punctuation ends the line
        {"1-2+3", {1, 254, 3}},                 // a sign begins the next number
        {"a B 0XcD", {10, 11, 0xCD}},           // both cases, both prefixes
        {"FFFFFFFFF", {255}},                   // saturates at 2147483647
        {"-FFFFFFFFF", {0}},                    // saturates at -2147483648
        {"7FFFFFFF -80000000 -7FFFFFFF", {255, 0, 1}},
        {"1 0xg 5", {1}},  // a prefix without digits ends the line
        {"1 + 5", {1}},    // a lone sign too
        {" ;5", {}},       // not a comment line, but no number
        {"", {}},          //
        {"1 2 3 4 5 6 7 8 9 a b c d e f 10 11 12",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const auto& c : cases) {
        korvex::MapCell cell;
        std::memset(cell, 0xAA, sizeof cell);
        korvex::read_cell_line(c.line, cell);
        for (int field = 0; field < kCellFields; ++field) {
            const int expected =
                field < static_cast<int>(c.leading_fields.size()) ? c.leading_fields[field] : 0;
            EXPECT_EQ(cell[field], expected) << '"' << c.line << "\" field " << field;
        }
    }
}

// Every case reads into the same map, as a run that reads two maps would: each read starts
// from a map of zeros.
class TextMap : public ::testing::Test {
  protected:
    int read(std::string_view text) {
        const auto path = dir_ / "map.txt";
        test_support::write_file(path, text);
        return korvex::read_text_map(path.c_str(), map_, &hexes_read_);
    }

    int field(int column, int row, int f) const { return map_.cells[column][row][f]; }

    std::vector<std::uint8_t> grid_bytes() const {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(map_.cells);
        return {bytes, bytes + sizeof map_.cells};
    }

    ScratchDir dir_;
    korvex::TextMap map_;
    std::int32_t hexes_read_ = -1;
};

// A header of no column or no row is no map: refused once the header is read (or the text
// ends inside it), whatever follows. Files that are no text map at all give such a header.
TEST_F(TextMap, MapsOfNoHexAreRefused) {
    const std::string cells = "1 2\n3 4\n5 6\n";
    struct Case {
        const char* name;
        std::string text;
        int width, height;
    } cases[] = {
        {"a header of zeros", "0\n0\n0\n" + cells, 0, 0},
        {"no column", "0\n2\n0\n" + cells, 0, 2},
        {"no row", "2\n0\n0\n" + cells, 2, 0},
        {"negative sizes", "-1\n-1\n0\n" + cells, -1, -1},
        {"the smallest sizes", "-2147483648\n-2147483648\n0\n", -2147483647 - 1, -2147483647 - 1},
        {"an empty file", "", 0, 0},
        {"comments only", ";a\n;b\n", 0, 0},
        {"the text ends after the width", "3\n", 3, 0},
        {"NUL bytes, as /dev/zero holds them", std::string(2000, '\0'), 0, 0},
        // The start of Map45.map: map number 45, 44 x 39, little-endian.
        {"the game's map file", std::string("\x2d\0\x2c\0\x27\0\0\0\0\0\x01\0\x02\n", 14), 0, 0},
        {"words, not numbers", "width\nheight\n0\n" + cells, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), korvex::kTextMapEmpty);
        EXPECT_EQ(map_.width, c.width);
        EXPECT_EQ(map_.height, c.height);
        EXPECT_EQ(hexes_read_, 0);
        EXPECT_EQ(grid_bytes(), std::vector<std::uint8_t>(sizeof map_.cells, 0));
    }
}

TEST_F(TextMap, CellsFillRowByRow) {
    // With a width of 3 the fourth cell line is column 0 of row 1.
    ASSERT_EQ(read("3\n2\n0\n1\n2\n3\n4\n5\n6\n"), korvex::kTextMapRead);
    EXPECT_EQ(map_.width, 3);
    EXPECT_EQ(map_.height, 2);
    const int expected[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(field(column, row, 0), expected[row][column]);
}

TEST_F(TextMap, CommentsSkippedLinesAndLineEndsChangeNothing) {
    const std::string plain = "2\n1\n0\nA 1\nB 2\n";
    const std::string commented =
        ";top\n2\n;between\n1\n;x\n2\n;among skipped\n1 1\n;\n2 2\nA 1\n;among cells\nB 2\n;end\n";
    ASSERT_EQ(read(plain), 0);
    const auto expected = grid_bytes();
    EXPECT_EQ(field(0, 0, 0), 0xA);
    EXPECT_EQ(field(1, 0, 1), 2);

    struct Variant {
        const char* name;
        std::string text;
    } variants[] = {
        {"comments and two skipped lines", commented},
        {"CR LF line ends", "2\r\n1\r\n0\r\nA 1\r\nB 2\r\n"},
        {"no line end at the end", "2\n1\n0\nA 1\nB 2"},
    };
    for (const auto& v : variants) {
        EXPECT_EQ(read(v.text), 0) << v.name;
        EXPECT_EQ(grid_bytes(), expected) << v.name;
        EXPECT_EQ(map_.width, 2) << v.name;
    }
}

TEST_F(TextMap, OnlyTheFirstCharacterMakesAComment) {
    // " ;" is a data line: as a header line it gives 0, as a cell line zeros;
    // an empty line is a cell of zeros and counts as one cell.
    ASSERT_EQ(read("2\n2\n ;not a comment\n\n7\n8\n9\n"), 0);
    EXPECT_EQ(map_.height, 2);
    EXPECT_EQ(field(0, 0, 0), 0);  // the empty line
    EXPECT_EQ(field(1, 0, 0), 7);
    EXPECT_EQ(field(0, 1, 0), 8);
    EXPECT_EQ(field(1, 1, 0), 9);
}

TEST_F(TextMap, LongLinesReadAs253CharacterPieces) {
    const std::string first(253, '1');
    struct Case {
        const char* name;
        std::string rest;
        int second_cell;
    } cases[] = {
        {"remainder is the next data line", "5 6\n", 5},
        {"remainder starting with ';' is a comment", ";5 6\n9\n", 9},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read("2\n1\n0\n" + first + c.rest), 0) << c.name;
        EXPECT_EQ(field(0, 0, 0), 255) << c.name;  // a long run of 1s saturates
        EXPECT_EQ(field(1, 0, 0), c.second_cell) << c.name;
    }
}

TEST_F(TextMap, DosTextRules) {
    struct Case {
        const char* name;
        std::string text;
        int result, width, cell0, cell1;
    } cases[] = {
        // The second cell line stands after the end of the text: the map is cut short.
        {"Ctrl-Z ends the text",
         std::string("2\n1\n0\n5\n\x1a"
                     "6\n"),
         korvex::kTextMapCutShort, 2, 5, 0},
        {"after a CR, Ctrl-Z is an ordinary character",
         std::string("2\n1\n0\n5\r\x1a"
                     "6\n7\n"),
         korvex::kTextMapRead, 2, 5, 7},
        {"a CR is dropped wherever it stands", "2\n1\n0\n\r5\r\r\n7\n", korvex::kTextMapRead, 2, 5,
         7},
        // The kept CR stands first, so the line is no comment line.
        {"a second CR after a CR is kept", "2\n1\n0\n\r\r;5\n7\n", korvex::kTextMapRead, 2, 0, 7},
        {"a NUL ends what is read of a line", std::string("2\n1\n0\n5\0 6\n7\n", 12),
         korvex::kTextMapRead, 2, 5, 7},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read(c.text), c.result) << c.name;
        EXPECT_EQ(map_.width, c.width) << c.name;
        EXPECT_EQ(field(0, 0, 0), c.cell0) << c.name;
        EXPECT_EQ(field(1, 0, 0), c.cell1) << c.name;
        EXPECT_EQ(field(0, 0, 1), 0) << c.name;
    }
}

TEST_F(TextMap, SkippedLinesArePassedOverWhateverTheyHold) {
    ASSERT_EQ(read("1\n1\n2\n11\n;c\n22\n33\n"), 0);
    EXPECT_EQ(field(0, 0, 0), 0x33);
}

// Text that ends before the last cell line of a map of at least one hex is a map cut short:
// the cells read stand, and their number is given.
TEST_F(TextMap, TextEndingEarlyIsAMapCutShort) {
    struct Case {
        const char* name;
        const char* text;
        int result, width, height, hexes_read, first_cell, last_cell;
    } cases[] = {
        {"the height only", "2\n2\n", korvex::kTextMapCutShort, 2, 2, 0, 0, 0},
        {"the skipped lines missing", "2\n2\n5\n1\n", korvex::kTextMapCutShort, 2, 2, 0, 0, 0},
        {"a skipped line that looks like a cell", "2\n2\n1\n1\n2\n3\n4\n", korvex::kTextMapCutShort,
         2, 2, 3, 2, 0},
        {"the last cell missing", "2\n2\n0\n1\n2\n3\n", korvex::kTextMapCutShort, 2, 2, 3, 1, 0},
        {"comments after the last cell read", "2\n2\n0\n1\n2\n3\n;4\n", korvex::kTextMapCutShort, 2,
         2, 3, 1, 0},
        {"every cell there, the last without its LF", "2\n2\n0\n1\n2\n3\n4", korvex::kTextMapRead,
         2, 2, 4, 1, 4},
        {"an empty last cell line", "2\n2\n0\n1\n2\n3\n\n", korvex::kTextMapRead, 2, 2, 4, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.result);
        EXPECT_EQ(map_.width, c.width);
        EXPECT_EQ(map_.height, c.height);
        EXPECT_EQ(hexes_read_, c.hexes_read);
        EXPECT_EQ(field(0, 0, 0), c.first_cell);
        EXPECT_EQ(field(1, 1, 0), c.last_cell);
    }
}

// The size is checked first, then a map of no hex, then the end of the text: a header too
// large is refused as such even where it gives no column or the text ends inside it.
TEST_F(TextMap, MapsLargerThanTheGridAreRefused) {
    struct Case {
        const char* text;
        int result, width, height;
    } cases[] = {
        {"44\n39\n0\n", korvex::kTextMapCutShort, 44, 39},  // not too large: only cut short
        {"45\n39\n0\n", korvex::kTextMapTooLarge, 45, 39},
        {"44\n40\n0\n", korvex::kTextMapTooLarge, 44, 40},
        {"50\n", korvex::kTextMapTooLarge, 50, 0},  // text ends after the width
        {"-5\n40\n0\n", korvex::kTextMapTooLarge, -5, 40},
        {"0\n40\n", korvex::kTextMapTooLarge, 0, 40},
        {"2147483647\n-2147483648\n0\n", korvex::kTextMapTooLarge, 2147483647, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), c.result) << c.text;
        EXPECT_EQ(map_.width, c.width) << c.text;
        EXPECT_EQ(map_.height, c.height) << c.text;
        EXPECT_EQ(hexes_read_, 0) << c.text;
    }
    EXPECT_EQ(field(0, 0, 0), 0);
}

TEST_F(TextMap, FullGridReadsEveryCell) {
    std::string text = "44\n39\n0\n";
    for (int row = 0; row < 39; ++row)
        for (int column = 0; column < 44; ++column)
            text += std::to_string(column) + " " + std::to_string(row) + "\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(field(43, 38, 0), 0x43);
    EXPECT_EQ(field(43, 38, 1), 0x38);
    EXPECT_EQ(field(10, 20, 0), 0x10);
}

// A real map is under 200 KB: what lies past the first 16 MiB of the file counts as the end
// of the text. Passed-over lines fill the file so that the one cell line ends exactly at
// 16 MiB (read whole) or two bytes later (the last digit and the LF are lost: its last
// field, 2A, reads as 2); a header that asks to
// pass over 2^31 - 1 lines, fed through a pipe that never ends, ends the read at 16 MiB, a
// map cut short before its one cell.
TEST_F(TextMap, TextEndsAfterSixteenMegabytes) {
    constexpr std::size_t kLimit = 16 << 20;
    const std::string cell = "1 2 3 2A\n";
    for (const std::size_t end : {kLimit, kLimit + 2}) {
        SCOPED_TRACE(end);
        // "1", "1", the count of passed-over lines (six digits), those lines: the first
        // of 100 to 199 characters with its LF, the others of 100.
        const std::size_t rest = end - 4 - 7 - cell.size();
        const std::size_t lines = rest / 100;
        std::string text = "1\n1\n" + std::to_string(lines) + "\n";
        text += std::string(rest - (lines - 1) * 100 - 1, 'x') + "\n";
        for (std::size_t i = 1; i < lines; ++i)
            text += std::string(99, 'y') + "\n";
        text += cell;
        ASSERT_EQ(text.size(), end);
        ASSERT_EQ(read(text), korvex::kTextMapRead);
        EXPECT_EQ(field(0, 0, 2), 3);
        EXPECT_EQ(field(0, 0, 3), end == kLimit ? 0x2A : 0x2);
    }

    const auto fifo = dir_ / "endless.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int out = open(fifo.c_str(), O_WRONLY);
        const std::string start = "1\n1\n2147483647\n";
        const std::string lines(1 << 16, '\n');
        bool open_end = write(out, start.data(), start.size()) > 0;
        while (open_end)
            open_end = write(out, lines.data(), lines.size()) > 0;  // until the reader closes
        close(out);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(korvex::read_text_map(fifo.c_str(), map_, &hexes_read_), korvex::kTextMapCutShort);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    writer.join();
    EXPECT_EQ(map_.width, 1);
    EXPECT_EQ(hexes_read_, 0);
    EXPECT_EQ(field(0, 0, 0), 0);
}

// A file that cannot be read leaves nothing of the map read before it.
TEST_F(TextMap, UnreadableFilesGiveResultOne) {
    for (const auto& path : {dir_ / "missing.txt", dir_.path()}) {  // the second a directory
        SCOPED_TRACE(path.string());
        ASSERT_EQ(read("2\n1\n0\n5 6\n7 8\n"), korvex::kTextMapRead);
        EXPECT_EQ(korvex::read_text_map(path.c_str(), map_), korvex::kTextMapUnreadable);
        EXPECT_EQ(map_.width, 0);
        EXPECT_EQ(map_.height, 0);
        EXPECT_EQ(grid_bytes(), std::vector<std::uint8_t>(sizeof map_.cells, 0));
    }
}

// A second read into the same map keeps nothing of the first: the full grid, then a 1 x 1
// map, then a header of a map too large.
TEST_F(TextMap, EachReadStartsFromZeros) {
    std::string full = "44\n39\n0\n";
    for (int cell = 0; cell < 44 * 39; ++cell)
        full += "1 2 3 4 5 6 7 8 9 A B C D E F 10 11\n";
    ASSERT_EQ(read(full), korvex::kTextMapRead);
    ASSERT_EQ(field(43, 38, 16), 0x11);
    ASSERT_EQ(read("1\n1\n0\nAB\n"), korvex::kTextMapRead);
    std::vector<std::uint8_t> expected(sizeof map_.cells, 0);
    expected[0] = 0xAB;
    EXPECT_EQ(grid_bytes(), expected);
    ASSERT_EQ(read(full), korvex::kTextMapRead);
    ASSERT_EQ(read("45\n1\n0\n"), korvex::kTextMapTooLarge);
    EXPECT_EQ(grid_bytes(), std::vector<std::uint8_t>(sizeof map_.cells, 0));
    EXPECT_EQ(map_.height, 1);
}

}  // namespace
