// korvex run again over its own slices, as a map maker runs it after fixing a hex of the text
// map: its own unchanged slices are replaced without a word; every edited one (saved by a
// paint program, changed in place, not a BMP at all) is kept as mapNNij.editN.bmp, named in one
// line, and the run ends with status 0. A run that fails or is stopped loses no edit: each
// stays under one of its names, and no edit name or temporary is left behind but after
// SIGKILL.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::ChildSetup;
using test_support::ScratchDir;
using Contents = std::map<std::string, Bytes>;

constexpr const char* kMogrify = "/usr/bin/mogrify";
constexpr const char* kPython = "/usr/bin/python3";

test_support::RunResult korvex(const ScratchDir& dir, const ChildSetup& setup = {}) {
    return test_support::run_program(KORVEX_PATH, {"m45.txt", "45"}, dir.path(), setup);
}

std::string kept_line(const std::string& slice, int n) {
    const std::string base = slice.substr(0, slice.size() - 4);
    return "Kept the edited " + slice + " as " + base + ".edit" + std::to_string(n) + ".bmp.\n";
}

// A folder with the sample's inputs and the outputs of a first korvex run.
void run_first(const ScratchDir& dir) {
    ASSERT_EQ(test_support::run_program(MAKE_SAMPLE_PATH, {}, dir.path()).status, 0);
    const auto first = korvex(dir);
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(first.output, "");
}

// Such a folder, made once: each case's folder links its files (test_support::link_files).
// korvex renames its new files over them and never writes into them; every change a case
// makes to one, by hand, by a paint program or by the fault library's save in place, is made
// to a copy of its own (test_support::own_copy).
struct FirstRun {
    ScratchDir dir;
    FirstRun() { run_first(dir); }
};

const ScratchDir& first_run() {
    static const FirstRun made;
    return made.dir;
}

void link_first_run(const ScratchDir& dir) {
    test_support::link_files(first_run().path(), dir.path());
}

// What korvex writes on the sample; every run writes the same.
const Contents& korvex_outputs() {
    static const Contents outputs = test_support::folder_contents(first_run().path());
    return outputs;
}

void change_byte(const fs::path& file, std::size_t at) {
    test_support::own_copy(file);
    Bytes bytes = test_support::read_file(file);
    bytes.at(at) ^= 0x10;
    test_support::write_file(file, bytes);
}

// A paint program's save of a slice, over its old bytes: the pixels as they were, bytes 6 to 9
// 0.
void save_as_a_painter(const fs::path& file) {
    test_support::own_copy(file);
    Bytes bytes = test_support::read_file(file);
    std::fill(bytes.begin() + 6, bytes.begin() + 10, 0);
    test_support::write_file(file, bytes);
}

bool pillow_present() {
    return fs::exists(kPython) &&
           test_support::run_program(kPython, {"-c", "import PIL.Image"}, ".").status == 0;
}

