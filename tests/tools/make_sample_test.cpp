// Runs make_sample the way a user does and checks the files it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_art.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;

TEST(MakeSample, WritesTheThreeFilesWhereAsked) {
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
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
        EXPECT_NE(run.output.find(std::to_string(map.size())), std::string::npos) << run.output;
    }
}

TEST(MakeSample, FailsWithAMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"folder is a file", {"blocker"}},
        {"too many arguments", {"a", "b"}},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        test_support::write_file(dir / "blocker", std::string_view("x"));
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_FALSE(run.output.empty()) << c.name;
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"blocker"})
            << c.name;
    }
}

}  // namespace
