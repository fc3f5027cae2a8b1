// The shp2bmp program end to end: messages, exit statuses and the files left behind; and the
// round trip of a picture through talben and back through shp2bmp.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "talben_fixtures.h"
#include "viewer_fixtures.h"

namespace {

namespace fs = std::filesystem;
using viewer_test::Bytes;

const std::string kUsage =
    "\nSHP2BMP shows a PG2 .shp file as a 24-bit bmp picture\n"
    "in the PG2 map palette; transparent cells are magenta\n"
    "(red 255, green 0, blue 255), a colour the palette lacks.\n"
    "USAGE:\n"
    "SHP2BMP shp_name\n"
    "  shp_name is the name of the shape file without .shp\n"
    "  the picture is written to shp_name.view.bmp\n\n";

using Files = std::map<std::string, Bytes>;

Files files_in(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] =
                test_support::read_file(entry.path());
    return files;
}

TEST(Shp2bmpRun, MessagesStatusesAndFiles) {
    const Bytes& shape = viewer_test::small_shape();
    const Bytes& view = viewer_test::small_view();
    const Bytes cut(shape.begin(), shape.begin() + 45);
    const Bytes too_wide = viewer_test::shape_file(2049, 1, {0});
    const Bytes empty_picture = viewer_test::shape_file(0, 0, {});
    const Bytes old_view = test_support::to_bytes("old view");
    const std::string too_long(5000, 'p');  // longer than any file name
    struct Case {
        const char* name;
        Files before;
        std::vector<std::string> folders;
        std::vector<std::string> args;
        std::string output;
        int status;
        Files after;  // every regular file afterwards
    };
    const Case cases[] = {
        {"no argument: usage only", {}, {}, {}, kUsage, 1, {}},
        {"pic reads pic.shp and writes pic.view.bmp",
         {{"pic.shp", shape}},
         {},
         {"pic", "ignored"},
         "",
         0,
         {{"pic.shp", shape}, {"pic.view.bmp", view}}},
        {"an existing view is replaced",
         {{"pic.shp", shape}, {"pic.view.bmp", old_view}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.shp", shape}, {"pic.view.bmp", view}}},
        {"directory part stays in the names",
         {{"maps/pic.shp", shape}},
         {"maps"},
         {"maps/pic"},
         "",
         0,
         {{"maps/pic.shp", shape}, {"maps/pic.view.bmp", view}}},
        {"missing shape file", {}, {}, {"pic"}, "Could not open pic.shp\n", 2, {}},
        {"a name longer than any file name is named whole",
         {},
         {},
         {too_long},
         "Could not open " + too_long + ".shp\n",
         2,
         {}},
        {"a directory named like the shape file",
         {},
         {"pic.shp"},
         {"pic"},
         "Could not open pic.shp\n",
         2,
         {}},
        {"cut short: the old view stays",
         {{"pic.shp", cut}, {"pic.view.bmp", old_view}},
         {},
         {"pic"},
         "Damaged shape file pic.shp at byte 45: the file ends inside a row.\n",
         3,
         {{"pic.shp", cut}, {"pic.view.bmp", old_view}}},
        {"too wide",
         {{"pic.shp", too_wide}},
         {},
         {"pic"},
         "Shape pic.shp is 2049 x 1 pixels; shp2bmp shows 1 x 1 up to 2048 x 2048.\n",
         4,
         {{"pic.shp", too_wide}}},
        {"talben's picture of an empty bitmap",
         {{"pic.shp", empty_picture}},
         {},
         {"pic"},
         "Shape pic.shp is 0 x 0 pixels; shp2bmp shows 1 x 1 up to 2048 x 2048.\n",
         4,
         {{"pic.shp", empty_picture}}},
        {"a directory stands where the view goes",
         {{"pic.shp", shape}},
         {"pic.view.bmp"},
         {"pic"},
         "Could not write pic.view.bmp\n",
         5,
         {{"pic.shp", shape}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        for (const std::string& folder : c.folders)
            fs::create_directories(dir / folder);
        for (const auto& [name, bytes] : c.before)
            test_support::write_file(dir / name, bytes);

        const auto run = test_support::run_program(SHP2BMP_EXE, c.args, dir.path());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(files_in(dir.path()), c.after);
    }
}

// The view is written under a temporary name and renamed over pic.view.bmp when whole. A
// write failing as on a full disk, a file-size limit, a failing rename or a signal leaves an
// existing view as it was and no temporary (after SIGKILL nothing while the view is an
// unnamed file; where there are none, only a temporary); a link at the view's name is
// replaced, its target untouched. The fault library of tests/support and
// resource limits do not reach a Windows program, so these cases need the native build.
TEST(Shp2bmpRun, FailedOrInterruptedViewChangesNothing) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    const Bytes& shape = viewer_test::small_shape();
    const Bytes old_view = test_support::to_bytes("old view");
    auto faults = [](std::vector<std::pair<std::string, std::string>> settings) {
        return test_support::with_fault_library(FAULT_PRELOAD, std::move(settings));
    };
    test_support::ChildSetup small_files;
    small_files.file_size_limit = 60;
    struct Case {
        const char* name;
        test_support::ChildSetup setup;
        int status;      // or
        int end_signal;  // the signal that ends the run
        std::string output;
        bool temporary_left = false;
    } cases[] = {
        {"writing fails as on a full disk", faults({{"PG2_FAULT_FAIL_CREATED", "1"}}), 5, 0,
         "Could not write pic.view.bmp\n"},
        {"file-size limit", small_files, 5, 0, "Could not write pic.view.bmp\n"},
        {"the rename fails", faults({{"PG2_FAULT_FAIL_RENAME", "1"}}), 5, 0,
         "Could not write pic.view.bmp\n"},
        {"SIGTERM while rows are written",
         faults({{"PG2_FAULT_SIGNAL_FILE", "1"}, {"PG2_FAULT_SIGNAL_WRITE", "2"}}), -1, SIGTERM,
         ""},
        {"SIGKILL while rows are written",
         faults({{"PG2_FAULT_SIGNAL_FILE", "1"},
                 {"PG2_FAULT_SIGNAL_WRITE", "2"},
                 {"PG2_FAULT_SIGNAL", std::to_string(SIGKILL)}}),
         -1, SIGKILL, ""},
        {"SIGKILL while rows are written, no unnamed files",
         faults({{"PG2_FAULT_SIGNAL_FILE", "1"},
                 {"PG2_FAULT_SIGNAL_WRITE", "2"},
                 {"PG2_FAULT_SIGNAL", std::to_string(SIGKILL)},
                 {"PG2_FAULT_NO_TMPFILE", "1"}}),
         -1, SIGKILL, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        test_support::write_file(dir / "pic.shp", shape);
        test_support::write_file(dir / "pic.view.bmp", old_view);
        const auto run = test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path(), c.setup);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.end_signal, c.end_signal);
        EXPECT_EQ(run.output, c.output);
        Files after = files_in(dir.path());
        if (c.temporary_left) {
            // Only the temporary: pic.view.bmp.shp2bmp-XXXXXX.tmp.
            ASSERT_EQ(after.size(), 3u);
            const std::string temporary = std::prev(after.end())->first;
            EXPECT_EQ(temporary.substr(0, 21), "pic.view.bmp.shp2bmp-");
            EXPECT_EQ(temporary.size(), 21u + 6u + 4u);
            after.erase(temporary);
        }
        EXPECT_EQ(after, (Files{{"pic.shp", shape}, {"pic.view.bmp", old_view}}));
    }
}

TEST(Shp2bmpRun, LinkAtTheViewIsReplaced) {
    const Bytes kept = test_support::to_bytes("a file of the user's");
    for (const char* target : {"elsewhere/kept", "elsewhere/none"}) {
        SCOPED_TRACE(target);
        test_support::ScratchDir dir;
        test_support::write_file(dir / "pic.shp", viewer_test::small_shape());
        fs::create_directory(dir / "elsewhere");
        test_support::write_file(dir / "elsewhere" / "kept", kept);
        fs::create_symlink(target, dir / "pic.view.bmp");
        const auto run = test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "pic.view.bmp")));
        EXPECT_EQ(test_support::read_file(dir / "pic.view.bmp"), viewer_test::small_view());
        EXPECT_EQ(test_support::read_file(dir / "elsewhere" / "kept"), kept);
        EXPECT_EQ(test_support::list_dir(dir / "elsewhere"), std::vector<std::string>{"kept"});
    }
}

