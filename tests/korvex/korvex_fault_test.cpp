// Fault tests of the korvex program, end to end, as tables of cases: inputs missing,
// empty, a folder in their place or cut short at every length; outputs that cannot be
// created or fail while written; the largest legal inputs and headers with extreme
// numbers. Every run must give its defined status, message and files, and no sanitizer
// report (the sanitizer build runs these same tests on the sanitized program).
//
// The prefix loops keep their runs cheap with small inputs. The output cases (suite
// KorvexOutputs) fail each output in turn, interrupt runs with signals, put links at output
// names and run korvex twice at once; the fault library of tests/support and resource limits
// set in the child stand in for a full disk, a failing rename and a user's Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/marked_bmp.h"
#include "korvex/bitmap_slices.h"
#include "korvex_usage.h"
#include "sample_art.h"
#include "support/test_support.h"
#include "terrain_bytes.h"

namespace {

using test_support::Bytes;
using test_support::folder_contents;
using test_support::ScratchDir;
namespace fs = std::filesystem;

// ---- Files of a run ------------------------------------------------------------

const std::vector<std::string> kOutputs = [] {
    std::vector<std::string> names = {"Map45.map"};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            names.push_back("map45" + std::to_string(i) + std::to_string(j) + ".bmp");
    names.push_back("map45.korvex");  // the record of the map
    return names;
}();
constexpr std::size_t kGameMapSize = 14561;
constexpr std::size_t kSliceSize = 921654;

const std::string& kUsage = kKorvexUsage;

// The size of each output of a map of `width` x `height` hexes; the record holds two bytes a
// hex.
std::size_t output_size(const std::string& name, int width = 0, int height = 0) {
    if (name == "map45.korvex") return 40 + 2 * static_cast<std::size_t>(width) * height + 4;
    return name == "Map45.map" ? kGameMapSize : kSliceSize;
}

std::string write_failure(const std::string& name) {
    return "Could not write " + name + ".\n";
}

// The outputs of an earlier run: an old map file, and slices as korvex writes them, marked,
// but of a colour of their own, which the run replaces without keeping them.
Bytes old_output(const std::string& name) {
    if (name == "Map45.map") return test_support::to_bytes("old " + name);
    Bytes slice(kSliceSize, static_cast<std::uint8_t>(name[6] * 16 + name[7]));
    pg2::put_marked_bmp_header(slice.data(), 640, 480);
    pg2::mark_bmp(slice, pg2::BmpMark::kKorvexSlice);
    return slice;
}

// Those outputs, made once and linked into every case's folder (test_support::SharedFiles):
// korvex renames its new files over them and never writes into them. A case that changes one
// makes it a copy of its own first.
void link_old_outputs(const ScratchDir& dir) {
    static const test_support::SharedFiles old_outputs([] {
        std::map<std::string, Bytes> files;
        for (const std::string& name : kOutputs)
            files[name] = old_output(name);
        return files;
    }());
    old_outputs.link_into(dir.path());
}

test_support::RunResult korvex(const ScratchDir& dir) {
    return test_support::run_program(KORVEX_PATH, {"m45.txt", "45"}, dir.path());
}

// ---- Small inputs and a model of what korvex makes of them -----------------------

constexpr int kGridColumns = 44;
constexpr int kGridRows = 39;
constexpr int kFields = 17;
constexpr int kBlockBufferSize = 188416;
constexpr int kCanvas = 2000;

// A 2 x 2 text map with a comment, a passed-over line and CR LF line ends; each cell line
// holds all 17 fields, fields 11 and 15 with two hexadecimal digits where they can.
const std::string kSmallMap =
    "; prefix test map\r\n"
    "2\r\n"
    "2\r\n"
    "1\r\n"
    "passed over\r\n"
    "0 1 2 3 4 5 6 7 8 9 A 1B 0 D 0 5 10\r\n"
    "; between cells\r\n"
    "F E D C B A 9 8 7 6 5 2C 0 3 0 A 1\r\n"
    "1 1 1 1 1 1 1 1 1 1 1 3D 0 1 0 14 1\r\n"
    "2 2 2 2 2 2 2 2 2 2 2 4E 0 2 0 24 2\r\n";

struct ModelMap {
    long width = 0;
    long height = 0;
    long hexes_read = 0;  // the cell lines the text holds, up to width x height
    std::uint8_t cells[kGridColumns][kGridRows][kFields] = {};
};

// The text map reader's reading of a small text map: lines shorter than 253 characters, numbers
// that fit in 32 bits, no 0x prefixes, at most 44 x 39 hexes. A second reading, for the prefix
// tests.
ModelMap read_model_map(std::string_view text) {
    std::string chars;  // after the DOS text rules
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (++i == text.size()) break;
            chars += text[i];
        } else if (text[i] == '\x1a') {
            break;
        } else {
            chars += text[i];
        }
    }
    std::vector<std::string> lines;  // data lines: comments left out
    for (std::size_t at = 0; at < chars.size();) {
        const std::size_t lf = chars.find('\n', at);
        const std::size_t end = lf == std::string::npos ? chars.size() : lf + 1;
        if (chars[at] != ';') lines.push_back(chars.substr(at, end - at));
        at = end;
    }
    ModelMap map;
    long skipped = 0;
    long* header[] = {&map.width, &map.height, &skipped};
    std::size_t next = 0;
    for (long* value : header) {
        if (next == lines.size()) return map;
        *value =
            std::clamp<long>(std::strtol(lines[next++].c_str(), nullptr, 10), INT_MIN, INT_MAX);
    }
    next += static_cast<std::size_t>(std::max(0L, skipped));
    for (long row = 0; row < map.height; ++row) {
        for (long column = 0; column < map.width; ++column) {
            if (next >= lines.size()) return map;
            ++map.hexes_read;
            const char* p = lines[next++].c_str();
            for (int field = 0; field < kFields; ++field) {
                char* end = nullptr;
                const long value = std::strtol(p, &end, 16);
                if (end == p) break;
                map.cells[column][row][field] = static_cast<std::uint8_t>(value & 0xFF);
                p = end;
            }
        }
    }
    return map;
}

// What korvex prints for a map the model read, and its status: refused when it has no hex or
// ends early, else nothing.
std::pair<int, std::string> model_verdict(const ModelMap& map) {
    if (map.width < 1 || map.height < 1)
        return {7, "\nMap m45.txt is " + std::to_string(map.width) + " x " +
                       std::to_string(map.height) + " hexes; a map has at least one.\n"};
    if (map.hexes_read < map.width * map.height)
        return {1, kUsage + "\nMap file m45.txt ends after " + std::to_string(map.hexes_read) +
                       " of its " + std::to_string(map.width * map.height) + " hexes.\n"};
    return {0, ""};
}

