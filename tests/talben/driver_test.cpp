// The talben command: file names, messages, exit statuses and the files left behind.
#include "talben/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "talben_fixtures.h"

namespace {

using namespace talben_test;
namespace fs = std::filesystem;

struct NameCase {
    const char* argument;
    const char* bmp;
    const char* shp;
};

TEST(FileNames, FirstSixteenCharactersAndTheExtension) {
    const NameCase cases[] = {
        {"pic", "pic.bmp", "pic.shp"},
        {"pic.bmp", "pic.bmp.bmp", "pic.bmp.shp"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP.bmp", "ABCDEFGHIJKLMNOP.shp"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP.bmp", "ABCDEFGHIJKLMNOP.shp"},
        {"maps/m45", "maps/m45.bmp", "maps/m45.shp"},
        {"C:\\pg2\\maps\\m4511", "C:\\pg2\\maps\\m451.bmp", "C:\\pg2\\maps\\m451.shp"},
        {"", ".bmp", ".shp"},
    };
    for (const NameCase& c : cases) {
        talben::form_file_names(c.argument);
        EXPECT_STREQ(talben::bmp_file_name, c.bmp) << c.argument;
        EXPECT_STREQ(talben::shp_file_name, c.shp) << c.argument;
    }
    talben::reset_driver();
}

const std::string kUsage =
    "\nTALBEN will convert a bmp image using the PG2 map palette\n"
    "to a PG2 .shp file \n"
    "The command line parameters are:\n"
    "TALBEN\n"
    "  bmp_name (name of bitmap without bmp extension)\n\n";

const Bytes& small_bmp() {
    static const Bytes bmp = bmp_file(colours_of(IndexPicture{4, 2, {1, 1, 1, 1, 2, 3, 2, 3}}));
    return bmp;
}
const Bytes& small_shp() {
    static const Bytes shp = {49, 46, 49, 48, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1,
                              0,  3,  0,  0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 3, 0,
                              0,  0,  1,  0,  0, 0, 8, 1, 0,  9, 2, 3, 2, 3, 0};
    return shp;
}
const Bytes kOldShape = test_support::to_bytes("old shape");

using Files = std::map<std::string, Bytes>;

struct RunCase {
    const char* name;
    Files files_before;
    std::vector<std::string> folders;
    std::vector<std::string> args;
    std::string output;
    int status;
    Files files_after;  // every regular file in the folder tree afterwards
};

Files files_in(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            files[fs::relative(entry.path(), root).generic_string()] =
                entry.is_symlink() ? test_support::to_bytes("-> link")
                                   : test_support::read_file(entry.path());
        }
    }
    return files;
}

TEST(TalbenCommand, MessagesStatusesAndFiles) {
    const Bytes big = bmp_header_only(641, 1);
    const RunCase cases[] = {
        {"no argument: usage only", {}, {}, {}, kUsage, 1, {}},
        {"pic reads pic.bmp and writes pic.shp",
         {{"pic.bmp", small_bmp()}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", small_bmp()}, {"pic.shp", small_shp()}}},
        {"an existing shape file is replaced",
         {{"pic.bmp", small_bmp()}, {"pic.shp", kOldShape}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", small_bmp()}, {"pic.shp", small_shp()}}},
        {"further arguments change nothing",
         {{"pic.bmp", small_bmp()}},
         {},
         {"pic", "x", "y"},
         "",
         0,
         {{"pic.bmp", small_bmp()}, {"pic.shp", small_shp()}}},
        {"typed extension is kept: pic.bmp.bmp",
         {{"pic.bmp", small_bmp()}},
         {},
         {"pic.bmp"},
         "Error opening pic.bmp.bmp\n" + kUsage,
         1,
         {{"pic.bmp", small_bmp()}}},
        {"missing bitmap leaves the shape file alone",
         {{"pic.shp", kOldShape}},
         {},
         {"pic"},
         "Error opening pic.bmp\n" + kUsage,
         1,
         {{"pic.shp", kOldShape}}},
        {"long argument cut to 16 characters",
         {{"ABCDEFGHIJKLMNOP.bmp", small_bmp()}},
         {},
         {"ABCDEFGHIJKLMNOPQRS"},
         "",
         0,
         {{"ABCDEFGHIJKLMNOP.bmp", small_bmp()}, {"ABCDEFGHIJKLMNOP.shp", small_shp()}}},
        {"directory part stays in the names",
         {{"maps/m45.bmp", small_bmp()}},
         {"maps"},
         {"maps/m45"},
         "",
         0,
         {{"maps/m45.bmp", small_bmp()}, {"maps/m45.shp", small_shp()}}},
        {"directory part counts towards the 16",
         {{"abcdefgh/123456789.bmp", small_bmp()}},
         {"abcdefgh"},
         {"abcdefgh/123456789"},
         "Error opening abcdefgh/1234567.bmp\n" + kUsage,
         1,
         {{"abcdefgh/123456789.bmp", small_bmp()}}},
        {"bitmap too big is refused",
         {{"big.bmp", big}, {"big.shp", kOldShape}},
         {},
         {"big"},
         "Unsupported bitmap size 641 x 1 in big.bmp: at most 640 x 480.\n" + kUsage,
         1,
         {{"big.bmp", big}, {"big.shp", kOldShape}}},
        {"a directory named like the bitmap cannot be opened",
         {},
         {"pic.bmp"},
         {"pic"},
         "Error opening pic.bmp\n" + kUsage,
         1,
         {}},
        {"shape file cannot be created",
         {{"pic.bmp", small_bmp()}},
         {"pic.shp"},
         {"pic"},
         "Could not open pic.shp.\n",
         2,
         {{"pic.bmp", small_bmp()}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        for (const std::string& folder : c.folders)
            fs::create_directories(dir / folder);
        for (const auto& [name, bytes] : c.files_before)
            test_support::write_file(dir / name, bytes);

        const test_support::RunResult run =
            test_support::run_program(TALBEN_EXE, c.args, dir.path());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(files_in(dir.path()), c.files_after);
    }
}

}  // namespace