// A picture in exact palette colours goes through talben and comes back through shp2bmp
// with every pixel as it was: the viewer decodes what the writer encodes.
TEST(Shp2bmpRun, RoundTripThroughTalben) {
    struct Case {
        int width;
        int height;
        unsigned seed;
    } cases[] = {{1, 1, 1}, {13, 5, 2}, {640, 480, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        test_support::ScratchDir dir;
        const auto picture = talben_test::random_runs_picture(c.width, c.height,
                                                              talben_test::exact_indices(), c.seed);
        const Bytes bmp = talben_test::bmp_file(talben_test::colours_of(picture));
        test_support::write_file(dir / "pic.bmp", bmp);

        const auto talben = test_support::run_program(TALBEN_EXE, {"pic"}, dir.path());
        ASSERT_EQ(talben.status, 0) << talben.output;
        const auto shp2bmp = test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path());
        ASSERT_EQ(shp2bmp.status, 0) << shp2bmp.output;
        EXPECT_EQ(shp2bmp.output, "");

        const Bytes shown = test_support::read_file(dir / "pic.view.bmp");
        const std::size_t stride = (3 * static_cast<std::size_t>(c.width) + 3) / 4 * 4;
        ASSERT_EQ(shown.size(), 54 + stride * static_cast<std::size_t>(c.height));
        EXPECT_EQ(test_support::le32(shown, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(test_support::le32(shown, 22), static_cast<std::uint32_t>(c.height));
        int mismatches = 0;
        for (std::size_t row = 0; row < static_cast<std::size_t>(c.height); ++row) {
            const std::size_t at = 54 + stride * row;
            mismatches += !std::equal(bmp.begin() + static_cast<std::ptrdiff_t>(at),
                                      bmp.begin() + static_cast<std::ptrdiff_t>(at + 3 * c.width),
                                      shown.begin() + static_cast<std::ptrdiff_t>(at));
        }
        EXPECT_EQ(mismatches, 0) << "rows differ";
    }
}

}  // namespace
