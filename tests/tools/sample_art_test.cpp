// Reads the sample terrain art and text map back with a decoder of its own and
// checks them against the formats and against the generator's tile and map model.
#include "sample_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sample_art::Bytes;
// Parses the generated index and library bytes with decoding code kept apart from the generator,
// then compares the result with what the generator's model functions return. index_offsets finds
// the block of each set, Art holds both byte buffers with those offsets, and decode unpacks one
// tile up to the limit where the next block starts. The index and library tests share one Art,
// built on first use and constant afterwards. The tile model tests need no file bytes, only
// sample_tile_pixel, while the map tests split the generated text into lines and parse the cells
// out of them.
constexpr int kSets = 16;
constexpr std::size_t kBlockBufferSize = 188416;
constexpr std::size_t kDirectoryStart = 8;
constexpr std::size_t kTileHeaderSize = 24;
constexpr int kRows = 50;
constexpr int kWidestCheckedRow = 300;  // beyond any run of the sample art

// Written out here rather than taken from the generator, so a misspelt name shows.
const char* const kNames[kSets] = {
    "T_CST_LD", "T_CLR_LD", "T_RD_LD",  "T_RIV_LD", "T_BCH_LD", "T_RF_LD",  "T_CTY_LD", "T_ISL_LD",
    "T_MNT_LD", "T_FRT_LD", "T_LAK_LD", "T_DES_LD", "T_FRM_LD", "T_DMT_LD", "T_SF1_LD", "T_SF2_LD"};

// Little-endian: the bytes 10 02 01 (hex) give 0x010210, or 66064. at() throws when a position
// lies beyond the buffer, so a bad offset ends the test instead of reading stray memory.
std::uint32_t le24(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16;
}

// Offsets from pfpdata.idx, looked up the way the converter does: first record
// whose name begins with the set's name and whose offset is not 0.
std::vector<std::uint32_t> index_offsets(const Bytes& idx) {
    // A set that is not found keeps offset 0, which the first index test reports by the set's
    // name.
    std::vector<std::uint32_t> offsets(kSets, 0);
    for (int s = 0; s < kSets; ++s) {
        // The length leaves out the terminator, so only the leading 7 or 8 characters are compared
        // and whatever follows the name in the record is ignored.
        const std::size_t n = std::strlen(kNames[s]);
        // Records of 16 bytes start at position 4. The search goes on while the offset is 0, which
        // passes over a matching record that holds a zero offset, and an incomplete record at the
        // end is not read.
        for (std::size_t at = 4; at + 16 <= idx.size() && offsets[s] == 0; at += 16)
            if (std::memcmp(&idx[at], kNames[s], n) == 0) offsets[s] = le24(idx, at + 12);
    }
    return offsets;
}

// The values index both DecodedTile::codes and the table of kind names in
// EveryTileDecodesToTheModel, so a new kind must go before kCodeKinds and into that table at the
// same place.
enum Code { kEnd, kSkip, kSkipZero, kFill, kFillCap, kLiteral, kLiteralCap, kCodeKinds };

struct DecodedTile {
    bool inside = true;  // every byte read lay within the block's stretch of the file
    int rows = 0;
    std::size_t end = 0;                   // file position after the 50th row
    std::vector<std::vector<int>> pixels;  // row, run position -> value or -1
    int codes[kCodeKinds] = {};
};

