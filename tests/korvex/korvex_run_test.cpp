// The korvex program end to end: command line, messages, exit statuses and the
// files a run leaves behind, in a fresh folder for every case.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/format/version.h"
#include "korvex_usage.h"
#include "sample_art.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDir;
namespace fs = std::filesystem;

const std::string& kUsage = kKorvexUsage;
const std::string kRangeMessage = "\nMap number must be between 32 and 99.\n";
const std::string kMoreHelp =
    "More in the manual page korvex(1) (REFERENCE.txt on Windows) and in README.md.\n";

// The names write_sample_inputs creates; the two lists must agree, since the tests compare whole
// folder listings.
const std::vector<std::string> kInputs = {"m45.txt", "pfpdata.idx", "til.pfp"};

std::vector<std::string> outputs_for(int number) {
    std::vector<std::string> names = {"Map" + std::to_string(number) + ".map"};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            names.push_back("map" + std::to_string(number) + std::to_string(i) + std::to_string(j) +
                            ".bmp");
    names.push_back("map" + std::to_string(number) + ".korvex");  // the record of the map
    return names;
}

// Takes its list by value, so callers can pass a braced list or a constant. Plain byte order puts
// capitals first: Map45.map comes before m45.txt.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

void write_sample_inputs(const ScratchDir& dir) {
    test_support::write_file(dir / "m45.txt", sample_art::make_sample_map());
    test_support::write_file(dir / "pfpdata.idx", sample_art::make_tile_index());
    test_support::write_file(dir / "til.pfp", sample_art::make_tile_library());
}

// Runs korvex inside the scratch folder, so bare names such as m45.txt resolve there and outputs
// land there too.
test_support::RunResult korvex(const ScratchDir& dir, const std::vector<std::string>& args) {
    return test_support::run_program(KORVEX_PATH, args, dir.path());
}

TEST(KorvexRun, CommandLineChecks) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {"no argument", {}, 5, kUsage},
        {"map file alone", {"m45.txt"}, 5, kUsage},
        {"--help alone", {"--help"}, 0, kUsage + kMoreHelp},
        {"--version alone", {"--version"}, 0, "korvex " PG2_VERSION "\n"},
        {"--help with a map number is a map's name",
         {"--help", "45"},
         1,
         kUsage + "\nCould not open map file --help\n"},
        {"--version before a number is a map's name, the number checked first",
         {"--version", "7"},
         6,
         kUsage + kRangeMessage},
        {"--help as the map number is none", {"m45.txt", "--help"}, 6, kUsage + kRangeMessage},
        {"31 is too low", {"m45.txt", "31"}, 6, kUsage + kRangeMessage},
        {"100 is too high", {"m45.txt", "100"}, 6, kUsage + kRangeMessage},
        {"negative", {"m45.txt", "-50"}, 6, kUsage + kRangeMessage},
        {"empty", {"m45.txt", ""}, 6, kUsage + kRangeMessage},
        {"no digit", {"m45.txt", "abc"}, 6, kUsage + kRangeMessage},
        {"hexadecimal is not read", {"m45.txt", "0x40"}, 6, kUsage + kRangeMessage},
        {"saturates instead of wrapping to 40",
         {"m45.txt", "4294967336"},
         6,
         kUsage + kRangeMessage},
        {"number tested before the map is opened",
         {"missing.txt", "20"},
         6,
         kUsage + kRangeMessage},
        {"missing map, name as typed",
         {"./no/../missing.txt", "45"},
         1,
         kUsage + "\nCould not open map file ./no/../missing.txt\n"},
        {"directory as map", {"folder", "45"}, 1, kUsage + "\nCould not open map file folder\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_sample_inputs(dir);
        fs::create_directory(dir / "folder");
        const auto result = korvex(dir, c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(test_support::list_dir(dir.path()),
                  sorted({"folder", "m45.txt", "pfpdata.idx", "til.pfp"}))
            << c.name;
    }
}