// The PG2 map file for a map the model read.
Bytes model_game_map(const ModelMap& map) {
    Bytes file(kGameMapSize, 0);
    auto put16 = [&](std::size_t at, long value) {
        file[at] = static_cast<std::uint8_t>(value & 0xFF);
        file[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    };
    put16(0, 45);
    put16(2, map.width);
    put16(4, map.height);
    const long rows = std::min<long>(map.height, kGridRows);
    const long columns = std::min<long>(map.width, kGridColumns);
    for (long row = 0; row < rows; ++row) {
        for (long column = 0; column < 45; ++column) {
            const std::size_t at = static_cast<std::size_t>(10 + 315 * row + 7 * column);
            const bool on_map = column < columns;
            file[at] = terrain_byte(on_map ? map.cells[column][row][15] : 0);
            file[at + 2] = on_map ? map.cells[column][row][11] : 0;
        }
    }
    const Bytes fixed = {0x01, 0x55, 0x01, 0x0C, 0x04, 0x01, 0x00, 0x0E};
    std::copy(fixed.begin(), fixed.end(), file.begin() + 12610);
    return file;
}

// A pfpdata.idx that puts every terrain set at `offset`, records in set order.
Bytes index_for_all_sets(std::uint32_t offset) {
    Bytes index = {'P', 'F', 'P', 0x1A};
    for (int set = 0; set < sample_art::kTerrainSetCount; ++set) {
        Bytes record(16, 0);
        const std::string_view name = sample_art::terrain_set_name(set);
        std::copy(name.begin(), name.end(), record.begin());
        for (int i = 0; i < 3; ++i)
            record[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
        index.insert(index.end(), record.begin(), record.end());
    }
    return index;
}

constexpr std::uint32_t kSmallBlockOffset = 8;
// Where the codes of the small library's tile end, before its empty rows: the block's lead,
// the directory entry of tile 0, the tile's header and its 22 code bytes.
constexpr std::size_t kSmallTileCodesEnd = kSmallBlockOffset + 8 + 8 + 24 + 22;

// A til.pfp of one small block at offset 8, which every terrain set shares: a file
// header, the block's 8 lead bytes, the directory entry of tile 0 alone (data at block
// position 16), then tile 0: 24 header bytes and three painted rows, then empty rows.
Bytes small_library() {
    Bytes library(kSmallBlockOffset, 'L');
    const Bytes block_lead = {'B', 'L', 'K', 0, 1, 0, 0, 0};
    const Bytes entry = {16, 0, 0, 0, 0, 0, 0, 0};
    library.insert(library.end(), block_lead.begin(), block_lead.end());
    library.insert(library.end(), entry.begin(), entry.end());
    library.insert(library.end(), 24, 0x5A);
    const Bytes codes = {
        1, 3,  6,  20, 7,  30, 31, 32, 0,      // skip 3, 3 x 20, literal 30 31 32
        4, 40, 0,                              // 2 x 40
        9, 50, 51, 52, 53, 1,  2,  2,  60, 0,  // literal 50..53, skip 2, 1 x 60
    };
    library.insert(library.end(), codes.begin(), codes.end());
    EXPECT_EQ(library.size(), kSmallTileCodesEnd);
    library.insert(library.end(), 47, 0);  // rows 3 to 49 are empty
    return library;
}

// A 2 x 1 map: column 0 names no terrain set, column 1 tile 0 of set 3, whose hex stands
// at x 45, y 25, wholly inside slice map4500.bmp.
const std::string kTwoHexMap =
    "2\n1\n0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 FF 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 0\n";
constexpr int kHexX0 = 45;
constexpr int kHexY0 = 25;

// The canvas values that tile 0 of the block buffer paints at (45, 25): the buffer holds
// what the file supplies and 255 after it, and nothing past the buffer is read.
std::map<std::pair<int, int>, std::uint8_t> model_paint(const Bytes& library) {
    Bytes buffer(kBlockBufferSize, 255);
    for (std::size_t i = kSmallBlockOffset;
         i < library.size() && i - kSmallBlockOffset < buffer.size(); ++i)
        buffer[i - kSmallBlockOffset] = library[i];
    std::map<std::pair<int, int>, std::uint8_t> painted;
    const std::size_t data = buffer[8] | buffer[9] << 8 | buffer[10] << 16;
    if (data + 24 > buffer.size()) return painted;
    std::size_t at = data + 24;
    int row = 0;
    long position = 0;
    auto put = [&](std::uint8_t value) {
        if (kHexX0 + position < kCanvas)
            painted[{kHexX0 + static_cast<int>(position), kHexY0 + row}] = value;
        ++position;
    };
    while (row < 50 && at < buffer.size()) {
        const std::uint8_t code = buffer[at++];
        if (code == 0) {
            ++row;
            position = 0;
        } else if (code == 1) {
            if (at == buffer.size()) break;
            position += buffer[at++];
        } else if (code % 2 == 0) {
            if (at == buffer.size()) break;
            const std::uint8_t value = buffer[at++];
            for (int i = 0; i < code / 2; ++i)
                put(value);
        } else {
            for (int i = 0; i < code / 2 && at < buffer.size(); ++i)
                put(buffer[at++]);
        }
    }
    return painted;
}

// Slice map4500.bmp: canvas x 45 to 684 and y 23 to 502, bottom row first.
Bytes model_first_slice(const std::map<std::pair<int, int>, std::uint8_t>& painted) {
    auto paint = [](Bytes& file, std::size_t at, std::uint8_t value) {
        file[at] = korvex::source_palette[value][2];
        file[at + 1] = korvex::source_palette[value][1];
        file[at + 2] = korvex::source_palette[value][0];
    };
    // The slice of a canvas all 0, made once; each model paints a copy of it.
    static const Bytes unpainted = [&] {
        Bytes file(kSliceSize, 0);
        // File size field 921654 = 0x000E1036, width 640, height 480.
        const Bytes header = {'B', 'M', 0x36, 0x10, 0x0E, 0, 0, 0,    0, 0, 54, 0, 0, 0,  40,
                              0,   0,   0,    0x80, 2,    0, 0, 0xE0, 1, 0, 0,  1, 0, 24, 0};
        std::copy(header.begin(), header.end(), file.begin());
        for (std::size_t at = 54; at < file.size(); at += 3)
            paint(file, at, 0);
        return file;
    }();
    Bytes file = unpainted;
    for (const auto& [place, value] : painted) {
        const auto [x, y] = place;
        if (x < 45 || x > 684 || y < 23 || y > 502) continue;
        paint(file,
              54 + static_cast<std::size_t>(502 - y) * 1920 + 3 * static_cast<std::size_t>(x - 45),
              value);
    }
    pg2::mark_bmp(file, pg2::BmpMark::kKorvexSlice);
    return file;
}

void write_small_inputs(const ScratchDir& dir) {
    test_support::write_file(dir / "m45.txt", kSmallMap);
    test_support::write_file(dir / "pfpdata.idx", index_for_all_sets(kSmallBlockOffset));
    test_support::write_file(dir / "til.pfp", small_library());
}

void write_sample_inputs(const ScratchDir& dir) {
    test_support::write_file(dir / "m45.txt", sample_art::make_sample_map());
    test_support::write_file(dir / "pfpdata.idx", sample_art::make_tile_index());
    test_support::write_file(dir / "til.pfp", sample_art::make_tile_library());
}

Bytes prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// ---- Inputs missing, empty or a folder -------------------------------------------

// Every output of an earlier run is there before each case. A run that stops on its
// inputs leaves them all as they were; an empty til.pfp is no error, but an empty text map
// is no map.
TEST(KorvexFault, InputMissingEmptyOrAFolder) {
    enum class State { kMissing, kEmpty, kFolder };
    struct Case {
        const char* input;
        State state;
        int status;
        std::string output;
    } cases[] = {
        {"m45.txt", State::kMissing, 1, kUsage + "\nCould not open map file m45.txt\n"},
        {"m45.txt", State::kEmpty, 7, "\nMap m45.txt is 0 x 0 hexes; a map has at least one.\n"},
        {"m45.txt", State::kFolder, 1, kUsage + "\nCould not open map file m45.txt\n"},
        {"pfpdata.idx", State::kMissing, 2, "Problem with pfpdata.idx\n"},
        {"pfpdata.idx", State::kEmpty, 2, "Problem with pfpdata.idx\n"},
        {"pfpdata.idx", State::kFolder, 2, "Problem with pfpdata.idx\n"},
        {"til.pfp", State::kMissing, 3, "Could not open til.pfp\n"},
        {"til.pfp", State::kEmpty, 0, ""},
        {"til.pfp", State::kFolder, 3, "Could not open til.pfp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " state " + std::to_string(static_cast<int>(c.state)));
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        fs::remove(dir / c.input);
        if (c.state == State::kEmpty) test_support::write_file(dir / c.input, Bytes{});
        if (c.state == State::kFolder) fs::create_directory(dir / c.input);
        const auto before = folder_contents(dir.path());

        const auto run = korvex(dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        if (c.status != 0) {
            EXPECT_EQ(folder_contents(dir.path()), before);
            continue;
        }
        // The record's size is that of the map read, which these inputs vary.
        for (const std::string& name : kOutputs) {
            if (name != "map45.korvex") {
                EXPECT_EQ(fs::file_size(dir / name), output_size(name)) << name;
            }
        }
        EXPECT_TRUE(fs::exists(dir / "map45.korvex"));
    }
}

// ---- Inputs cut short ------------------------------------------------------------
//
// Each input is cut short at many lengths, a run of korvex for each: every length below 64,
// each power of two and its neighbours, the lengths at which a part of the input that the
// test's faults depend on ends (a line, a field of the map file, an index record, a piece of
// a tile block) and their neighbours, 200 lengths drawn with a fixed seed, and the whole.

std::vector<std::size_t> cut_lengths(std::size_t size, const std::vector<std::size_t>& ends) {
    std::set<std::size_t> lengths = {size};
    auto add = [&](std::size_t length) {
        if (length <= size) lengths.insert(length);
    };
    for (std::size_t length = 0; length < 64; ++length)
        add(length);
    for (std::size_t power = 1; power <= 2 * size; power *= 2) {
        add(power - 1);
        add(power);
        add(power + 1);
    }
    for (const std::size_t end : ends) {
        add(end - 1);  // for an end of 0, past any size: left out
        add(end);
        add(end + 1);
    }
    std::uint64_t state = 0x9E3779B97F4A7C15;  // xorshift64: the same lengths every run
    for (int i = 0; i < 200; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        add(static_cast<std::size_t>(state % (size + 1)));
    }
    return {lengths.begin(), lengths.end()};
}

TEST(KorvexFault, CutLengthsHoldEveryEndAndItsNeighbours) {
    const std::vector<std::size_t> lengths = cut_lengths(1000, {100, 999});
    for (const std::size_t length :
         {0, 1, 63, 127, 128, 129, 511, 512, 513, 99, 100, 101, 998, 999, 1000})
        EXPECT_TRUE(std::binary_search(lengths.begin(), lengths.end(), length)) << length;
    EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
    EXPECT_EQ(lengths.back(), 1000u);
    EXPECT_GT(lengths.size(), 64u + 150u);  // most of the drawn lengths differ
    EXPECT_LT(lengths.size(), 400u);
}

// The lengths of kSmallMap that end one of its lines, or a digit of field 11 or 15 of a
// cell line: the fields that the map file carries, of two digits where they can be.
std::vector<std::size_t> text_map_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t lf = text.find('\n', line);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        ends.push_back(end);
        int field = 0;
        for (std::size_t at = line; at < end; ++field) {
            while (at < end && std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            const std::size_t start = at;
            while (at < end && !std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            if (field == 11 || field == 15) {
                for (std::size_t digit = start + 1; digit <= at; ++digit)
                    ends.push_back(digit);
            }
        }
        line = end;
    }
    return ends;
}

// Text that ends before the header gives a map of at least one hex is no map, and text that
// ends before the last cell line a map cut short: both are refused, and nothing is written. A
// prefix that holds every cell line, the last perhaps in part, gives the map file of the
// model's reading.
TEST(KorvexFault, TextMapCutShortAtManyLengths) {
    const Bytes whole = test_support::to_bytes(kSmallMap);
    int refused = 0;
    for (const std::size_t length : cut_lengths(whole.size(), text_map_ends(kSmallMap))) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        ScratchDir dir;
        write_small_inputs(dir);
        test_support::write_file(dir / "m45.txt", prefix(whole, length));
        const auto before = folder_contents(dir.path());

        const auto run = korvex(dir);
        const ModelMap model = read_model_map(std::string_view(kSmallMap).substr(0, length));
        const auto [status, output] = model_verdict(model);
        ASSERT_EQ(run.status, status) << run.output;
        ASSERT_EQ(run.output, output);
        ASSERT_EQ(run.errors, "");
        if (status != 0) {
            ++refused;
            ASSERT_EQ(folder_contents(dir.path()), before);
            continue;
        }
        ASSERT_EQ(test_support::read_file(dir / "Map45.map"), model_game_map(model));
    }
    EXPECT_GT(refused, 100);  // most prefixes end before the last cell line
}

// pfpdata.idx: a prefix passes when every terrain set's first record with a nonzero
// offset lies in it with at least its 15 examined bytes. The lengths tried hold the end of
// the lead and, for every record, the end of its examined bytes and its own end.
TEST(KorvexFault, TileIndexCutShortAtManyLengths) {
    const Bytes index = sample_art::make_tile_index();
    std::size_t needed = 0;  // the shortest prefix that holds every set's record
    std::vector<std::size_t> ends = {4};
    for (std::size_t at = 4; at < index.size(); at += 16) {
        ends.push_back(at + 15);
        ends.push_back(at + 16);
    }
    for (int set = 0; set < sample_art::kTerrainSetCount; ++set) {
        const std::string_view name = sample_art::terrain_set_name(set);
        for (std::size_t at = 4; at + 15 <= index.size(); at += 16) {
            const bool named = std::equal(name.begin(), name.end(), index.begin() + at);
            if (named && (index[at + 12] | index[at + 13] | index[at + 14]) != 0) {
                needed = std::max(needed, at + 15);
                break;
            }
        }
    }
    ASSERT_GT(needed, 0u);
    const std::vector<std::size_t> lengths = cut_lengths(index.size(), ends);
    ASSERT_TRUE(std::binary_search(lengths.begin(), lengths.end(), needed - 1));
    ASSERT_TRUE(std::binary_search(lengths.begin(), lengths.end(), needed));
    for (const std::size_t length : lengths) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        ScratchDir dir;
        write_small_inputs(dir);  // the sample's blocks lie past the end of this til.pfp
        test_support::write_file(dir / "pfpdata.idx", prefix(index, length));
        fs::create_directory(dir / "Map45.map");

        const auto run = korvex(dir);
        ASSERT_EQ(run.errors, "");
        if (length < needed) {
            ASSERT_EQ(run.status, 2) << run.output;
            ASSERT_EQ(run.output, "Problem with pfpdata.idx\n");
        } else {
            // Read and painted: the run reaches its outputs, and the folder fails them.
            ASSERT_EQ(run.status, 4) << run.output;
            ASSERT_EQ(run.output, write_failure("Map45.map"));
        }
    }
}

// til.pfp: the block holds what the file supplies and 255 after it, so every prefix paints
// what the model of the tile painter paints from that block; slice map4500.bmp shows it.
// The lengths tried end every byte of the block's lead and directory entry and of the tile's
// header and codes, and the last two of its rows.
TEST(KorvexFault, TileLibraryCutShortAtManyLengths) {
    const Bytes library = small_library();
    std::vector<std::size_t> ends;
    for (std::size_t end = kSmallBlockOffset; end <= kSmallTileCodesEnd; ++end)
        ends.push_back(end);
    ends.push_back(library.size() - 1);
    for (const std::size_t length : cut_lengths(library.size(), ends)) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        ScratchDir dir;
        write_small_inputs(dir);
        test_support::write_file(dir / "m45.txt", kTwoHexMap);
        const Bytes cut = prefix(library, length);
        test_support::write_file(dir / "til.pfp", cut);

        const auto run = korvex(dir);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.output, "");
        ASSERT_EQ(run.errors, "");
        ASSERT_EQ(test_support::read_file(dir / "map4500.bmp"),
                  model_first_slice(model_paint(cut)));
    }
}

