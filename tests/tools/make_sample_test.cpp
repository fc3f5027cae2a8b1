// Runs make_sample the way a user does and checks the files it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_art.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;

// The sample art and map, and the palette files for paint programs (their contents are
// checked in palette_files_test.cpp).
constexpr const char* kPaletteFiles[] = {"pg2-map.gpl", "pg2-map.pal", "pg2-map.act",
                                         "pg2-map-swatches.bmp"};

// The expected bytes come from the generator's own functions, so this checks delivery to the right
// folder; whether the art itself is well formed is for the sample art tests.
TEST(MakeSample, WritesTheSevenFilesWhereAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string folder;  // relative to the scratch folder
    };
    const Case cases[] = {
        {"current folder", {}, "."},
        {"existing folder", {"out"}, "out"},
        {"missing folder is made", {"new/deeper"}, "new/deeper"},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        // Made for every case, but only the second writes into it. Nothing makes new/deeper, so in
        // the third case the program has to create both levels itself.
        std::filesystem::create_directories(dir / "out");
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, 0) << c.name;
        const std::filesystem::path folder = dir / c.folder;
        const std::string map = sample_art::make_sample_map();
        EXPECT_EQ(test_support::read_file(folder / "pfpdata.idx"), sample_art::make_tile_index())
            << c.name;
        EXPECT_EQ(test_support::read_file(folder / "til.pfp"), sample_art::make_tile_library())
            << c.name;
        EXPECT_EQ(test_support::read_file(folder / "m45.txt"), Bytes(map.begin(), map.end()))
            << c.name;
        for (const char* name : kPaletteFiles)
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << c.name << ": " << name;
        // One line of output per file: the index, the tile library, the map and the four palette
        // files.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 7) << run.output;
        EXPECT_NE(run.output.find(std::to_string(map.size())), std::string::npos) << run.output;
        // The swatch size is 54 bytes of headers, 256 colour table entries of 4 bytes and 384 x
        // 384 pixels of one byte: 54 + 1024 + 147456 = 148534.
        EXPECT_NE(run.output.find("wrote pg2-map-swatches.bmp   148534 bytes\n"), std::string::npos)
            << run.output;
    }
}

// Status 1 means that writing failed and 2 that the command line was refused. The output is
// compared whole, so no progress line may come before the message.
TEST(MakeSample, FailsWithAMessage) {
    const std::string usage = "usage: pg2-make-sample [folder]\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"folder is a file", {"blocker"}, 1, "Could not write blocker/pfpdata.idx.\n"},
        {"too many arguments", {"a", "b"}, 2, usage},
        {"--help: the usage, no folder --help", {"--help"}, 2, usage},
        {"any argument beginning with -", {"-h"}, 2, usage},
        {"a lone -", {"-"}, 2, usage},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        // An ordinary file of this name stops the program from using blocker as a folder. It is
        // present in every case, so the listing at the end must show it alone, which proves that a
        // refused run leaves nothing behind, not even a folder named after an option.
        test_support::write_file(dir / "blocker", std::string_view("x"));
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"blocker"})
            << c.name;
    }
}

}  // namespace