TEST(KorvexKeepsEdits, EditedSlicesAreKept) {
    const struct {
        const char* name;
        std::function<void(const ScratchDir&)> edit;
        std::vector<std::string> edited;  // in write order
        int edit_number = 1;
    } cases[] = {
        {"run twice: its own slices replaced", [](const ScratchDir&) {}, {}},
        {"a byte changed in place",
         [](const ScratchDir& d) { change_byte(d / "map4512.bmp", 70000); },
         {"map4512.bmp"}},
        {"the last pixel changed in place",
         [](const ScratchDir& d) { change_byte(d / "map4520.bmp", 921653); },
         {"map4520.bmp"}},
        {"no BMP at a slice's name",
         [](const ScratchDir& d) {
             test_support::own_copy(d / "map4523.bmp");
             test_support::write_file(d / "map4523.bmp", "my notes");
         },
         {"map4523.bmp"}},
        {"two edits, named in write order",
         [](const ScratchDir& d) {
             save_as_a_painter(d / "map4511.bmp");
             save_as_a_painter(d / "map4500.bmp");
         },
         {"map4500.bmp", "map4511.bmp"}},
        {"edit1 taken, so edit2",
         [](const ScratchDir& d) {
             save_as_a_painter(d / "map4501.bmp");
             test_support::write_file(d / "map4501.edit1.bmp", "an older edit");
         },
         {"map4501.bmp"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        link_first_run(dir);
        c.edit(dir);
        const Contents before = test_support::folder_contents(dir.path());

        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0);
        std::string lines;
        for (const std::string& slice : c.edited)
            lines += kept_line(slice, c.edit_number);
        EXPECT_EQ(run.output, lines);
        Contents expected = before;
        for (const auto& [name, bytes] : korvex_outputs())
            expected[name] = bytes;
        for (const std::string& slice : c.edited) {
            const std::string edit = slice.substr(0, slice.size() - 4) + ".edit" +
                                     std::to_string(c.edit_number) + ".bmp";
            expected[edit] = before.at(slice);
        }
        EXPECT_EQ(test_support::folder_contents(dir.path()), expected);
    }
}

// The kept file is the same file: its permission bits stay.
TEST(KorvexKeepsEdits, KeptFileKeepsItsPermissions) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "no POSIX permissions";
    ScratchDir dir;
    link_first_run(dir);
    save_as_a_painter(dir / "map4511.bmp");
    fs::permissions(dir / "map4511.bmp", fs::perms::owner_read | fs::perms::owner_write);
    const auto run = korvex(dir);
    EXPECT_EQ(run.output, kept_line("map4511.bmp", 1));
    EXPECT_EQ(fs::status(dir / "map4511.edit1.bmp").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Slices saved by the paint programs of other makers, as a map maker saves them.
TEST(KorvexKeepsEdits, RealClientsSavesAreKept) {
    const struct {
        const char* name;
        bool present;
        std::string program;
        std::vector<std::string> args;
        const char* slice;
    } cases[] = {
        {"ImageMagick's mogrify",
         fs::exists(kMogrify),
         kMogrify,
         {"-fill", "#2a5ac8", "-draw", "circle 320,240 360,260", "map4500.bmp"},
         "map4500.bmp"},
        {"Pillow",
         pillow_present(),
         kPython,
         {"-c",
          "from PIL import Image, ImageDraw\n"
          "im = Image.open('map4511.bmp'); ImageDraw.Draw(im).line((0, 0, 639, 479), width=9)\n"
          "im.save('map4511.bmp')"},
         "map4511.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.present) {
            if (test_support::in_ci()) ADD_FAILURE() << c.name << " is missing; CI installs it";
            continue;
        }
        ScratchDir dir;
        link_first_run(dir);
        test_support::own_copy(dir / c.slice);  // the client saves over its bytes
        const auto edit = test_support::run_program(c.program, c.args, dir.path());
        ASSERT_EQ(edit.status, 0) << edit.errors;
        const Bytes edited = test_support::read_file(dir / c.slice);
        ASSERT_NE(edited, korvex_outputs().at(c.slice));

        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kept_line(c.slice, 1));
        const std::string slice = c.slice;
        EXPECT_EQ(test_support::read_file(dir / (slice.substr(0, 7) + ".edit1.bmp")), edited);
        EXPECT_EQ(test_support::read_file(dir / c.slice), korvex_outputs().at(c.slice));
    }
}

// Two edits (slices 00 and 12) before a run that fails or is stopped. Every old file gets its
// second name, each edit its edit name, before the first rename; then the renames go in write
// order, the map file's first: rename 8 puts slice 12 in place, rename 9 slice 13. Without
// hard links every old output is renamed aside first, each edit to its edit name (renames 1 to
// 13), and slice 13's new file is rename 22. A failed rename puts every output back; after a
// kill, the next run finds every edit and keeps it, once.
TEST(KorvexKeepsEdits, FailedOrInterruptedRunLosesNoEdit) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    enum class After { kAsBefore, kAllNewEditsKept, kEditsSomewhere };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> faults;
        long long file_size_limit;
        int status;  // -1: ended by the signal
        std::string output;
        After after;
    } cases[] = {
        {"file-size limit: the edited first slice fails after its check",
         {},
         921653,
         4,
         "Could not write map4500.bmp.\n",
         After::kAsBefore},
        {"a rename fails after both edits were linked and renamed over",
         {{"PG2_FAULT_FAIL_RENAME", "9"}},
         -1,
         4,
         "Could not write map4513.bmp.\n",
         After::kAsBefore},
        {"no hard links: a rename fails after both edits were moved to their edit names",
         {{"PG2_FAULT_NO_HARD_LINKS", "1"}, {"PG2_FAULT_FAIL_RENAME", "22"}},
         -1,
         4,
         "Could not write map4513.bmp.\n",
         After::kAsBefore},
        {"SIGTERM during the renames waits for the last",
         {{"PG2_FAULT_SIGNAL_RENAME", "5"}, {"PG2_FAULT_SIGNAL", std::to_string(SIGTERM)}},
         -1,
         -1,
         "",
         After::kAllNewEditsKept},
        {"SIGKILL between linking slice 12 and renaming it",
         {{"PG2_FAULT_SIGNAL_RENAME", "8"}, {"PG2_FAULT_SIGNAL", std::to_string(SIGKILL)}},
         -1,
         -1,
         "",
         After::kEditsSomewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        link_first_run(dir);
        save_as_a_painter(dir / "map4500.bmp");
        change_byte(dir / "map4512.bmp", 500000);
        const Contents before = test_support::folder_contents(dir.path());
        ChildSetup setup = test_support::with_fault_library(FAULT_PRELOAD, c.faults);
        setup.file_size_limit = c.file_size_limit;

        const auto run = korvex(dir, setup);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        if (c.status >= 0) {
            EXPECT_EQ(run.status, c.status);
        }
        const Contents after = test_support::folder_contents(dir.path());
        Contents expected = before;
        switch (c.after) {
            case After::kAsBefore:
                EXPECT_EQ(after, expected);
                break;
            case After::kAllNewEditsKept:
                EXPECT_EQ(run.end_signal, SIGTERM);
                for (const auto& [name, bytes] : korvex_outputs())
                    expected[name] = bytes;
                expected["map4500.edit1.bmp"] = before.at("map4500.bmp");
                expected["map4512.edit1.bmp"] = before.at("map4512.bmp");
                EXPECT_EQ(after, expected);
                break;
            case After::kEditsSomewhere:
                EXPECT_EQ(run.end_signal, SIGKILL);
                for (const char* slice : {"map4500.bmp", "map4512.bmp"}) {
                    EXPECT_TRUE(
                        std::any_of(after.begin(), after.end(),
                                    [&](const auto& e) { return e.second == before.at(slice); }))
                        << slice << " is lost";
                }
                {
                    const auto again = korvex(dir, {});
                    EXPECT_EQ(again.status, 0);
                    // Slice 00 was in place before the kill, its edit kept; slice 12's edit
                    // stands at its name and at its edit name, and is kept there.
                    EXPECT_EQ(again.output, kept_line("map4512.bmp", 1));
                    for (const auto& [name, bytes] : korvex_outputs())
                        expected[name] = bytes;
                    expected["map4500.edit1.bmp"] = before.at("map4500.bmp");
                    expected["map4512.edit1.bmp"] = before.at("map4512.bmp");
                    EXPECT_EQ(test_support::folder_contents(dir.path()), expected)
                        << "after the next run";
                }
                break;
        }
    }
}

