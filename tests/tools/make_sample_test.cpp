// Runs make_sample the way a user does and checks the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/format/version.h"
#include "palette_files.h"
#include "sample_art.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

// What a run prints that writes all seven files, as the manual page and the README quote it.
constexpr const char* kWroteTheSample =
    "wrote pfpdata.idx               340 bytes\n"
    "wrote til.pfp                112273 bytes\n"
    "wrote m45.txt                 89569 bytes\n"
    "wrote pg2-map.gpl              3165 bytes\n"
    "wrote pg2-map.pal              2898 bytes\n"
    "wrote pg2-map.act               768 bytes\n"
    "wrote pg2-map-swatches.bmp   148534 bytes\n";

Bytes sample_map() {
    const std::string map = sample_art::make_sample_map();
    return Bytes(map.begin(), map.end());
}

// The seven files of the sample folder by name: the sample art and map, and the palette files
// for paint programs (their contents are checked in palette_files_test.cpp).
std::map<std::string, Bytes> sample_folder() {
    std::map<std::string, Bytes> files = {{"pfpdata.idx", sample_art::make_tile_index()},
                                          {"til.pfp", sample_art::make_tile_library()},
                                          {"m45.txt", sample_map()}};
    for (const palette_files::File& file : palette_files::kFiles)
        files[file.name] = file.make();
    return files;
}

// Terrain art and a text map of the game's own, as a map maker's folder holds them: each
// differs from the sample's in a way that a check of less than the whole file would miss.
Bytes one_byte_changed(Bytes bytes) {
    bytes[bytes.size() / 2] ^= 0x01;
    return bytes;
}
Bytes cut_short(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}
Bytes one_byte_longer(Bytes bytes) {
    bytes.push_back('\n');
    return bytes;
}

// Everything in the folder tree below `root` by its path: a file by its bytes, a folder and a
// link as marks, so that a folder made or a file replaced shows.
std::map<std::string, Bytes> tree(const fs::path& root) {
    std::map<std::string, Bytes> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_symlink())
            entries[name] = test_support::to_bytes(test_support::kLinkEntry);
        else if (entry.is_directory())
            entries[name] = test_support::to_bytes(test_support::kFolderEntry);
        else
            entries[name] = test_support::read_file(entry.path());
    }
    return entries;
}

// Files written into the scratch folder before a run, by path relative to it.
using Standing = std::map<std::string, Bytes>;

void write_all(const test_support::ScratchDir& dir, const Standing& files) {
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir / name).parent_path());
        test_support::write_file(dir / name, bytes);
    }
}

