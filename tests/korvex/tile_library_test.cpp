// Tile library and hex canvas: tile placement, row codes, draw order, the limits of the
// canvas and of a tile block, and the blocks of til.pfp in memory.
#include "korvex/tile_library.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;

constexpr int kCanvas = 2000;

// A tile: 24 header bytes, then `codes`.
Bytes tile(const Bytes& codes) {
    Bytes bytes(24, 0x5A);
    for (const std::uint8_t code : codes)
        bytes.push_back(code);
    return bytes;
}

Bytes end_of_rows(int count) {
    return Bytes(static_cast<std::size_t>(count), 0);
}

Bytes operator+(Bytes a, const Bytes& b) {
    for (const std::uint8_t byte : b)
        a.push_back(byte);
    return a;
}

// A hex-sized tile of one value: 50 rows of 60 pixels.
Bytes solid_tile(std::uint8_t value) {
    Bytes codes;
    for (int row = 0; row < 50; ++row)
        codes = codes + Bytes{120, value, 0};
    return tile(codes);
}

// Each test paints its own canvas, all 0 to begin with.
class TileLibrary : public ::testing::Test {
  protected:
    void draw(int column, int row, std::span<const std::uint8_t> bytes) {
        korvex::decode_tile(column, row, bytes, *canvas_);
    }
    int at(int x, int y) const { return canvas_->places[korvex::canvas_place(x, y)]; }
    void clear() { std::fill(std::begin(canvas_->places), std::end(canvas_->places), 0); }
    Bytes canvas_bytes() const {
        return Bytes(std::begin(canvas_->places), std::end(canvas_->places));
    }

    std::unique_ptr<korvex::HexCanvas> canvas_ = std::make_unique<korvex::HexCanvas>();
};

TEST_F(TileLibrary, TilesStandAtTheirHexPlaces) {
    struct Case {
        int column, row, tile_row, position, x, y;
    } cases[] = {
        // The last place any tile reaches, first: the canvas is cleared before each later
        // case.
        {43, 38, 49, 64, 1999, 1974},
        {2, 3, 5, 10, 100, 155},
        {3, 0, 0, 0, 135, 25},  // odd columns stand 25 pixels lower
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        clear();
        draw(c.column, c.row,
             tile(end_of_rows(c.tile_row) + Bytes{1, static_cast<std::uint8_t>(c.position), 2, 9} +
                  end_of_rows(50)));
        EXPECT_EQ(at(c.x, c.y), 9) << c.column << "," << c.row;
        int painted = 0;
        for (const std::uint8_t value : canvas_->places)
            painted += value != 0;
        EXPECT_EQ(painted, 1);
    }
}

TEST_F(TileLibrary, RowCodesPaintSkipFillAndLiteralRuns) {
    draw(0, 0, tile(Bytes{20, 3} + end_of_rows(50)));  // positions 0 to 9 of row 0 hold 3
    // skip 0, fill 2 x 7, literal 1 2, skip 3, fill 1 x 0, end of row; row 1: literal 5
    draw(0, 0, tile(Bytes{1, 0, 4, 7, 5, 1, 2, 1, 3, 2, 0, 0, 3, 5} + end_of_rows(49)));
    const int row0[] = {7, 7, 1, 2, 3, 3, 3, 0, 3, 3, 0};
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(at(x, 0), row0[x]) << "x " << x;
    EXPECT_EQ(at(0, 1), 5);
    EXPECT_EQ(at(1, 1), 0);
}

TEST_F(TileLibrary, LongestRunsAre127Pixels) {
    Bytes literal = {255};
    for (int i = 0; i < 127; ++i)
        literal.push_back(static_cast<std::uint8_t>(i + 1));
    draw(0, 0, tile(Bytes{254, 4, 0} + literal + end_of_rows(49)));
    EXPECT_EQ(at(126, 0), 4);
    EXPECT_EQ(at(127, 0), 0);
    EXPECT_EQ(at(0, 1), 1);
    EXPECT_EQ(at(126, 1), 127);
    EXPECT_EQ(at(127, 1), 0);
}

TEST_F(TileLibrary, TileEndsAfterItsFiftiethRow) {
    draw(0, 0, tile(end_of_rows(50) + Bytes{20, 9}));
    draw(2, 0, tile(end_of_rows(49) + Bytes{20, 9, 0, 20, 9}));
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 60; ++y)
            ASSERT_EQ(at(x, y), x >= 90 && x < 100 && y == 49 ? 9 : 0) << x << "," << y;
}