// The whole small library paints the three rows of its tile.
TEST(KorvexFault, SmallLibraryModelPaintsItsTile) {
    const auto painted = model_paint(small_library());
    const std::map<std::pair<int, int>, std::uint8_t> expected = {
        {{48, 25}, 20}, {{49, 25}, 20}, {{50, 25}, 20}, {{51, 25}, 30}, {{52, 25}, 31},
        {{53, 25}, 32}, {{45, 26}, 40}, {{46, 26}, 40}, {{45, 27}, 50}, {{46, 27}, 51},
        {{47, 27}, 52}, {{48, 27}, 53}, {{51, 27}, 60}};
    EXPECT_EQ(painted, expected);
}

// ---- The largest legal inputs ----------------------------------------------------

// A 44 x 39 map of the sample's wide tile: rows of 127 pixels and more, so the tiles of the
// right-hand columns run off the canvas and are cut there pixel by pixel.
// At the slices' last column, x 1964, each row shows the rightmost column's tile.
TEST(KorvexFault, FullMapOfTilesRunningOffTheCanvas) {
    std::string map = "44\r\n39\r\n0\r\n";
    for (int i = 0; i < kGridColumns * kGridRows; ++i)
        map += "0 0 0 0 0 0 0 0 0 0 0 7 FF 0 F 1 0\r\n";
    ScratchDir dir;
    write_sample_inputs(dir);
    test_support::write_file(dir / "m45.txt", map);
    const auto run = korvex(dir);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    for (const std::string& name : kOutputs)
        EXPECT_EQ(fs::file_size(dir / name), output_size(name, kGridColumns, kGridRows)) << name;

    const Bytes map_file = test_support::read_file(dir / "Map45.map");
    EXPECT_EQ(map_file[10 + 315 * 38 + 7 * 43], kTerrainBytes[1]);
    EXPECT_EQ(map_file[10 + 315 * 38 + 7 * 43 + 2], 7);

    constexpr int kLastShownX = 1964;
    constexpr int kRightColumnX0 = 45 * 43;
    for (int row = 0; row < kGridRows; ++row) {
        for (int tile_row = 0; tile_row < 3; ++tile_row) {
            const int y = 50 * row + 25 + tile_row;
            if (y < 23 || y > 1942) continue;
            const int slice_j = (y - 23) / 480;
            const Bytes slice =
                test_support::read_file(dir / ("map452" + std::to_string(slice_j) + ".bmp"));
            const int file_row = 502 + 480 * slice_j - y;
            const std::size_t at =
                54 + static_cast<std::size_t>(file_row) * 1920 + 3 * (kLastShownX - 1325);
            const int value =
                sample_art::sample_tile_pixel(15, 255, tile_row, kLastShownX - kRightColumnX0);
            ASSERT_GE(value, 0);
            const Bytes expected = {korvex::source_palette[value][2],
                                    korvex::source_palette[value][1],
                                    korvex::source_palette[value][0]};
            EXPECT_EQ(Bytes(slice.begin() + static_cast<std::ptrdiff_t>(at),
                            slice.begin() + static_cast<std::ptrdiff_t>(at + 3)),
                      expected)
                << "row " << row << " tile row " << tile_row;
        }
    }
}