// Walks the codes of one tile whose data begins at file position `start`; `limit`
// is the first position that no longer belongs to the block.
DecodedTile decode(const Bytes& lib, std::size_t start, std::size_t limit) {
    DecodedTile tile;
    // Every position starts as -1, so cells that are skipped or lie after the end of a row stay
    // transparent, distinct from a painted value 0.
    tile.pixels.assign(kRows, std::vector<int>(kWidestCheckedRow, -1));
    std::size_t at = start + kTileHeaderSize;
    // Every code and value byte comes through here. At the limit it clears `inside` and returns
    // false without touching lib, which stops the decoding; the limit must therefore not exceed
    // the size of lib.
    auto next = [&](std::uint8_t& out) {
        if (at >= limit) return tile.inside = false;
        out = lib[at++];
        return true;
    };
    int c = 0;
    std::uint8_t b = 0, v = 0;
    // Positions past the checked width are counted but not stored, so an overlong run cannot write
    // outside the row.
    auto paint = [&](std::uint8_t value) {
        if (c < kWidestCheckedRow) tile.pixels[tile.rows][c] = value;
        ++c;
    };
    // The row count is tested before the next byte is taken, so `at` stays just behind the end
    // code of the 50th row and paint never sees a row number of 50.
    while (tile.rows < kRows && next(b)) {
        if (b == 0) {
            ++tile.codes[kEnd];
            ++tile.rows;
            c = 0;
        } else if (b == 1) {
            if (!next(v)) break;
            ++tile.codes[v == 0 ? kSkipZero : kSkip];
            c += v;
        } else if (b % 2 == 0) {
            // An even code paints b / 2 cells with one value: 10 followed by 5 gives five cells of
            // 5. The longest fill is 254, for 127 cells.
            if (!next(v)) break;
            ++tile.codes[b == 254 ? kFillCap : kFill];
            for (int i = 0; i < b / 2; ++i)
                paint(v);
        } else {
            ++tile.codes[b == 255 ? kLiteralCap : kLiteral];
            // An odd code from 3 up is followed by b / 2 values of its own: 7 takes the next three
            // bytes. When the data runs out here, the outer loop's next call fails too and ends
            // the tile.
            for (int i = 0; i < b / 2 && next(v); ++i)
                paint(v);
        }
    }
    tile.end = at;
    return tile;
}

// Members are initialised in the order they are declared, so idx must stay ahead of offsets, which
// is computed from it.
struct Art {
    Bytes idx = sample_art::make_tile_index();
    Bytes lib = sample_art::make_tile_library();
    std::vector<std::uint32_t> offsets = index_offsets(idx);
    // First file position after the block of each set: the next block's start or the end.
    std::uint32_t limit(int s) const {
        // Blocks need not lie in set order, so the nearest larger offset is searched for among all
        // sets. The set with the largest offset keeps the file size as its limit.
        std::uint32_t next = static_cast<std::uint32_t>(lib.size());
        for (std::uint32_t o : offsets)
            if (o > offsets[s]) next = std::min(next, o);
        return next;
    }
    DecodedTile tile(int s, int t) const {
        // Directory entries are 8 bytes apart, of which the first three are used as a distance
        // from the start of the block. Tile 5 has its entry at 8 + 8 * 5 = 48 bytes into the
        // block.
        const std::uint32_t d = le24(lib, offsets[s] + kDirectoryStart + 8 * t);
        return decode(lib, offsets[s] + d, limit(s));
    }
};

const Art& art() {
    static const Art a;
    return a;
}

TEST(SampleTileIndex, FindsEverySetAtTheStartOfItsBlock) {
    const Art& a = art();
    EXPECT_EQ((a.idx.size() - 4) % 16, 0u) << "records run to the end of the file";
    for (int s = 0; s < kSets; ++s) {
        EXPECT_NE(a.offsets[s], 0u) << kNames[s];
        EXPECT_EQ(a.offsets[s], sample_art::sample_block_offset(s)) << kNames[s];
        EXPECT_STREQ(sample_art::terrain_set_name(s), kNames[s]);
    }
    EXPECT_EQ(std::set<std::uint32_t>(a.offsets.begin(), a.offsets.end()).size(), 16u);
}

TEST(SampleTileIndex, HasTrapsAReaderMustPassOver) {
    const Bytes& idx = art().idx;
    int records = 0, zero_offset_matches = 0, other_names = 0;
    for (std::size_t at = 4; at + 16 <= idx.size(); at += 16, ++records) {
        bool known = false;
        for (const char* name : kNames)
            if (std::memcmp(&idx[at], name, std::strlen(name)) == 0) known = true;
        if (!known) ++other_names;
        if (known && le24(idx, at + 12) == 0) ++zero_offset_matches;
        EXPECT_NE(idx[at + 15], 0) << "byte 15 should be non-zero to catch 4-byte offsets";
    }
    EXPECT_GT(other_names, 1);
    EXPECT_EQ(zero_offset_matches, 1);
    // Since the other two kinds are counted, this leaves exactly 16 records with a known name and
    // a usable offset. As the test above finds one for each set, no set has a second.
    EXPECT_EQ(records, 16 + other_names + zero_offset_matches);
}

