// Game map: the PG2 map file's fixed layout and its hex records.
#include "korvex/game_map.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "korvex/text_map.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;

constexpr std::size_t kFileSize = 14561;
constexpr std::size_t kFixedBlockAt = 12610;
const Bytes kFixedBlock = {0x01, 0x55, 0x01, 0x0C, 0x04, 0x01, 0x00, 0x0E};

std::size_t record_at(int column, int row) {
    return 10 + 315 * row + 7 * column;
}

// The file for map `number` of the given size, with every written row holding
// records of empty cells; tests then put their own records in.
Bytes expected_file(int number, int width, int height) {
    Bytes file(kFileSize, 0);
    const int header[] = {number, width, height};
    for (int i = 0; i < 3; ++i) {
        file[2 * i] = header[i] & 0xFF;
        file[2 * i + 1] = (header[i] >> 8) & 0xFF;
    }
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < 45; ++column)
            file[record_at(column, row)] = 1;
    std::copy(kFixedBlock.begin(), kFixedBlock.end(), file.begin() + kFixedBlockAt);
    return file;
}

// A cell line with field 11 and field 15 set and the other fields 0xAB.
std::string cell(int field11, int field15) {
    std::string line;
    char number[8];
    for (int f = 0; f < 17; ++f) {
        std::snprintf(number, sizeof number, "%X ", f == 11 ? field11 : f == 15 ? field15 : 0xAB);
        line += number;
    }
    return line + "\n";
}

// Each case builds its file into the bytes of the one before, as a run that converts two
// maps would: every byte is written.
class GameMap : public ::testing::Test {
  protected:
    // A map of no hex, which korvex refuses (`read` kTextMapEmpty), still builds: the step
    // writes the fixed layout for any map it is given.
    Bytes convert(const std::string& text_map, int number = 45, int read = korvex::kTextMapRead) {
        test_support::write_file(dir_ / "m.txt", text_map);
        EXPECT_EQ(korvex::read_text_map((dir_ / "m.txt").c_str(), map_), read);
        file_.fill(0xEE);
        korvex::build_game_map(map_, number, file_);
        return Bytes(file_.begin(), file_.end());
    }

    test_support::ScratchDir dir_;
    korvex::TextMap map_;
    std::array<std::uint8_t, kFileSize> file_;
};

TEST_F(GameMap, RecordsCarryTerrainByteAndField11) {
    struct Cell {
        int column, row, field11, field15, terrain;
    } cells[] = {
        {0, 0, 0, 0, 1},     {1, 0, 255, 24, 10},
        {2, 0, 7, 36, 0},    {0, 1, 1, 40, 0},  // no table entry beyond 36
        {1, 1, 0x80, 1, 12}, {2, 1, 3, 35, 11},
    };
    std::string text = "3\n2\n0\n";
    for (const auto& c : cells)
        text += cell(c.field11, c.field15);
    Bytes expected = expected_file(45, 3, 2);
    for (const auto& c : cells) {
        expected[record_at(c.column, c.row)] = static_cast<std::uint8_t>(c.terrain);
        expected[record_at(c.column, c.row) + 2] = static_cast<std::uint8_t>(c.field11);
    }
    EXPECT_EQ(convert(text), expected);
}

TEST_F(GameMap, LayoutIsFixedWhateverTheMapSize) {
    struct Case {
        const char* name;
        int width, height, read;
    } cases[] = {{"no rows", 5, 0, korvex::kTextMapEmpty},
                 {"one hex", 1, 1, korvex::kTextMapRead},
                 {"no columns", 0, 3, korvex::kTextMapEmpty},
                 {"full grid", 44, 39, korvex::kTextMapRead}};
    Bytes full;
    for (const auto& c : cases) {
        std::string text = std::to_string(c.width) + "\n" + std::to_string(c.height) + "\n0\n";
        for (int i = 0; i < c.width * c.height; ++i)
            text += cell(0, 0);
        const Bytes file = convert(text, 45, c.read);
        EXPECT_EQ(file, expected_file(45, c.width, c.height)) << c.name;
        if (c.width == 44 && c.height == 39) full = file;
    }
    // The written file of the full map: its records reach offset 12294, the last record (of
    // the 45th column, which no map has) an empty cell; row 39 (12295 to 12609) stays zero.
    ASSERT_EQ(full.size(), kFileSize);
    EXPECT_EQ(Bytes(full.begin() + 12288, full.begin() + 12295), (Bytes{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(full.begin() + 12295, full.begin() + 12610), Bytes(315, 0));
}

TEST_F(GameMap, HeaderCarriesTheMapNumber) {
    for (const int number : {32, 45, 99}) {
        const Bytes file = convert("1\n1\n0\n" + cell(0, 0), number);
        EXPECT_EQ(file, expected_file(number, 1, 1)) << number;
        EXPECT_EQ(file[0], number);
        EXPECT_EQ(file[1], 0);
    }
}

}  // namespace