TEST_F(TileLibrary, PixelsRightOfTheCanvasAreDroppedOneByOne) {
    // Column 43 starts at x = 1935 (and y = 25): a run from position 60 crosses x = 2000.
    draw(43, 0, tile(Bytes{1, 60, 20, 5, 0, 4, 6} + end_of_rows(49)));
    for (int x = 1995; x < 2000; ++x)
        EXPECT_EQ(at(x, 25), 5);
    EXPECT_EQ(at(1935, 26), 6);
    EXPECT_EQ(at(1936, 26), 6);
}

TEST_F(TileLibrary, NothingBeyondTheBlockBufferIsRead) {
    struct Case {
        const char* name;
        Bytes codes;            // the part of the tile inside the buffer
        std::vector<int> row0;  // pixels 0 to 3 of tile row 0
    } cases[] = {
        {"literal run cut short draws what is present", {7, 1, 2}, {1, 2, 0, 0}},
        {"fill run without its value ends the tile", {2, 4, 6}, {4, 0, 0, 0}},
        {"skip code without its count ends the tile", {2, 4, 1}, {4, 0, 0, 0}},
        {"code bytes end before the 50th row", {2, 4, 0}, {4, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        clear();
        // Bytes after the cut would paint row 0 if they were read.
        const Bytes whole = tile(c.codes) + Bytes{9, 9, 9, 9, 9, 9, 9, 9};
        draw(0, 0, std::span(whole).first(24 + c.codes.size()));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(x, 0), c.row0[x]) << c.name << " x " << x;
        EXPECT_EQ(at(0, 1), 0) << c.name;
    }
    const Bytes header_cut = tile({2, 9});
    clear();
    draw(0, 0, std::span(header_cut).first(23));
    draw(0, 0, {});
    EXPECT_EQ(at(0, 0), 0);
}

// til.pfp with one block per set; `block_tiles[s]` lists the tiles of set s
// (tile numbers beyond the list use tile 0). Set 0's block is put last, ending
// `cut_last` bytes early, so that its read reaches the end of the file.
struct Library {
    Bytes file;
    Bytes index;
};

Library make_library(const std::vector<std::vector<Bytes>>& block_tiles, std::size_t cut_last = 0) {
    Library library;
    library.file = Bytes(16, 0xCC);  // nothing of the file's start is a block
    std::vector<Bytes> blocks;
    for (const auto& tiles : block_tiles) {
        Bytes block(8 + 8 * 256, 0);
        std::vector<std::size_t> starts;
        for (const auto& t : tiles) {
            starts.push_back(block.size());
            block = block + t;
        }
        for (int n = 0; n < 256; ++n) {
            const std::size_t d = starts[static_cast<std::size_t>(n) < starts.size() ? n : 0];
            block[8 + 8 * n] = d & 0xFF;
            block[9 + 8 * n] = (d >> 8) & 0xFF;
            block[10 + 8 * n] = (d >> 16) & 0xFF;
        }
        blocks.push_back(block);
    }
    const char* names[16] = {"T_CST_LD", "T_CLR_LD", "T_RD_LD",  "T_RIV_LD", "T_BCH_LD", "T_RF_LD",
                             "T_CTY_LD", "T_ISL_LD", "T_MNT_LD", "T_FRT_LD", "T_LAK_LD", "T_DES_LD",
                             "T_FRM_LD", "T_DMT_LD", "T_SF1_LD", "T_SF2_LD"};
    std::size_t offsets[16];
    for (int s = 1; s < 16; ++s) {
        offsets[s] = library.file.size();
        library.file = library.file + blocks[s];
    }
    offsets[0] = library.file.size();
    library.file = library.file + blocks[0];
    library.file.resize(library.file.size() - cut_last);
    library.index = Bytes(4, 0);
    for (int s = 0; s < 16; ++s) {
        Bytes record(16, 0);
        std::copy(names[s], names[s] + std::string(names[s]).size(), record.begin());
        record[12] = offsets[s] & 0xFF;
        record[13] = (offsets[s] >> 8) & 0xFF;
        record[14] = (offsets[s] >> 16) & 0xFF;
        library.index = library.index + record;
    }
    return library;
}

// til.pfp in the working folder, loaded into a library of the test's own.
class LoadTileLibrary : public TileLibrary {
  protected:
    // Reads the map and the library and paints the map's hexes.
    int load(const Library& library, std::string_view text_map) {
        test_support::write_file(dir_ / "m.txt", text_map);
        korvex::TextMap map;
        EXPECT_EQ(korvex::read_text_map((dir_ / "m.txt").c_str(), map), 0);
        EXPECT_EQ(korvex::find_tile_blocks(library.index, offsets_), 0);
        test_support::write_file(dir_ / "til.pfp", library.file);
        const int result = korvex::load_tile_library(offsets_, *library_);
        if (result == korvex::kTileLibraryRead) korvex::paint_hex_canvas(map, *library_, *canvas_);
        return result;
    }
    Bytes block(int set) const {
        const auto bytes = korvex::tile_block(*library_, set);
        return Bytes(bytes.begin(), bytes.end());
    }
    test_support::ScratchDir dir_;
    test_support::ScopedCwd cwd_{dir_.path()};
    korvex::TileBlockOffsets offsets_;
    // Not cleared: the library's 17 MB are only touched as far as til.pfp is read.
    std::unique_ptr<korvex::TileLibrary> library_{new korvex::TileLibrary};
};

std::vector<std::vector<Bytes>> solid_sets() {
    std::vector<std::vector<Bytes>> sets;
    for (int s = 0; s < 16; ++s)
        sets.push_back({solid_tile(static_cast<std::uint8_t>(10 * s + 1)),
                        solid_tile(static_cast<std::uint8_t>(10 * s + 2))});
    return sets;
}

TEST_F(LoadTileLibrary, HigherSetsCoverLowerOnesAndLaterCellsEarlierOnes) {
    // Row 0: set 3 tile 0, set 1 tile 0, set 16 (none), set 2 tile 1.
    // Row 1: set 2 tile 0, set 2 tile 1, then two blank cells (set 0 tile 0).
    const char* map =
        "4\n2\n0\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 3\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 10\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 1 0 2\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 2\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 1 0 2\n"
        "0\n"
        "0\n";
    ASSERT_EQ(load(make_library(solid_sets()), map), korvex::kTileLibraryRead);
    EXPECT_EQ(at(10, 10), 31);   // set 3 alone
    EXPECT_EQ(at(50, 30), 31);   // set 3 over set 1 of the later column
    EXPECT_EQ(at(70, 60), 11);   // set 1 alone
    EXPECT_EQ(at(50, 60), 21);   // set 2 of a later row over set 1
    EXPECT_EQ(at(100, 10), 0);   // the set-16 cell is never painted
    EXPECT_EQ(at(140, 30), 22);  // column 3 row 0
    EXPECT_EQ(at(10, 60), 21);   // column 0 row 1
    EXPECT_EQ(at(50, 80), 22);   // column 1 row 1, drawn after column 0 of the same set
}

TEST_F(LoadTileLibrary, BlockCutByTheEndOfTheFileIsPaddedWith255) {
    auto sets = solid_sets();
    sets[0] = {tile({2, 7})};  // the file ends right after this tile's first code
    const char* map =
        "2\n1\n0\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n";
    ASSERT_EQ(load(make_library(sets), map), korvex::kTileLibraryRead);
    EXPECT_EQ(at(0, 0), 7);
    // The padding reads as literal runs of 255 that never end the row.
    EXPECT_EQ(at(1, 0), 255);
    EXPECT_EQ(at(1999, 0), 255);
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_EQ(at(70, 30), 11);  // the next block is read whole again
}

// paint_hex_canvas works each tile of a set out once into a pool of stretches that holds
// about four tiles of 50 rows of 1905 pixels; a set of six such tiles fills it, and it starts
// again with the tile that did not fit, forgetting the tiles worked out before. Two map rows
// of the six tiles, a later hex covering most of an earlier one, must paint as decode_tile
// paints the same hexes one by one, each worked out afresh.
TEST_F(LoadTileLibrary, TilesWorkedOutAgainOnceThePoolIsFull) {
    constexpr int kTiles = 6;
    std::vector<Bytes> wide_tiles;
    for (int t = 0; t < kTiles; ++t) {
        Bytes codes;
        for (int row = 0; row < 50; ++row) {
            for (int run = 0; run < 15; ++run)
                codes = codes + Bytes{254, static_cast<std::uint8_t>(16 * t + run + row % 2)};
            codes.push_back(0);
        }
        wide_tiles.push_back(tile(codes));
    }
    std::vector<std::vector<Bytes>> sets = solid_sets();
    sets[0] = wide_tiles;
    std::string map = "6\n2\n0\n";
    for (int cell = 0; cell < 2 * kTiles; ++cell)  // rows: tiles 0 to 5, then 5 down to 0
        map += "0 0 0 0 0 0 0 0 0 0 0 0 " +
               std::to_string(cell < kTiles ? cell : 2 * kTiles - 1 - cell) + " 0 0\n";
    ASSERT_EQ(load(make_library(sets), map), korvex::kTileLibraryRead);
    const Bytes loaded = canvas_bytes();

    clear();
    for (int cell = 0; cell < 2 * kTiles; ++cell) {
        const int number = cell < kTiles ? cell : 2 * kTiles - 1 - cell;
        draw(cell % kTiles, cell / kTiles, wide_tiles[static_cast<std::size_t>(number)]);
    }
    int differing = 0;
    for (int place = 0; place < kCanvas * kCanvas; ++place)
        differing += loaded[static_cast<std::size_t>(place)] != canvas_->places[place];
    EXPECT_EQ(differing, 0);
    // The last hex over (1000, 60): column 4 of row 1 (x0 180, y0 50), tile 1, tile row 10,
    // its run 6 (positions 762 to 888).
    EXPECT_EQ(loaded[static_cast<std::size_t>(korvex::canvas_place(1000, 60))], 16 * 1 + 6);
}

// til.pfp must be a file that can be read at the blocks' offsets: missing, a folder or a
// pipe, it cannot be read.
TEST_F(LoadTileLibrary, UnreadableLibraryGivesResultOne) {
    ASSERT_EQ(korvex::find_tile_blocks(make_library(solid_sets()).index, offsets_), 0);
    EXPECT_EQ(korvex::load_tile_library(offsets_, *library_),
              korvex::kTileLibraryUnreadable);  // missing
    std::filesystem::create_directory(dir_ / "til.pfp");
    EXPECT_EQ(korvex::load_tile_library(offsets_, *library_),
              korvex::kTileLibraryUnreadable);  // a directory
    std::filesystem::remove(dir_ / "til.pfp");
    ASSERT_EQ(mkfifo("til.pfp", 0600), 0);
    // The reader stops at once: the writer's end then breaks, which it ignores.
    std::thread writer([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        try {
            test_support::write_file(dir_ / "til.pfp", make_library(solid_sets()).file);
        } catch (const std::exception&) {
        }
    });
    EXPECT_EQ(korvex::load_tile_library(offsets_, *library_), korvex::kTileLibraryUnreadable);
    writer.join();
}

// Each set's block is the 188416 bytes of til.pfp from its offset, those past the end of the
// file 255, whether the block starts well inside the file, near its end, at its end or far
// past it, and whatever the other sets' offsets.
TEST_F(LoadTileLibrary, BlocksAreTheFileFromTheirOffsetsThen255) {
    constexpr std::size_t kBlock = 188416;
    auto pattern = [](std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 / 3);
        return bytes;
    };
    const struct {
        const char* name;
        std::size_t file_size;
        std::int32_t offset;
    } cases[] = {
        {"a block within a longer file", 3 * kBlock, 1000},
        {"a block ending at the file's end", kBlock + 5, 5},
        {"a block the file's end cuts", 1000, 1},
        {"one byte left", 1000, 999},
        {"at the file's end", 1000, 1000},
        {"just past it", 1000, 1001},
        {"at the largest offset", 1000, 0xFFFFFF},
        {"at the largest offset, the file reaching into it", 0xFFFFFF + 10, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = pattern(c.file_size);
        test_support::write_file(dir_ / "til.pfp", file);
        for (int set = 0; set < 16; ++set)  // the other sets at the file's start
            offsets_[set] = set == 9 ? c.offset : 1 + set;
        ASSERT_EQ(korvex::load_tile_library(offsets_, *library_), korvex::kTileLibraryRead);
        auto expected = [&](std::size_t offset) {
            Bytes bytes(kBlock, 255);
            for (std::size_t i = 0; i < kBlock && offset + i < file.size(); ++i)
                bytes[i] = file[offset + i];
            return bytes;
        };
        EXPECT_TRUE(block(9) == expected(static_cast<std::size_t>(c.offset)));
        EXPECT_TRUE(block(3) == expected(4));
    }
}

}  // namespace