// A painting saved at a slice's name while korvex runs, after korvex looked at the name and
// before its commit (by a new file renamed over it, or over the old bytes in place; over its own
// unchanged slice or where it had kept nothing): the commit sees that the name holds another
// file, judges it again and keeps it.
TEST(KorvexKeepsEdits, ASaveDuringTheRunIsKept) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    for (const bool in_place : {false, true}) {
        for (const bool edited_before : {false, true}) {
            SCOPED_TRACE(std::string(in_place ? "in place" : "by rename") +
                         (edited_before ? ", over an edit" : ", over korvex's own slice"));
            ScratchDir dir;
            link_first_run(dir);
            test_support::own_copy(dir / "map4503.bmp");  // the save may be in place
            if (edited_before) save_as_a_painter(dir / "map4503.bmp");
            // While the seventh output, slice 10, is written: slice 03 has been looked at.
            const ChildSetup setup = test_support::with_fault_library(
                FAULT_PRELOAD, {{"PG2_FAULT_SAVE_NAME", "map4503.bmp"},
                                {"PG2_FAULT_SAVE_AT_FILE", "6"},
                                {"PG2_FAULT_SAVE_IN_PLACE", in_place ? "1" : "0"}});
            const Contents before = test_support::folder_contents(dir.path());
            const auto run = korvex(dir, setup);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, kept_line("map4503.bmp", 1));
            Contents expected = before;
            expected["map4503.edit1.bmp"] = test_support::to_bytes("painted");
            expected["map4503.bmp"] = korvex_outputs().at("map4503.bmp");
            EXPECT_EQ(test_support::folder_contents(dir.path()), expected);
        }
    }
}

// On a FAT file system (a USB stick, an SD card) there are no hard links and no permission
// bits: the old files move aside for the commit, and every run succeeds, the second and third
// too, keeping each edit once.
TEST(KorvexKeepsEdits, OnAFatFileSystem) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    ScratchDir dir;
    ASSERT_EQ(test_support::run_program(MAKE_SAMPLE_PATH, {}, dir.path()).status, 0);
    const ChildSetup fat =
        test_support::with_fault_library(FAULT_PRELOAD, {{"PG2_FAULT_FAT", "1"}});
    for (int run_number = 1; run_number <= 3; ++run_number) {
        SCOPED_TRACE(run_number);
        if (run_number == 3) save_as_a_painter(dir / "map4522.bmp");
        const auto run = korvex(dir, fat);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, run_number == 3 ? kept_line("map4522.bmp", 1) : "");
    }
    Contents expected = korvex_outputs();
    expected["map4522.edit1.bmp"] = korvex_outputs().at("map4522.bmp");
    std::fill(expected["map4522.edit1.bmp"].begin() + 6, expected["map4522.edit1.bmp"].begin() + 10,
              0);
    EXPECT_EQ(test_support::folder_contents(dir.path()), expected);
}

// An edit to keep whose every edit name, .edit1 to .edit9999, is taken: the run fails and says
// why, and everything stays as it was.
TEST(KorvexKeepsEdits, EveryEditNameTaken) {
    ScratchDir dir;
    link_first_run(dir);
    save_as_a_painter(dir / "map4500.bmp");
    Contents before = test_support::folder_contents(dir.path());
    for (int n = 1; n <= 9999; ++n) {
        const std::string edit = "map4500.edit" + std::to_string(n) + ".bmp";
        test_support::write_file(dir / edit, "");
        before[edit] = {};
    }
    const auto run = korvex(dir);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output,
              "Could not write map4500.bmp: every edit name up to map4500.edit9999.bmp is "
              "taken.\n");
    EXPECT_EQ(test_support::folder_contents(dir.path()), before);
}

}  // namespace