// A pfpdata.idx of nearly 1 MiB, the most that is read: 65514 records of other names, and of
// terrain set names with offset 0, before the sample's own records (or after them). The run
// gives the same files as with the sample's index.
TEST(KorvexFault, IndexOfOneMegabyte) {
    const Bytes sample_index = sample_art::make_tile_index();
    const int filler_records = static_cast<int>(((1u << 20) - sample_index.size()) / 16);
    Bytes filler;
    for (int i = 0; i < filler_records; ++i) {
        Bytes record(16, 0);
        const std::string_view name = i % 2 ? sample_art::terrain_set_name(i % 16) : "T_UNIT_LD";
        std::copy(name.begin(), name.end(), record.begin());
        if (i % 2 == 0) record[12] = static_cast<std::uint8_t>(i);  // other names: any offset
        record[13] = i % 2 ? 0 : 0x77;
        filler.insert(filler.end(), record.begin(), record.end());
    }
    Bytes filler_first = sample_index;
    filler_first.resize(4);
    filler_first.insert(filler_first.end(), filler.begin(), filler.end());
    filler_first.insert(filler_first.end(), sample_index.begin() + 4, sample_index.end());
    Bytes filler_last = sample_index;
    filler_last.insert(filler_last.end(), filler.begin(), filler.end());

    ScratchDir reference;
    write_sample_inputs(reference);
    ASSERT_EQ(korvex(reference).status, 0);
    const auto expected = folder_contents(reference.path());
    for (const Bytes* index : {&filler_first, &filler_last}) {
        SCOPED_TRACE(index == &filler_first ? "filler first" : "filler last");
        ASSERT_LE(index->size(), 1u << 20);
        ASSERT_GT(index->size(), (1u << 20) - 16);
        ScratchDir dir;
        write_sample_inputs(dir);
        test_support::write_file(dir / "pfpdata.idx", *index);
        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        // The record differs: its check of the terrain art is of this index.
        auto contents = folder_contents(dir.path());
        auto reference_contents = expected;
        for (const char* name : {"pfpdata.idx", "map45.korvex"}) {
            EXPECT_EQ(contents.erase(name), 1u) << name;
            reference_contents.erase(name);
        }
        EXPECT_TRUE(contents == reference_contents) << "the outputs differ from the sample run";
    }
}

// ---- Extreme numbers -------------------------------------------------------------

