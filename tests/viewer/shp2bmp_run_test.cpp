// The shp2bmp program end to end: messages, exit statuses and the files left behind; and the
// round trip of a picture through talben and back through shp2bmp.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/format/version.h"
#include "talben_fixtures.h"
#include "viewer_fixtures.h"

namespace {

namespace fs = std::filesystem;
using viewer_test::Bytes;

// Runs shp2bmp as a child process in scratch folders and compares its exact output, its exit
// status and the files it leaves behind. Three tests are tables handed to expect_folder_runs; the
// fault, link and round-trip tests build their own ScratchDir, call run_program and inspect the
// folder afterwards. The expected statuses are 0 for success, 1 for a run without arguments, 2 for
// a shape that cannot be opened, 3 for a damaged one, 4 for a size that is not shown and 5 for a
// view that cannot be written. The usage text below is matched character for character, blank
// lines included.
const std::string kUsage =
    "\nSHP2BMP shows a PG2 .shp file as a 24-bit bmp picture\n"
    "in the PG2 map palette; transparent cells are magenta\n"
    "(red 255, green 0, blue 255), a colour the palette lacks.\n"
    "USAGE:\n"
    "SHP2BMP shp_name\n"
    "  shp_name is the name of the shape file without .shp\n"
    "  the picture is written to shp_name.view.bmp\n\n";

using Files = test_support::FolderFiles;
using RunCase = test_support::FolderRunCase;

// Each refusal gets its own message and status, and the expected files after a run include the
// inputs, so a case also fails when the program alters a shape or leaves an extra file behind.
TEST(Shp2bmpRun, MessagesStatusesAndFiles) {
    const Bytes& shape = viewer_test::small_shape();
    const Bytes& view = viewer_test::small_view();
    // Keeps the first 45 bytes of the shape, which ends the file inside its row codes. The byte
    // number in the expected message, 45, is therefore the length of the cut file.
    const Bytes cut(shape.begin(), shape.begin() + 45);
    // One cell over the limit of 2048 in width only. The single row code 0 ends the row at once,
    // which does not matter here because the size message is expected, not the one for damage.
    const Bytes too_wide = viewer_test::shape_file(2049, 1, {0});
    const Bytes empty_picture = viewer_test::shape_file(0, 0, {});
    const Bytes old_view = test_support::to_bytes("old view");
    // The expected message repeats all 5000 characters plus .shp, so a message cut to a fixed
    // length would fail the case.
    const std::string too_long(5000, 'p');  // longer than any file name
    // The fields of a case are, in order: its name, the files there before the run, the folders
    // made for it, the arguments, the expected output, the expected status and the files expected
    // afterwards. Folders are not listed among the files afterwards, which is why the case with a
    // folder pic.shp expects none.
    const RunCase cases[] = {
        {"no argument: usage only", {}, {}, {}, kUsage, 1, {}},
        {"pic reads pic.shp and writes pic.view.bmp",
         {{"pic.shp", shape}},
         {},
         {"pic"},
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
        {"missing shape file", {}, {}, {"pic"}, "Could not open pic.shp.\n", 2, {}},
        {"a name longer than any file name is named whole",
         {},
         {},
         {too_long},
         "Could not open " + too_long + ".shp.\n",
         2,
         {}},
        {"a directory named like the shape file",
         {},
         {"pic.shp"},
         {"pic"},
         "Could not open pic.shp.\n",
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
         "Could not write pic.view.bmp.\n",
         5,
         {{"pic.shp", shape}}},
    };
    test_support::expect_folder_runs(SHP2BMP_EXE, cases);
}

// Several names in one run, and the name forms tried where NAME.shp is not there. The view
// of a second shape, as a run of its own makes it, tells which shape a view came from.
TEST(Shp2bmpRun, SeveralNamesAndNameForms) {
    const Bytes& a = viewer_test::small_shape();
    const Bytes& view_a = viewer_test::small_view();
    // One cell: code 2 is a run of one cell, 9 its palette index, 0 the end of the row. Its view
    // is 58 bytes (54 of header, 3 of pixel, 1 of padding) against 78 for the view of a.
    const Bytes b = viewer_test::shape_file(1, 1, {2, 9, 0});
    // The expected view of b comes from the program itself, so these cases show which shape was
    // read, not that its pixels are right. The file must be read inside the lambda, because the
    // scratch folder goes away when the lambda returns.
    const Bytes view_b = [&] {
        test_support::ScratchDir alone;
        test_support::write_file(alone / "b.shp", b);
        test_support::run_program(SHP2BMP_EXE, {"b"}, alone.path());
        return test_support::read_file(alone / "b.view.bmp");
    }();
    // Guards the cases below: if this preparing run failed, they would compare against an empty
    // view.
    ASSERT_FALSE(view_b.empty());
    // With equal views, a case such as a.shp beside a.shp.shp could not tell which of the two
    // files had been read.
    ASSERT_NE(view_b, view_a);
    const Bytes cut(a.begin(), a.begin() + 45);
    // The name of the view shows which form was found: argument a.shp gives a.view.bmp when a.shp
    // itself is read, but a.shp.view.bmp when a.shp.shp is there. A failing name does not stop the
    // later ones, and messages come in argument order: b (2), cut (3) and c (0) end with status 3,
    // and c is still viewed.
    const RunCase cases[] = {
        {"one name", {{"a.shp", a}}, {}, {"a"}, "", 0, {{"a.shp", a}, {"a.view.bmp", view_a}}},
        {"three names, the middle one missing: the others viewed",
         {{"a.shp", a}, {"c.shp", b}},
         {},
         {"a", "b", "c"},
         "Could not open b.shp.\n",
         2,
         {{"a.shp", a}, {"a.view.bmp", view_a}, {"c.shp", b}, {"c.view.bmp", view_b}}},
        {"the highest status wins, whatever the order",
         {{"cut.shp", cut}, {"c.shp", b}},
         {},
         {"b", "cut", "c"},
         "Could not open b.shp.\n"
         "Damaged shape file cut.shp at byte 45: the file ends inside a row.\n",
         3,
         {{"cut.shp", cut}, {"c.shp", b}, {"c.view.bmp", view_b}}},
        {"a name ending in .shp is read as it is where NAME.shp is not there, in any case",
         {{"a.shp", a}, {"B.SHP", b}},
         {},
         {"a.shp", "B.SHP"},
         "",
         0,
         {{"a.shp", a}, {"a.view.bmp", view_a}, {"B.SHP", b}, {"B.view.bmp", view_b}}},
        {"NAME.shp comes first where it is there",
         {{"a.shp", a}, {"a.shp.shp", b}},
         {},
         {"a.shp"},
         "",
         0,
         {{"a.shp", a}, {"a.shp.shp", b}, {"a.shp.view.bmp", view_b}}},
        {"a name ending in .shp that is not there either: today's message",
         {},
         {},
         {"gone.shp"},
         "Could not open gone.shp.shp.\n",
         2,
         {}},
        {"three names, one a full path ending in .shp with spaces in its folders",
         {{"a.shp", a}, {"PG2 maps/edited slices/map4511.shp", b}},
         {"PG2 maps/edited slices"},
         {"a", "{dir}/PG2 maps/edited slices/map4511.shp", "a"},
         "",
         0,
         {{"a.shp", a},
          {"a.view.bmp", view_a},
          {"PG2 maps/edited slices/map4511.shp", b},
          {"PG2 maps/edited slices/map4511.view.bmp", view_b}}},
        {"NAME.SHP, as copied from Windows, where NAME.shp is not there",
         {{"map4511.SHP", b}},
         {},
         {"map4511"},
         "",
         0,
         {{"map4511.SHP", b}, {"map4511.view.bmp", view_b}}},
    };
    test_support::expect_folder_runs(SHP2BMP_EXE, cases);
}

// The view is written under a temporary name and renamed over pic.view.bmp when whole. A
// write failing as on a full disk, a file-size limit, a failing rename or a signal leaves an
// existing view as it was and no temporary (after SIGKILL only the temporary and the lock,
// which the next run clears); a link at the view's name is
// replaced, its target untouched. The fault library of tests/support and
// resource limits do not reach a Windows program, so these cases need the native build.
// --help and --version alone answer, unless a shape file of that name is there in one of the
// name forms.
TEST(Shp2bmpRun, HelpAndVersionUnlessAShapeFileOfThatName) {
    const Bytes& a = viewer_test::small_shape();
    const Bytes& view_a = viewer_test::small_view();
    // Follows the usage text only for --help, with status 0; a run without arguments prints the
    // usage alone and ends with 1.
    const std::string more =
        "More in the manual page shp2bmp(1) (REFERENCE.txt on Windows) and in README.md.\n";
    // The search for a shape file comes before the option is honoured, and only when the option is
    // the sole argument. In the last case --help is an ordinary name that is not found, so the
    // status is 2 although a is viewed.
    const RunCase cases[] = {
        {"--help: the usage text and where the rest is told",
         {},
         {},
         {"--help"},
         kUsage + more,
         0,
         {}},
        {"--version: the name and the version",
         {},
         {},
         {"--version"},
         "shp2bmp " PG2_VERSION "\n",
         0,
         {}},
        {"--help.shp there: shown",
         {{"--help.shp", a}},
         {},
         {"--help"},
         "",
         0,
         {{"--help.shp", a}, {"--help.view.bmp", view_a}}},
        {"--version.SHP there: shown",
         {{"--version.SHP", a}},
         {},
         {"--version"},
         "",
         0,
         {{"--version.SHP", a}, {"--version.view.bmp", view_a}}},
        {"a folder --help.shp is no shape file: the help",
         {},
         {"--help.shp"},
         {"--help"},
         kUsage + more,
         0,
         {}},
        {"--help beside another name is a name",
         {{"a.shp", a}},
         {},
         {"a", "--help"},
         "Could not open --help.shp.\n",
         2,
         {{"a.shp", a}, {"a.view.bmp", view_a}}},
    };
    test_support::expect_folder_runs(SHP2BMP_EXE, cases);
}

// Every case starts with an old view in place and must end with that view byte for byte, whether
// the run reports status 5 or is ended by a signal.
TEST(Shp2bmpRun, FailedOrInterruptedViewChangesNothing) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    const Bytes& shape = viewer_test::small_shape();
    const Bytes old_view = test_support::to_bytes("old view");
    // Turns pairs of setting name and value into the setup of a child process that runs with the
    // fault library, so a fault touches that run and not the test program.
    auto faults = [](std::vector<std::pair<std::string, std::string>> settings) {
        return test_support::with_fault_library(FAULT_PRELOAD, std::move(settings));
    };
    test_support::ChildSetup small_files;
    // The complete view takes 78 bytes, so a limit of 60 lets the 54-byte header fit and stops the
    // write inside the first pixel row. The run has to report this as status 5, not die of a
    // signal.
    small_files.file_size_limit = 60;
    struct Case {
        const char* name;
        test_support::ChildSetup setup;
        int status;      // or
        // Exactly one of the two tells how a run ended: a normal exit has its status and
        // end_signal 0, a run ended by a signal has status -1 and the signal's number. For SIGTERM
        // the program must thus clean up and still end by that signal.
        int end_signal;  // the signal that ends the run
        std::string output;
        // True only for SIGKILL, which a process cannot catch, so it gets no chance to remove its
        // temporary.
        bool temporary_left = false;
    } cases[] = {
        {"writing fails as on a full disk", faults({{"PG2_FAULT_FAIL_CREATED", "1"}}), 5, 0,
         "Could not write pic.view.bmp.\n"},
        {"file-size limit", small_files, 5, 0, "Could not write pic.view.bmp.\n"},
        {"the rename fails", faults({{"PG2_FAULT_FAIL_RENAME", "1"}}), 5, 0,
         "Could not write pic.view.bmp.\n"},
        {"SIGTERM while rows are written",
         faults({{"PG2_FAULT_SIGNAL_FILE", "1"}, {"PG2_FAULT_SIGNAL_WRITE", "2"}}), -1, SIGTERM,
         ""},
        {"SIGKILL while rows are written",
         faults({{"PG2_FAULT_SIGNAL_FILE", "1"},
                 {"PG2_FAULT_SIGNAL_WRITE", "2"},
                 {"PG2_FAULT_SIGNAL", std::to_string(SIGKILL)}}),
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
        Files after = test_support::files_below(dir.path());
        // The two leftovers are taken out of the map by name, each erase returning 1 if the file
        // was there. The comparison after this block can then be the same for all cases, and any
        // other stray file fails it.
        if (c.temporary_left) {
            // Only the temporary and the lock of slot 1.
            EXPECT_EQ(after.erase("pic.view.bmp.shp2bmp-1.tmp"), 1u);
            EXPECT_EQ(after.erase("pic.view.bmp.shp2bmp-1.lock"), 1u);
        }
        EXPECT_EQ(after, (Files{{"pic.shp", shape}, {"pic.view.bmp", old_view}}));
        if (!c.temporary_left) continue;
        // Runs without c.setup, hence without faults, in the folder the killed run left.
        EXPECT_EQ(test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path()).status, 0);
        after = test_support::files_below(dir.path());
        // The two files are pic.shp and the new view; a remaining temporary or lock would raise
        // the count.
        EXPECT_EQ(after.size(), 2u) << "the next run clears what the killed run left";
        EXPECT_NE(after.at("pic.view.bmp"), old_view);
    }
}

TEST(Shp2bmpRun, LinkAtTheViewIsReplaced) {
    const Bytes kept = test_support::to_bytes("a file of the user's");
    // The first target exists and the second does not. Writing through the link would overwrite
    // the one and create the other.
    for (const char* target : {"elsewhere/kept", "elsewhere/none"}) {
        SCOPED_TRACE(target);
        test_support::ScratchDir dir;
        test_support::write_file(dir / "pic.shp", viewer_test::small_shape());
        fs::create_directory(dir / "elsewhere");
        test_support::write_file(dir / "elsewhere" / "kept", kept);
        // The target is relative, so it is resolved from the folder that holds the link, not from
        // the working directory of the test.
        fs::create_symlink(target, dir / "pic.view.bmp");
        const auto run = test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path());
        EXPECT_EQ(run.status, 0);
        // symlink_status looks at the entry itself. Plain status would follow a link to
        // elsewhere/kept and report a regular file even if the link were still there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "pic.view.bmp")));
        EXPECT_EQ(test_support::read_file(dir / "pic.view.bmp"), viewer_test::small_view());
        EXPECT_EQ(test_support::read_file(dir / "elsewhere" / "kept"), kept);
        // Catches a file named none, which would appear if the program had followed the dangling
        // link.
        EXPECT_EQ(test_support::list_dir(dir / "elsewhere"), std::vector<std::string>{"kept"});
    }
}