TEST(SampleTileLibrary, BlocksFitTheBufferAndTheLastEndsTheFile) {
    const Art& a = art();
    std::size_t furthest_end = 0;
    for (int s = 0; s < kSets; ++s) {
        // A block reaches at least to the end of its directory, 8 + 8 * 256 = 2056 bytes from its
        // start. The tile that ends last then moves the end further, whatever order the tiles are
        // stored in.
        std::size_t block_end = a.offsets[s] + kDirectoryStart + 8 * 256;
        for (int t = 0; t < 256; ++t)
            block_end = std::max(block_end, a.tile(s, t).end);
        EXPECT_EQ(block_end, a.offsets[s] + sample_art::sample_block_size(s)) << kNames[s];
        EXPECT_LE(block_end, a.limit(s)) << kNames[s];
        EXPECT_LT(block_end - a.offsets[s], kBlockBufferSize) << kNames[s];
        furthest_end = std::max(furthest_end, block_end);
    }
    EXPECT_EQ(furthest_end, a.lib.size()) << "the last block ends the file";
}

TEST(SampleTileLibrary, EveryTileDecodesToTheModel) {
    const Art& a = art();
    int codes[kCodeKinds] = {};
    for (int s = 0; s < kSets; ++s) {
        for (int t = 0; t < 256; ++t) {
            const DecodedTile tile = a.tile(s, t);
            // Bounds and row count are checked first, so a truncated tile is reported as such and
            // not as a pixel that differs.
            ASSERT_TRUE(tile.inside) << kNames[s] << " tile " << t << " reads past its block";
            ASSERT_EQ(tile.rows, kRows) << kNames[s] << " tile " << t;
            for (int k = 0; k < kCodeKinds; ++k)
                codes[k] += tile.codes[k];
            // The assertion only where a pixel differs: passing, it cost a third of the
            // test's time over its 61 million pixels.
            for (int r = 0; r < kRows; ++r) {
                for (int c = 0; c < kWidestCheckedRow; ++c) {
                    const int model = sample_art::sample_tile_pixel(s, t, r, c);
                    if (tile.pixels[r][c] != model) {
                        ASSERT_EQ(tile.pixels[r][c], model)
                            << kNames[s] << " tile " << t << " row " << r << " position " << c;
                    }
                }
            }
        }
    }
    const char* const kinds[kCodeKinds] = {"end of row",  "skip",    "skip of 0",     "fill",
                                           "fill of 127", "literal", "literal of 127"};
    for (int k = 0; k < kCodeKinds; ++k)
        EXPECT_GT(codes[k], 0) << "no " << kinds[k] << " code";
}

// Painted stretch of a tile row: first and one past the last painted run position.
std::pair<int, int> row_extent(int s, int t, int r) {
    // A row with no paint yields {-1, 0}, which fails the lowest allowed start of 0 in the hex
    // test. Gaps between the first and last painted positions do not show in the result.
    int first = -1, last = -1;
    for (int c = 0; c < kWidestCheckedRow; ++c)
        if (sample_art::sample_tile_pixel(s, t, r, c) >= 0) {
            if (first < 0) first = c;
            last = c;
        }
    return {first, last + 1};
}

TEST(SampleTileModel, TilesAreHexesWithTransparentCorners) {
    // Both bounds are inclusive, and the ends are one past the last painted position: row 0 may
    // start at 13 to 16 and end at 44 to 47.
    struct Row {
        int row, min_first, max_first, min_end, max_end;
    };
    const Row rows[] = {
        {0, 13, 16, 44, 47},   // flat top, about 30 wide
        {24, 0, 0, 60, 60},    // widest row, 60 wide
        {25, 0, 0, 60, 60},    // widest row, 60 wide
        {49, 13, 16, 44, 47},  // flat bottom
        {12, 5, 10, 50, 55},   // the sloping sides narrow towards the top
    };
    for (int s = 0; s < kSets; ++s)
        for (int t = 0; t < sample_art::sample_tile_count(s); ++t)
            for (const Row& want : rows) {
                const auto [first, end] = row_extent(s, t, want.row);
                EXPECT_GE(first, want.min_first)
                    << kNames[s] << " tile " << t << " row " << want.row;
                EXPECT_LE(first, want.max_first)
                    << kNames[s] << " tile " << t << " row " << want.row;
                EXPECT_GE(end, want.min_end) << kNames[s] << " tile " << t << " row " << want.row;
                EXPECT_LE(end, want.max_end) << kNames[s] << " tile " << t << " row " << want.row;
            }
}