// Header numbers at and past the 32-bit limits. Sizes of 0 or less are no map, more than
// 44 x 39 too many hexes, and a skip count that passes over every line leaves the map cut
// short: each is refused before pfpdata.idx is read.
TEST(KorvexFault, TextMapHeadersWithExtremeNumbers) {
    std::string cells;
    for (int i = 0; i < 4; ++i)
        cells += "0 0 0 0 0 0 0 0 0 0 0 5A 0 0 0 8 0\n";
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string output;
        std::uint16_t width16, height16;  // map file header, when written
    } cases[] = {
        {"largest width", "2147483647\n1\n0\n" + cells, 7,
         "\nMap m45.txt is 2147483647 x 1 hexes; at most 44 x 39 fit.\n", 0, 0},
        {"largest height", "1\n2147483647\n0\n" + cells, 7,
         "\nMap m45.txt is 1 x 2147483647 hexes; at most 44 x 39 fit.\n", 0, 0},
        {"width saturates", "99999999999\n1\n0\n", 7,
         "\nMap m45.txt is 2147483647 x 1 hexes; at most 44 x 39 fit.\n", 0, 0},
        {"2^32 + 40 saturates, not 40", "4294967336\n1\n0\n", 7,
         "\nMap m45.txt is 2147483647 x 1 hexes; at most 44 x 39 fit.\n", 0, 0},
        {"smallest sizes", "-2147483648\n-2147483648\n0\n" + cells, 7,
         "\nMap m45.txt is -2147483648 x -2147483648 hexes; a map has at least one.\n", 0, 0},
        {"width saturates downwards", "-99999999999\n39\n0\n" + cells, 7,
         "\nMap m45.txt is -2147483648 x 39 hexes; a map has at least one.\n", 0, 0},
        {"width -1 with 39 rows", "-1\n39\n0\n" + cells, 7,
         "\nMap m45.txt is -1 x 39 hexes; a map has at least one.\n", 0, 0},
        {"largest skip count passes over every line", "2\n2\n2147483647\n" + cells, 1,
         kUsage + "\nMap file m45.txt ends after 0 of its 4 hexes.\n", 0, 0},
        {"negative skip count skips nothing", "2\n2\n-2147483648\n" + cells, 0, "", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        test_support::write_file(dir / "m45.txt", c.text);
        if (c.status != 0) fs::remove(dir / "pfpdata.idx");  // refused before it is read
        const auto before = folder_contents(dir.path());

        const auto run = korvex(dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        if (c.status != 0) {
            EXPECT_EQ(folder_contents(dir.path()), before);
            continue;
        }
        const Bytes map_file = test_support::read_file(dir / "Map45.map");
        ASSERT_EQ(map_file.size(), kGameMapSize);
        EXPECT_EQ(test_support::le16(map_file, 2), c.width16);
        EXPECT_EQ(test_support::le16(map_file, 4), c.height16);
        EXPECT_EQ(map_file, model_game_map(read_model_map(c.text))) << "map file";
    }
}

// pfpdata.idx offsets and til.pfp directory entries at their extremes: a block past the
// end of the file, a tile whose data or header lies beyond the block buffer or reaches
// its very end. Each run succeeds and paints only what the buffer holds.
TEST(KorvexFault, LibraryOffsetsAtTheirExtremes) {
    auto library_with_tile_at = [](std::uint32_t data, const Bytes& tile) {
        Bytes library(kSmallBlockOffset, 'L');
        Bytes block(kBlockBufferSize + 256, 0);
        for (int i = 0; i < 3; ++i)
            block[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data >> (8 * i));
        std::copy(tile.begin(), tile.end(),
                  block.begin() + std::min<std::size_t>(data, block.size() - tile.size()));
        library.insert(library.end(), block.begin(), block.end());
        return library;
    };
    Bytes tile(24, 0x5A);
    const Bytes codes = {255};  // a literal run of 127 that the buffer's end cuts short
    tile.insert(tile.end(), codes.begin(), codes.end());
    tile.insert(tile.end(), 127, 77);
    struct Case {
        const char* name;
        std::uint32_t block_offset;
        Bytes library;
    } cases[] = {
        {"block far past the end of the file", 0xFFFFFF, small_library()},
        {"tile data past the buffer", kSmallBlockOffset, library_with_tile_at(0xFFFFFF, tile)},
        {"tile header reaching past the buffer", kSmallBlockOffset,
         library_with_tile_at(kBlockBufferSize - 23, tile)},
        {"tile header ending the buffer", kSmallBlockOffset,
         library_with_tile_at(kBlockBufferSize - 24, tile)},
        {"literal run cut by the buffer's end", kSmallBlockOffset,
         library_with_tile_at(kBlockBufferSize - 24 - 1 - 40, tile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        test_support::write_file(dir / "m45.txt", kTwoHexMap);
        test_support::write_file(dir / "pfpdata.idx", index_for_all_sets(c.block_offset));
        test_support::write_file(dir / "til.pfp", c.library);
        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        const Bytes seen = c.block_offset == kSmallBlockOffset ? c.library : Bytes{};
        EXPECT_EQ(test_support::read_file(dir / "map4500.bmp"),
                  model_first_slice(model_paint(seen)));
    }
}

// ---- Outputs failing, interrupted, behind links, written by two runs at once ---------------
//
// Every case starts from the outputs of an earlier run. A run that fails or is stopped before
// its renames leaves them all byte for byte as they were and no temporary behind; a run that
// succeeds replaces them all.

using test_support::ChildSetup;
using Contents = std::map<std::string, Bytes>;

test_support::RunResult korvex(const ScratchDir& dir, const ChildSetup& setup,
                               const std::vector<std::string>& args = {"m45.txt", "45"}) {
    return test_support::run_program(KORVEX_PATH, args, dir.path(), setup);
}

ChildSetup with_faults(std::vector<std::pair<std::string, std::string>> settings) {
    return test_support::with_fault_library(FAULT_PRELOAD, std::move(settings));
}

// The outputs a run of the small inputs makes, in a folder of its own.
const Contents& new_small_outputs() {
    static const Contents outputs = [] {
        ScratchDir dir;
        write_small_inputs(dir);
        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0) << run.output;
        Contents contents = folder_contents(dir.path());
        for (const char* input : {"m45.txt", "pfpdata.idx", "til.pfp"})
            contents.erase(input);
        return contents;
    }();
    return outputs;
}

// What a folder of the small inputs and the old outputs holds, as most output cases start;
// and what it holds after a run that replaces every output. Every such folder is made alike,
// so they are read once.
const Contents& old_contents() {
    static const Contents contents = [] {
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        return folder_contents(dir.path());
    }();
    return contents;
}

const Contents& new_contents() {
    static const Contents contents = [] {
        Contents replaced = old_contents();
        for (const std::string& output : kOutputs)
            replaced[output] = new_small_outputs().at(output);
        return replaced;
    }();
    return contents;
}

// What a run of korvex leaves beside its outputs only when it is killed: a temporary
// <output>.korvex-<k>.tmp, an old output's second name <output>.korvex-<k>.old, or its lock
// Map45.map.korvex-<k>.lock, k a slot from 1 to 8.
bool is_left_by_a_killed_run(const std::string& name) {
    const std::regex left(R"((.*)\.korvex-[1-8]\.(tmp|old|lock))");
    std::smatch parts;
    return std::regex_match(name, parts, left) &&
           std::find(kOutputs.begin(), kOutputs.end(), parts[1].str()) != kOutputs.end() &&
           (parts[2] != "lock" || parts[1] == "Map45.map");
}

// A folder in which no temporary can be created: the first output fails, nothing changes.
TEST(KorvexOutputs, ReadOnlyFolder) {
    if (geteuid() == 0 && test_support::runs_windows_executables())
        GTEST_SKIP() << "wine's prefix belongs to root: it cannot run as nobody";
    ScratchDir dir;
    write_small_inputs(dir);
    link_old_outputs(dir);
    const Contents before = folder_contents(dir.path());
    // Readable and searchable by everyone, writable by no one: as root the tool runs as
    // nobody, since root would write into it anyway.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const auto run = korvex(dir, ChildSetup{.unprivileged = true});
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output, write_failure("Map45.map"));
    EXPECT_EQ(folder_contents(dir.path()), before);
}

// Each output in turn fails: a folder at its name, a write to its temporary failing as on a
// full disk, a file-size limit, a rename failing (also where there are no hard links and the
// old outputs are kept as copies), the old output write-protected. Every output stays as it
// was: a rename that fails puts back the outputs renamed before it.
TEST(KorvexOutputs, EachOutputFailingInTurn) {
    enum class How { kFolder, kWriteFails, kFileSizeLimit, kRenameFails, kWriteProtected };
    struct Case {
        std::string name;
        How how;
        std::size_t failing;  // index into kOutputs
        long long value = 0;  // the limit or the rename's number
        std::vector<std::pair<std::string, std::string>> more_faults{};
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        cases.push_back({"a folder at " + kOutputs[i], How::kFolder, i});
        cases.push_back({"writing " + kOutputs[i] + " fails", How::kWriteFails, i});
    }
    cases.push_back({"file-size limit below the map file", How::kFileSizeLimit, 0, 14560});
    cases.push_back({"file-size limit below a slice", How::kFileSizeLimit, 1, 921653});
    cases.push_back({"the first rename fails", How::kRenameFails, 0, 1});
    cases.push_back({"the sixth rename fails", How::kRenameFails, 5, 6});
    cases.push_back({"the seventh rename fails", How::kRenameFails, 6, 7});
    cases.push_back({"the last slice's rename fails", How::kRenameFails, 12, 13});
    cases.push_back({"the last rename fails: the record's", How::kRenameFails, 13, 14});
    cases.push_back({"the seventh rename fails without hard links (the old outputs moved aside)",
                     How::kRenameFails,
                     6,
                     7,
                     {{"PG2_FAULT_NO_HARD_LINKS", "1"}}});
    cases.push_back({"the map file write-protected", How::kWriteProtected, 0});
    cases.push_back({"map4511.bmp write-protected", How::kWriteProtected, 6});
    std::vector<std::string> left_out;
    for (const Case& c : cases) {
        const bool native_only = c.how != How::kFolder && c.how != How::kWriteProtected;
        if (native_only && test_support::runs_windows_executables()) {
            left_out.push_back(c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string& failing = kOutputs[c.failing];
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        ChildSetup setup;
        std::string message = write_failure(failing);
        switch (c.how) {
            case How::kFolder:
                fs::remove(dir / failing);
                fs::create_directory(dir / failing);
                break;
            case How::kWriteFails:
                setup = with_faults({{"PG2_FAULT_FAIL_CREATED", std::to_string(c.failing + 1)}});
                break;
            case How::kFileSizeLimit:
                setup.file_size_limit = c.value;
                break;
            case How::kRenameFails: {
                auto faults = c.more_faults;
                faults.emplace_back("PG2_FAULT_FAIL_RENAME", std::to_string(c.value));
                setup = with_faults(faults);
                break;
            }
            case How::kWriteProtected:
                test_support::own_copy(dir / failing);
                fs::permissions(dir / failing, fs::perms::owner_read | fs::perms::group_read |
                                                   fs::perms::others_read);
                message = "Could not write " + failing + ": it is write-protected.\n";
                break;
        }
        Contents expected = old_contents();
        if (c.how == How::kFolder)
            expected[failing] = test_support::to_bytes(test_support::kFolderEntry);

        const auto run = korvex(dir, setup);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.output, message);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder_contents(dir.path()), expected);
    }
    if (!left_out.empty()) {
        std::string names;
        for (const std::string& name : left_out)
            names += "\n  " + name;
        GTEST_SKIP() << "cases left out (resource limits and the fault library do not reach a "
                        "Windows program):"
                     << names;
    }
}

// A signal stops the run: while the map file or a slice is written, or during the renames.
// The run ends by that signal (the tool removes its temporaries and raises it again); before
// the renames nothing has changed, and a signal during them waits for the last one, so that
// all fourteen outputs are new (or, when a rename fails, all old). Every signal that ends a
// run is handled so; SIGPIPE is ignored, and so is a signal ignored when korvex starts
// (nohup). SIGKILL, which no program can catch, leaves temporaries, its lock and, in the
// commit, old outputs' second names, never a cut file under an output name; the next run
// finds them and clears them, and leaves all fourteen new and nothing else.
TEST(KorvexOutputs, InterruptedRun) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    enum class End { kOld, kNew, kLeftovers };
    struct Case {
        std::string name;
        int sig;
        std::vector<std::pair<std::string, std::string>> when;
        End end = End::kOld;
        bool survived = false;        // the run ends normally, all new
        std::size_t new_outputs = 0;  // a killed run's outputs already in place
        std::size_t leftovers = 0;    // what a killed run left beside them
        std::size_t at_names = 14;    // outputs at their names after a kill, old or new
    };
    std::vector<Case> cases = {
        {"SIGTERM while the map file is written", SIGTERM, {{"PG2_FAULT_SIGNAL_FILE", "1"}}},
        {"SIGINT in the sixth slice",
         SIGINT,
         {{"PG2_FAULT_SIGNAL_FILE", "7"}, {"PG2_FAULT_SIGNAL_WRITE", "3"}}},
        {"SIGHUP in the last slice", SIGHUP, {{"PG2_FAULT_SIGNAL_FILE", "13"}}},
        {"SIGQUIT at the first rename", SIGQUIT, {{"PG2_FAULT_SIGNAL_RENAME", "1"}}, End::kNew},
        {"SIGTERM at the fifth rename", SIGTERM, {{"PG2_FAULT_SIGNAL_RENAME", "5"}}, End::kNew},
        {"SIGTERM at the seventh rename, which fails",
         SIGTERM,
         {{"PG2_FAULT_SIGNAL_RENAME", "7"}, {"PG2_FAULT_FAIL_RENAME", "7"}}},
        {"SIGHUP ignored", SIGHUP, {{"PG2_FAULT_SIGNAL_FILE", "7"}}, End::kNew, true},
        {"SIGPIPE", SIGPIPE, {{"PG2_FAULT_SIGNAL_FILE", "7"}}, End::kNew, true},
        // The lock and seven temporaries.
        {"SIGKILL in the sixth slice",
         SIGKILL,
         {{"PG2_FAULT_SIGNAL_FILE", "7"}},
         End::kLeftovers,
         false,
         0,
         8},
        // Four outputs new; the lock, ten temporaries and fourteen second names.
        {"SIGKILL at the fifth rename",
         SIGKILL,
         {{"PG2_FAULT_SIGNAL_RENAME", "5"}},
         End::kLeftovers,
         false,
         4,
         25},
        // Without hard links the fourteen old outputs are renamed aside first: every name is
        // empty; the lock, fourteen temporaries and fourteen second names.
        {"SIGKILL at the first rename of a new output, no hard links",
         SIGKILL,
         {{"PG2_FAULT_SIGNAL_RENAME", "15"}, {"PG2_FAULT_FAT", "1"}},
         End::kLeftovers,
         false,
         0,
         29,
         0},
        {"SIGTERM in the sixth slice, no hard links",
         SIGTERM,
         {{"PG2_FAULT_SIGNAL_FILE", "7"}, {"PG2_FAULT_FAT", "1"}}},
    };
    for (const auto& [name, sig] : {std::pair{"SIGALRM", SIGALRM},
                                    {"SIGUSR1", SIGUSR1},
                                    {"SIGUSR2", SIGUSR2},
                                    {"SIGXCPU", SIGXCPU},
                                    {"SIGVTALRM", SIGVTALRM},
                                    {"SIGPROF", SIGPROF}}) {
        cases.push_back({std::string(name) + " in the third slice",
                         sig,
                         {{"PG2_FAULT_SIGNAL_FILE", "4"}, {"PG2_FAULT_SIGNAL_WRITE", "2"}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        auto settings = c.when;
        settings.emplace_back("PG2_FAULT_SIGNAL", std::to_string(c.sig));
        ChildSetup setup = with_faults(settings);
        if (c.sig == SIGHUP && c.survived) setup.ignored_signals = {c.sig};

        const auto run = korvex(dir, setup);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        if (c.survived) {
            EXPECT_EQ(run.status, 0);
        } else {
            EXPECT_EQ(run.end_signal, c.sig);
        }
        Contents after = folder_contents(dir.path());
        if (c.end != End::kLeftovers) {
            EXPECT_EQ(after, c.end == End::kNew ? new_contents() : old_contents());
            continue;
        }
        EXPECT_EQ(
            std::erase_if(after,
                          [](const auto& entry) { return is_left_by_a_killed_run(entry.first); }),
            c.leftovers);
        std::size_t new_ones = 0, old_ones = 0;
        for (const std::string& output : kOutputs) {
            new_ones += after.count(output) != 0 && after.at(output) == new_contents().at(output);
            old_ones += after.count(output) != 0 && after.at(output) == old_contents().at(output);
        }
        EXPECT_EQ(new_ones, c.new_outputs) << "outputs new after the kill";
        EXPECT_EQ(old_ones + new_ones, c.at_names) << "outputs at their names, whole";

        const auto again = korvex(dir, {});
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(again.output, "");
        EXPECT_EQ(folder_contents(dir.path()), new_contents()) << "after the next run";
    }
}

// ---- Windows: an output held open, and Ctrl-C, under wine ------------------------------
//
// The console helper of tests/windows (PG2_CONSOLE_HELPER_EXE, set by tools/test_windows.sh)
// holds map4511.bmp, the seventh output, open as a picture viewer would, starts korvex.exe in
// a console of its own and presses Ctrl-C there: as soon as the map file has been renamed
// over its old file, so that korvex is retrying the rename of the held slice and its console
// handler, on a thread of its own, must wait for the end of the commit; or as soon as the
// first temporary exists. It prints korvex's exit code last.
//
// korvex.exe writes the small set in a few tens of milliseconds, and Ctrl-C takes a few
// milliseconds to reach it, many more on a loaded machine: pressed once the first temporary
// exists, it could come after the run had ended (exit code 0, or the helper finding no
// console to attach to). So that case holds map4511.bmp with delete sharing until 300 ms
// after Ctrl-C as well: korvex cannot end before Ctrl-C reaches it, as in the renames' cases
// (it retries the held slice's rename for a second), and Ctrl-C still lands wherever the run
// has got to, among the temporaries or in the commit.

// A Linux path as wine names it.
std::string wine_path(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

TEST(KorvexOutputs, HeldSliceAndCtrlCUnderWindows) {
    if (!test_support::runs_windows_executables())
        GTEST_SKIP() << "Windows only: tools/test_windows.sh runs it under wine";
    const char* helper = std::getenv("PG2_CONSOLE_HELPER_EXE");
    const char* korvex_exe = std::getenv("PG2_KORVEX_EXE");
    ASSERT_NE(helper, nullptr) << "PG2_CONSOLE_HELPER_EXE names no console helper";
    ASSERT_NE(korvex_exe, nullptr);
    const std::string held_message =
        "Could not write map4511.bmp: it is open in another program.\n";
    const std::vector<std::string> hold = {"--hold", "map4511.bmp"};
    const std::vector<std::string> hold_sharing = {"--hold", "map4511.bmp", "--share-delete"};
    const std::vector<std::string> after_first_rename = {"--ctrl-c", "--when-grown", "Map45.map"};
    enum class End { kOld, kNew, kOldOrNew };
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> options;
        std::string output;
        End end;
    } cases[] = {
        {"map4511.bmp held without delete sharing: refused before any rename",
         {hold},
         held_message + "exit code 0x00000004\n",
         End::kOld},
        {"map4511.bmp held with delete sharing: its rename refused for a second, then all put "
         "back",
         {hold_sharing},
         held_message + "exit code 0x00000004\n",
         End::kOld},
        {"Ctrl-C during the renames, map4511.bmp released after it: all new",
         {hold_sharing, after_first_rename, {"--release-after-ctrl-c"}},
         "exit code 0xC000013A\n",
         End::kNew},
        {"Ctrl-C during the renames, map4511.bmp held on: all put back",
         {hold_sharing, after_first_rename},
         "exit code 0xC000013A\n",
         End::kOld},
        {"Ctrl-C once the first temporary exists, map4511.bmp released after it",
         {hold_sharing,
          {"--ctrl-c", "--when-present", "*.korvex-*.tmp"},
          {"--release-after-ctrl-c"}},
         "exit code 0xC000013A\n",
         End::kOldOrNew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        const Contents old_contents = folder_contents(dir.path());
        Contents new_contents = old_contents;
        for (const std::string& output : kOutputs)
            new_contents[output] = new_small_outputs().at(output);
        std::vector<std::string> args;
        for (const auto& options : c.options)
            args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--", wine_path(korvex_exe), "m45.txt", "45"});

        const auto run = test_support::run_program("console_helper", args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
        const Contents after = folder_contents(dir.path());
        if (c.end == End::kOldOrNew) {
            EXPECT_TRUE(after == old_contents || after == new_contents)
                << "a mixed set, or a temporary left";
        } else {
            EXPECT_TRUE(after == (c.end == End::kNew ? new_contents : old_contents))
                << "not all " << (c.end == End::kNew ? "new" : "old");
        }
    }
}

// A map maker's files that look like temporaries of korvex's stay, however old: only names of
// korvex's own outputs in a slot whose lock file, empty, no run holds are a killed run's.
TEST(KorvexOutputs, UserFilesLikeTemporariesStay) {
    ScratchDir dir;
    write_small_inputs(dir);
    link_old_outputs(dir);
    const std::vector<std::pair<std::string, std::string>> users = {
        {"notes.korvex-backup.tmp", "notes"},
        {"thesis.talben-finals.tmp", "thesis"},
        {"Map45.map.korvex-Old123.tmp", "another pattern"},
        {"map4511.bmp.korvex-1.tmp", "named like a temporary, with no lock"},
        // korvex's lock files are empty: one that holds something is not a dead run's, and
        // neither are the names of its slot.
        {"Map45.map.korvex-1.lock", "a note named like a lock"},
    };
    for (const auto& [name, text] : users)
        test_support::write_file(dir / name, text);
    fs::create_symlink("nowhere", dir / "mylink.korvex-Linked.tmp");
    for (const std::string& output : kOutputs)
        test_support::own_copy(dir / output);  // their times change below
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (!fs::is_symlink(entry.symlink_status())) fs::last_write_time(entry.path(), long_ago);
    Contents expected = folder_contents(dir.path());
    for (const std::string& output : kOutputs)
        expected[output] = new_small_outputs().at(output);

    const auto run = korvex(dir, {});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(folder_contents(dir.path()), expected);
}

// Each output's temporary is closed once it is written; only the set's folder and lock stay
// open: under a low limit of open files the run succeeds as without it, leaving nothing else.
TEST(KorvexOutputs, LowLimitOfOpenFiles) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "resource limits need Linux";
    for (const long long limit : {7, 10, 16}) {
        SCOPED_TRACE(limit);
        ScratchDir dir;
        write_small_inputs(dir);
        link_old_outputs(dir);
        ChildSetup setup;
        setup.open_files_limit = limit;
        const auto run = korvex(dir, setup);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(folder_contents(dir.path()), new_contents());
    }
}

// A symbolic link at an output name, to a file of the user's or to nothing, is replaced by
// the new file; what it pointed to is never written or made.
TEST(KorvexOutputs, LinksAtOutputNamesAreReplaced) {
    ScratchDir dir;
    write_small_inputs(dir);
    fs::create_directory(dir / "elsewhere");
    const Bytes target = test_support::to_bytes("a file of the user's");
    test_support::write_file(dir / "elsewhere" / "kept", target);
    fs::create_symlink("elsewhere/kept", dir / "Map45.map");
    fs::create_symlink("elsewhere/none", dir / "map4511.bmp");

    const auto run = korvex(dir, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    for (const char* name : {"Map45.map", "map4511.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_EQ(test_support::read_file(dir / name), new_small_outputs().at(name)) << name;
    }
    EXPECT_EQ(test_support::read_file(dir / "elsewhere" / "kept"), target);
    EXPECT_EQ(test_support::list_dir(dir / "elsewhere"), std::vector<std::string>{"kept"});
}

// Two runs at once in one folder, of two maps with the same number: every output is whole,
// the file of one run or of the other. The fault library slows every write, so that the two
// runs overlap from their first file to their last.
TEST(KorvexOutputs, TwoRunsAtOnce) {
    std::string uniform = "44\r\n39\r\n0\r\n";
    for (int i = 0; i < kGridColumns * kGridRows; ++i)
        uniform += "0 0 0 0 0 0 0 0 0 0 0 7 3 0 9 1 0\r\n";
    auto write_inputs = [&](const ScratchDir& dir) {
        write_sample_inputs(dir);
        fs::rename(dir / "m45.txt", dir / "a.txt");
        test_support::write_file(dir / "b.txt", uniform);
    };
    Contents alone[2];
    for (int k = 0; k < 2; ++k) {
        ScratchDir dir;
        write_inputs(dir);
        ASSERT_EQ(korvex(dir, {}, {k == 0 ? "a.txt" : "b.txt", "45"}).status, 0);
        alone[k] = folder_contents(dir.path());
    }
    for (const std::string& name : kOutputs)
        ASSERT_NE(alone[0].at(name), alone[1].at(name)) << name << ": the maps must differ in it";

    ScratchDir dir;
    write_inputs(dir);
    const ChildSetup slow = with_faults({{"PG2_FAULT_SLOW_US", "300"}});
    auto first = std::async(std::launch::async, [&] { return korvex(dir, slow, {"a.txt", "45"}); });
    auto second = std::async(std::launch::async, [&] {
        return korvex(dir, slow, {"b.txt", "45"});
    });
    const test_support::RunResult results[] = {first.get(), second.get()};
    Contents after = folder_contents(dir.path());
    // Under wine, as on Windows, opening a slice can be refused for the moment the other run
    // renames its own over it (EACCES): the run keeps what it could not read as an edit, as
    // for any file that cannot be read. Each such file is named in the run's output and is a
    // whole slice of one of the two runs. On Linux the open sees one file or the other, and
    // nothing is kept.
    const std::regex kept_line(
        R"(Kept the edited (map45[0-2][0-3]\.bmp) as (map45[0-2][0-3]\.edit[12]\.bmp)\.)");
    for (const auto& result : results) {
        EXPECT_EQ(result.status, 0);
        if (!test_support::runs_windows_executables()) {
            EXPECT_EQ(result.output, "");
            continue;
        }
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch kept;
            ASSERT_TRUE(std::regex_match(line, kept, kept_line)) << line;
            const std::string slice = kept[1], edit = kept[2];
            ASSERT_TRUE(after.count(edit)) << line;
            EXPECT_TRUE(after.at(edit) == alone[0].at(slice) ||
                        after.at(edit) == alone[1].at(slice))
                << edit << " is no slice of either run";
            after.erase(edit);
        }
    }
    auto names = [](const Contents& contents) {
        std::vector<std::string> listed;
        for (const auto& entry : contents)
            listed.push_back(entry.first);
        return listed;
    };
    EXPECT_EQ(names(after), names(alone[0]));  // no temporary, no other file
    for (const std::string& name : kOutputs) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(after.at(name) == alone[0].at(name) || after.at(name) == alone[1].at(name))
            << name << " mixes the two runs";
    }
}

// A pfpdata.idx of more than 1 MiB is refused as soon as that much has been read, in a few
// milliseconds and a peak resident memory of a few MB, as with the 340-byte index: a sparse
// file of 1 GiB with the sample's records at its start, and /dev/zero, which never ends.
TEST(KorvexFault, IndexOfMoreThanOneMegabyteRefusedAtOnce) {
    constexpr long long kGiB = 1LL << 30;
    const bool measured = !test_support::runs_windows_executables();  // else wine's memory
    auto run_measured = [&](const ScratchDir& dir, long& peak_kb) {
        const fs::path peak_file =
            dir.path().parent_path() / (dir.path().filename().string() + ".peak");
        const auto run =
            korvex(dir, measured ? with_faults({{"PG2_FAULT_PEAK_FILE", peak_file.string()}})
                                 : ChildSetup{});
        if (measured) {
            const Bytes figure = test_support::read_file(peak_file);
            peak_kb = std::stol(std::string(figure.begin(), figure.end()));
            fs::remove(peak_file);
        }
        return run;
    };
    ScratchDir reference;
    write_sample_inputs(reference);
    long small_peak_kb = 0;
    ASSERT_EQ(run_measured(reference, small_peak_kb).status, 0);

    for (const bool endless : {false, true}) {
        const char* name = endless ? "/dev/zero" : "1 GiB, the sample's records at its start";
        SCOPED_TRACE(name);
        ScratchDir dir;
        write_sample_inputs(dir);
        if (endless) {
            fs::remove(dir / "pfpdata.idx");
            fs::create_symlink("/dev/zero", dir / "pfpdata.idx");
        } else {
            fs::resize_file(dir / "pfpdata.idx", kGiB);
        }
        long peak_kb = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto run = run_measured(dir, peak_kb);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "Problem with pfpdata.idx\n");
        EXPECT_LT(took, std::chrono::seconds(2));
        for (const std::string& output : kOutputs)
            EXPECT_FALSE(fs::exists(dir / output)) << output;
        if (!measured) continue;
        std::printf("[ peak memory ] %s: %ld kB (with the 340-byte index: %ld kB)\n", name, peak_kb,
                    small_peak_kb);
        EXPECT_LE(peak_kb, small_peak_kb + 1024);
    }
}

}  // namespace