TEST(KorvexRun, MapNumbersThatPass) {
    struct Case {
        const char* argument;
        int number;
    } cases[] = {{"32", 32},  {"99", 99},  {"40abc", 40}, {"99.5", 99},
                 {"+50", 50}, {"050", 50}, {" 45", 45}};
    for (const auto& c : cases) {
        ScratchDir dir;
        write_sample_inputs(dir);
        // A longer map file of an earlier run is replaced, not written over.
        const std::string map_file = "Map" + std::to_string(c.number) + ".map";
        test_support::write_file(dir / map_file, Bytes(20000, 0x77));
        const auto result = korvex(dir, {"m45.txt", c.argument, "ignored", "arguments"});
        EXPECT_EQ(result.status, 0) << c.argument;
        EXPECT_EQ(result.output, "") << c.argument;
        auto expected = outputs_for(c.number);
        expected.insert(expected.end(), kInputs.begin(), kInputs.end());
        EXPECT_EQ(test_support::list_dir(dir.path()), sorted(expected)) << c.argument;
        const Bytes map = test_support::read_file(dir / map_file);
        ASSERT_EQ(map.size(), 14561u) << c.argument;
        EXPECT_EQ(test_support::le16(map, 0), c.number) << c.argument;
    }
}

TEST(KorvexRun, InputProblemsStopBeforeAnyOutput) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each receives a
        // folder that already holds valid inputs.
        void (*spoil)(const ScratchDir&);
        int status;
        std::string output;
    } cases[] = {
        {"map larger than the grid, checked before pfpdata.idx",
         [](const ScratchDir& d) {
             // 45 columns is one more than fits, while 39 rows is the limit itself. The line
             // starting with a semicolon is not taken as the width.
             test_support::write_file(d / "m45.txt", "; big\r\n45\r\n39\r\n0\r\n");
             // With the index gone too, status 7 instead of 2 proves that the size is checked
             // first.
             fs::remove(d / "pfpdata.idx");
         },
         7, "\nMap m45.txt is 45 x 39 hexes; at most 44 x 39 fit.\n"},
        {"too many rows, text ending after the header",
         [](const ScratchDir& d) { test_support::write_file(d / "m45.txt", "10\n40\n"); }, 7,
         "\nMap m45.txt is 10 x 40 hexes; at most 44 x 39 fit.\n"},
        {"pfpdata.idx missing", [](const ScratchDir& d) { fs::remove(d / "pfpdata.idx"); }, 2,
         "Problem with pfpdata.idx\n"},
        {"pfpdata.idx a directory",
         [](const ScratchDir& d) {
             fs::remove(d / "pfpdata.idx");
             // The name still exists, so a mere existence test in korvex would not catch this
             // case.
             fs::create_directory(d / "pfpdata.idx");
         },
         2, "Problem with pfpdata.idx\n"},
        {"pfpdata.idx without T_SF2_LD",
         [](const ScratchDir& d) {
             Bytes index = sample_art::make_tile_index();
             // Entries are 16 bytes long after a 4-byte start, with the name in their first 8
             // bytes, so names sit at 4, 20, 36 and so on. Changing one letter hides the entry
             // while the index keeps its length.
             for (std::size_t at = 4; at + 8 <= index.size(); at += 16)
                 if (std::equal(index.begin() + at, index.begin() + at + 8, "T_SF2_LD"))
                     index[at] = 'X';
             test_support::write_file(d / "pfpdata.idx", index);
         },
         2, "Problem with pfpdata.idx\n"},
        {"til.pfp missing", [](const ScratchDir& d) { fs::remove(d / "til.pfp"); }, 3,
         "Could not open til.pfp\n"},
        {"til.pfp a directory",
         [](const ScratchDir& d) {
             fs::remove(d / "til.pfp");
             fs::create_directory(d / "til.pfp");
         },
         3, "Could not open til.pfp\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_sample_inputs(dir);
        // Outputs of an earlier run stay untouched.
        test_support::write_file(dir / "Map45.map", "old map");
        // Spoiling comes after all files are written, or the valid inputs would replace the
        // damage.
        c.spoil(dir);
        // Taken after spoiling, so files the case removed are not expected back.
        const auto before = test_support::list_dir(dir.path());
        const auto result = korvex(dir, {"m45.txt", "45"});
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(test_support::list_dir(dir.path()), before) << c.name;
        // The listing compares names only; reading the old map back shows that it was not
        // overwritten either.
        EXPECT_EQ(test_support::read_file(dir / "Map45.map"), test_support::to_bytes("old map"))
            << c.name;
    }
}