TEST(SampleTileModel, SetsHaveOwnColoursAndTheirTilesDiffer) {
    std::map<int, int> owner;  // palette index -> set that paints it
    for (int s = 0; s < kSets; ++s) {
        const int count = sample_art::sample_tile_count(s);
        EXPECT_GE(count, 4);
        std::vector<std::vector<int>> looks;
        for (int t = 0; t < count; ++t) {
            std::vector<int> look;
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < 64; ++c) {
                    const int v = sample_art::sample_tile_pixel(s, t, r, c);
                    look.push_back(v);
                    if (v < 0) continue;
                    // emplace leaves an existing entry alone and returns it, so the first set to
                    // paint an index stays its owner and a later set using the same index fails
                    // the comparison.
                    const auto [it, fresh] = owner.emplace(v, s);
                    EXPECT_EQ(it->second, s) << "palette index " << v << " used by two sets";
                }
            for (const auto& earlier : looks)
                EXPECT_NE(earlier, look) << kNames[s] << " tile " << t;
            looks.push_back(look);
        }
    }
}

// ---- Text map ------------------------------------------------------------------

std::vector<std::string> crlf_lines(const std::string& text) {
    // A text that ends in CR LF gives no empty last line, while a last line without one is still
    // kept. Lone CR or LF characters stay inside their line, where the test below looks for them.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(SampleMap, LinesEndInCrLfWithCommentsWhereTheReaderMustPassThem) {
    const std::string text = sample_art::make_sample_map();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = crlf_lines(text);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n\x1a"), std::string::npos) << line;
        // The 2 stands for the CR LF that was split off, so a line may hold at most 250
        // characters.
        EXPECT_LT(line.size() + 2, 253u) << "longer than one read";
    }
    // Where comment lines stand, counted in data lines read before them.
    std::set<int> comments_after;
    int data_lines = 0;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] == ';')
            comments_after.insert(data_lines);
        else
            ++data_lines;
    }
    EXPECT_TRUE(comments_after.count(0)) << "before the header";
    EXPECT_TRUE(comments_after.count(1) || comments_after.count(2)) << "between header lines";
    // Three header lines and one skipped line make 4, so this comment stands between the two
    // skipped lines.
    EXPECT_TRUE(comments_after.count(4)) << "among the skipped lines";
    EXPECT_TRUE(std::any_of(comments_after.begin(), comments_after.end(), [](int n) {
        // Cell lines begin after 5 data lines and end at 5 + 44 * 39 = 1721; a comment counts here
        // only with cell lines on both sides of it.
        return n > 6 && n < 5 + 44 * 39;
    })) << "among the cell lines";
    EXPECT_EQ(data_lines, 3 + sample_art::kSkippedLineCount + 44 * 39);
}

TEST(SampleMap, CellLinesHoldTheModelAndUseEverySet) {
    std::vector<std::string> data;
    for (const std::string& line : crlf_lines(sample_art::make_sample_map()))
        if (line.empty() || line[0] != ';') data.push_back(line);
    ASSERT_EQ(data.size(), 5u + 44 * 39);
    EXPECT_EQ(data[0], "44");
    EXPECT_EQ(data[1], "39");
    EXPECT_EQ(data[2], std::to_string(sample_art::kSkippedLineCount));
    std::set<int> sets;
    for (int r = 0; r < 39; ++r)
        for (int c = 0; c < 44; ++c) {
            const std::string& line = data[5 + r * 44 + c];
            std::istringstream in(line);
            sample_art::MapCell cell{};
            int fields = 0;
            // Fields beyond the 17th are counted but not stored, so a line that is too long fails
            // the count below without writing past the cell.
            for (unsigned value = 0; in >> std::hex >> value; ++fields)
                if (fields < 17) cell[fields] = static_cast<std::uint8_t>(value);
            ASSERT_EQ(fields, 17) << line;
            EXPECT_EQ(cell, sample_art::sample_map_cell(c, r)) << "column " << c << " row " << r;
            const int set = cell[14];
            // This must hold before the set number is passed to sample_tile_count. With every
            // number below 16, sixteen distinct values at the end mean that each set occurs.
            ASSERT_LT(set, kSets) << line;
            sets.insert(set);
            EXPECT_LT(cell[12], sample_art::sample_tile_count(set)) << line;
            EXPECT_LE(cell[15], 36) << line;
        }
    EXPECT_EQ(sets.size(), 16u);
}

}  // namespace