TEST(MakeSample, WritesTheSevenFilesWhereAsked) {
    const Bytes old_palette = test_support::to_bytes("an older palette\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string folder;  // relative to the scratch folder
        Standing before;
    };
    const Case cases[] = {
        {"current folder", {}, ".", {}},
        {"existing folder", {"out"}, "out", {}},
        {"missing folder is made", {"new/deeper"}, "new/deeper", {}},
        {"current folder holding its own sample, palette files replaced",
         {},
         ".",
         {{"pfpdata.idx", sample_art::make_tile_index()},
          {"til.pfp", sample_art::make_tile_library()},
          {"m45.txt", sample_map()},
          {"pg2-map.gpl", old_palette},
          {"pg2-map-swatches.bmp", old_palette}}},
        {"folder holding its own sample",
         {"out"},
         "out",
         {{"out/pfpdata.idx", sample_art::make_tile_index()},
          {"out/til.pfp", sample_art::make_tile_library()},
          {"out/m45.txt", sample_map()},
          {"out/pg2-map.act", old_palette}}},
        {"folder holding only the sample's text map",
         {"out"},
         "out",
         {{"out/m45.txt", sample_map()}}},
        {"other files beside the sample's stay", {}, ".", {{"m46.txt", old_palette}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        fs::create_directories(dir / "out");
        write_all(dir, c.before);
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kWroteTheSample);
        const fs::path folder = dir / c.folder;
        const std::map<std::string, Bytes> written = sample_folder();
        for (const auto& [name, bytes] : written)
            EXPECT_EQ(test_support::read_file(folder / name), bytes) << name;
        for (const auto& [name, bytes] : c.before) {
            if (written.contains(fs::path(name).filename().string())) continue;
            EXPECT_EQ(test_support::read_file(dir / name), bytes) << name;
        }
    }
}

// A folder that holds terrain art or a text map that is not the sample's, as the game's own
// folder does: the run writes nothing, makes no folder, says which file and how to give a
// folder instead.
TEST(MakeSample, LeavesOtherArtAsItWas) {
    const std::string advice =
        "To write the sample into a folder of its own: pg2-make-sample sample\n";
    const Bytes index = sample_art::make_tile_index(), library = sample_art::make_tile_library(),
                map = sample_map(), old_palette = test_support::to_bytes("an older palette\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Standing before;
        std::vector<std::string> folders;  // folders at the sample's names
        std::vector<std::string> links;    // links that lead nowhere, at the sample's names
        std::string first_line;
    };
    const Case cases[] = {
        {"the game's pfpdata.idx, typed with no argument",
         {},
         {{"pfpdata.idx", one_byte_changed(index)}, {"pg2-map.gpl", old_palette}},
         {},
         {},
         "pfpdata.idx is not the sample's: nothing was written.\n"},
        {"a til.pfp the sample's but one byte short, the sample's pfpdata.idx before it",
         {},
         {{"pfpdata.idx", index}, {"til.pfp", cut_short(library)}},
         {},
         {},
         "til.pfp is not the sample's: nothing was written.\n"},
        {"an m45.txt one byte longer, after the sample's art",
         {},
         {{"pfpdata.idx", index}, {"til.pfp", library}, {"m45.txt", one_byte_longer(map)}},
         {},
         {},
         "m45.txt is not the sample's: nothing was written.\n"},
        {"an empty pfpdata.idx",
         {},
         {{"pfpdata.idx", {}}},
         {},
         {},
         "pfpdata.idx is not the sample's: nothing was written.\n"},
        {"all three others: the first is named",
         {"art"},
         {{"art/pfpdata.idx", cut_short(index)},
          {"art/til.pfp", cut_short(library)},
          {"art/m45.txt", cut_short(map)}},
         {},
         {},
         "art/pfpdata.idx is not the sample's: nothing was written.\n"},
        {"a folder at til.pfp in the folder given",
         {"art"},
         {{"art/pfpdata.idx", index}, {"art/til.pfp/kept.txt", old_palette}},
         {},
         {},
         "art/til.pfp is not the sample's: nothing was written.\n"},
        {"an empty folder at m45.txt",
         {},
         {},
         {"m45.txt"},
         {},
         "m45.txt is not the sample's: nothing was written.\n"},
        {"a link at m45.txt that leads nowhere",
         {"art"},
         {{"art/pg2-map.act", old_palette}},
         {},
         {"art/m45.txt"},
         "art/m45.txt is not the sample's: nothing was written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        write_all(dir, c.before);
        for (const std::string& folder : c.folders)
            fs::create_directories(dir / folder);
        for (const std::string& link : c.links) {
            fs::create_directories((dir / link).parent_path());
            fs::create_symlink("nowhere", dir / link);
        }
        const auto before = tree(dir.path());
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.output, c.first_line + advice);
        EXPECT_EQ(tree(dir.path()), before);
    }
}

// --help and --version alone answer and write nothing: no folder --help is made.
TEST(MakeSample, HelpAndVersionWriteNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {"--help",
         {"--help"},
         "usage: pg2-make-sample [folder]\n"
         "More in the manual page pg2-make-sample(1) (REFERENCE.txt on Windows) and in "
         "README.md.\n"},
        {"--version", {"--version"}, "pg2-make-sample " PG2_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(test_support::list_dir(dir.path()).empty());
    }
}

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
        {"--help with a folder", {"--help", "sample"}, 2, usage},
        {"any argument beginning with -", {"-h"}, 2, usage},
        {"a lone -", {"-"}, 2, usage},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        test_support::write_file(dir / "blocker", std::string_view("x"));
        const auto run = test_support::run_program(MAKE_SAMPLE_PATH, c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"blocker"})
            << c.name;
    }
}

}  // namespace