// The number of cell lines in `text`, the start of a text map whose header passes over two
// lines: its data lines (those that do not begin with ';', the last in part too) after the
// three header lines and the two passed over.
int cell_lines(std::string_view text) {
    int lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != ';') ++lines;
        const std::size_t lf = text.find('\n', at);
        at = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    return lines - 5;
}

// What is no text map is refused before pfpdata.idx is read, and nothing is written: the
// game's own map file given in its place (which the run would have replaced), a file of other
// bytes, or a text map cut short. With the outputs of the sample's run in the folder.
TEST(KorvexRun, WhatIsNoTextMapIsRefused) {
    const std::string sample = sample_art::make_sample_map();
    const std::string half = sample.substr(0, sample.size() / 2);
    Bytes random(4096);
    std::uint32_t state = 2463534242;  // xorshift32: the same bytes every run
    for (std::uint8_t& byte : random) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    auto no_hex = [](const std::string& name, const char* size) {
        return "\nMap " + name + " is " + size + " hexes; a map has at least one.\n";
    };
    auto cut = [](const std::string& name, int read, int hexes) {
        return kUsage + "\nMap file " + name + " ends after " + std::to_string(read) + " of its " +
               std::to_string(hexes) + " hexes.\n";
    };
    struct Case {
        const char* name;
        std::string map;                // the text map argument
        std::optional<Bytes> contents;  // written there first; none: a file of the run's own
        int status;
        std::string output;
    } cases[] = {
        {"the sample cut in half, in a line", "half.txt", test_support::to_bytes(half), 1,
         cut("half.txt", cell_lines(half), 44 * 39)},
        {"a 3 x 2 map of four cell lines", "short.txt",
         test_support::to_bytes("3\r\n2\r\n0\r\n1\r\n2\r\n3\r\n4\r\n"), 1, cut("short.txt", 4, 6)},
        {"the header alone", "header.txt", test_support::to_bytes("44\n39\n2\n"), 1,
         cut("header.txt", 0, 44 * 39)},
        {"an empty file", "empty.txt", Bytes{}, 7, no_hex("empty.txt", "0 x 0")},
        {"the game's map file that the run writes", "Map45.map", std::nullopt, 7,
         no_hex("Map45.map", "0 x 0")},
        {"a slice", "map4511.bmp", std::nullopt, 7, no_hex("map4511.bmp", "0 x 0")},
        // Neither of the first two lines of these bytes begins with a number.
        {"random bytes", "random.bin", random, 7, no_hex("random.bin", "0 x 0")},
        {"/dev/zero, without end", "/dev/zero", std::nullopt, 7, no_hex("/dev/zero", "0 x 0")},
    };
    ScratchDir sample_run;
    write_sample_inputs(sample_run);
    ASSERT_EQ(korvex(sample_run, {"m45.txt", "45"}).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& name : test_support::list_dir(sample_run.path()))
            fs::copy_file(sample_run / name, dir / name);
        if (c.contents) test_support::write_file(dir / c.map, *c.contents);
        fs::remove(dir / "pfpdata.idx");  // refused before it is read
        const auto before = test_support::folder_contents(dir.path());

        const auto result = korvex(dir, {c.map, "45"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(test_support::folder_contents(dir.path()), before);
    }
}

// A folder at an output name fails the run before any output takes its name: the message
// names it, and no other output is written (korvex writes all or nothing; the fault suite
// fails every output in turn).
TEST(KorvexRun, FolderAtAnOutputNameFailsTheRun) {
    // The map file, a bitmap from the middle and the last bitmap in outputs_for's order.
    for (const char* failing : {"Map45.map", "map4512.bmp", "map4523.bmp"}) {
        ScratchDir dir;
        write_sample_inputs(dir);
        fs::create_directory(dir / failing);
        const auto result = korvex(dir, {"m45.txt", "45"});
        EXPECT_EQ(result.status, 4) << failing;
        EXPECT_EQ(result.output, "Could not write " + std::string(failing) + ".\n") << failing;
        auto expected = kInputs;
        expected.push_back(failing);
        // An exact listing also catches temporary files left behind by the failed run.
        EXPECT_EQ(test_support::list_dir(dir.path()), sorted(expected)) << failing;
    }
}

}  // namespace