// A picture in exact palette colours goes through talben and comes back through shp2bmp
// with every pixel as it was: the viewer decodes what the writer encodes.
TEST(Shp2bmpRun, RoundTripThroughTalben) {
    struct Case {
        int width;
        int height;
        // The sizes cover rows with and without padding: widths 1 and 13 need one padding byte
        // each, width 640 needs none. The seed picks the random picture, so a failing case can be
        // repeated.
        unsigned seed;
    } cases[] = {{1, 1, 1}, {13, 5, 2}, {640, 480, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        test_support::ScratchDir dir;
        // Only exact palette colours are used, since a colour the palette lacks could not come
        // back unchanged.
        const auto picture = talben_test::random_runs_picture(c.width, c.height,
                                                              talben_test::exact_indices(), c.seed);
        const Bytes bmp = talben_test::bmp_file(talben_test::colours_of(picture));
        test_support::write_file(dir / "pic.bmp", bmp);

        const auto talben = test_support::run_program(TALBEN_EXE, {"pic"}, dir.path());
        // Stops the test here, with talben's own output, because shp2bmp reads the pic.shp that
        // this run has to leave.
        ASSERT_EQ(talben.status, 0) << talben.output;
        const auto shp2bmp = test_support::run_program(SHP2BMP_EXE, {"pic"}, dir.path());
        ASSERT_EQ(shp2bmp.status, 0) << shp2bmp.output;
        EXPECT_EQ(shp2bmp.output, "");

        const Bytes shown = test_support::read_file(dir / "pic.view.bmp");
        // Rounds the row up to a multiple of four by integer division: for width 13, 39 bytes plus
        // 3 is 42, divided by 4 gives 10, times 4 gives 40.
        const std::size_t stride = (3 * static_cast<std::size_t>(c.width) + 3) / 4 * 4;
        // Has to hold before the reads below, which index into the view by header offset and by
        // row without checking its length again. For 13 x 5 the size is 54 + 40 x 5 = 254.
        ASSERT_EQ(shown.size(), 54 + stride * static_cast<std::size_t>(c.height));
        EXPECT_EQ(test_support::le32(shown, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(test_support::le32(shown, 22), static_cast<std::uint32_t>(c.height));
        // Counts differing rows so that a wrong picture gives one failure, not up to 480 of them.
        int mismatches = 0;
        for (std::size_t row = 0; row < static_cast<std::size_t>(c.height); ++row) {
            // The same offset serves both files, so bmp_file must also use a 54-byte header,
            // padded rows and the same row order. Only the 3 x width colour bytes are compared,
            // not the padding.
            const std::size_t at = 54 + stride * row;
            mismatches += !std::equal(bmp.begin() + static_cast<std::ptrdiff_t>(at),
                                      bmp.begin() + static_cast<std::ptrdiff_t>(at + 3 * c.width),
                                      shown.begin() + static_cast<std::ptrdiff_t>(at));
        }
        EXPECT_EQ(mismatches, 0) << "rows differ";
    }
}

}  // namespace
