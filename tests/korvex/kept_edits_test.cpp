// korvex run again over its own slices, as a map maker runs it after fixing a hex of the text
// map: its own unchanged slices, and files that hold no painting, are replaced without a word;
// an edited slice whose painting korvex can carry over from the record of the map before
// (mapNN.korvex) is merged into the new map, named in one line; without a usable record (none,
// damaged, of other terrain art), or where the file is no whole slice, it is kept as
// mapNNij.editN.bmp, named in one line, and the run ends with status 0. A run that fails or is
// stopped loses no edit: each stays under one of its names, and no edit name or temporary is
// left behind but after SIGKILL.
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

// One pixel of a slice made white in place, its bytes at `at`: in the game (252, 252, 252), the
// colour of no pixel of korvex's sample.
void whiten_pixel(const fs::path& file, std::size_t at) {
    test_support::own_copy(file);
    Bytes bytes = test_support::read_file(file);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at) + 3, 255);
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

std::string carried_line(const std::string& slice) {
    return "Carried the painting of " + slice + " over to the new map.\n";
}

// The map maker's painting: a square of 20 x 20 pixels of pure blue at (100, 100) of the slice,
// which becomes black in the game, as no korvex pixel there does.
void paint(const fs::path& file) {
    test_support::own_copy(file);
    Bytes bytes = test_support::read_file(file);
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 120; ++x) {
            const std::size_t at = 54 + (static_cast<std::size_t>(479 - y) * 640 + x) * 3;
            bytes.at(at) = 255, bytes.at(at + 1) = 0, bytes.at(at + 2) = 0;
        }
    std::fill(bytes.begin() + 6, bytes.begin() + 10, 0);  // as a paint program saves it
    test_support::write_file(file, bytes);
}

// What the record of the map before is made to be, before the next run.
enum class Record { kAsWritten, kNone, kDamaged, kOfOtherArt };
void make_record(const ScratchDir& dir, Record record) {
    switch (record) {
        case Record::kAsWritten:
            break;
        case Record::kNone:
            fs::remove(dir / "map45.korvex");
            break;
        case Record::kDamaged:
            change_byte(dir / "map45.korvex", 100);
            break;
        case Record::kOfOtherArt: {
            // A byte more at the end of pfpdata.idx: a record cut short is never looked at, so
            // the map is painted as before, but from other bytes of art.
            Bytes index = test_support::read_file(dir / "pfpdata.idx");
            index.push_back(0);
            test_support::write_new_file(dir / "pfpdata.idx", index);
            break;
        }
    }
}

// Whether `merged` holds exactly the pixels of `edited` (both slices of korvex's layout) with
// korvex's header but for bytes 6 to 9, which do not hold korvex's own mark.
::testing::AssertionResult carries_the_painting(const Bytes& merged, const Bytes& edited,
                                                const Bytes& korvex_slice) {
    if (merged.size() != edited.size()) return ::testing::AssertionFailure() << "the size";
    if (!std::equal(merged.begin() + 54, merged.end(), edited.begin() + 54))
        return ::testing::AssertionFailure() << "other pixels than the painted slice's";
    if (!std::equal(merged.begin(), merged.begin() + 6, korvex_slice.begin()) ||
        !std::equal(merged.begin() + 10, merged.begin() + 54, korvex_slice.begin() + 10))
        return ::testing::AssertionFailure() << "another header than korvex's";
    if (std::equal(merged.begin() + 6, merged.begin() + 10, korvex_slice.begin() + 6))
        return ::testing::AssertionFailure() << "korvex's own mark";
    return ::testing::AssertionSuccess();
}

bool pillow_present() {
    return fs::exists(kPython) &&
           test_support::run_program(kPython, {"-c", "import PIL.Image"}, ".").status == 0;
}

// What becomes of each edit: with the record of the map before (the text map unchanged), a
// painting is carried over, the slice merged; a file that holds no painting is replaced; a
// file that is no whole slice is kept; without a usable record, a painting is kept.
TEST(KorvexKeepsEdits, EditedSlicesAreKeptOrCarried) {
    enum class Fate { kKept, kCarried };
    const struct {
        const char* name;
        std::function<void(const ScratchDir&)> edit;
        Record record;
        std::vector<std::pair<std::string, Fate>> edited;  // in write order
        int edit_number = 1;
    } cases[] = {
        {"run twice: its own slices replaced", [](const ScratchDir&) {}, Record::kAsWritten, {}},
        {"a paint program's save of the same pixels: no painting, replaced",
         [](const ScratchDir& d) { save_as_a_painter(d / "map4511.bmp"); },
         Record::kAsWritten,
         {}},
        {"the same without a record",
         [](const ScratchDir& d) { save_as_a_painter(d / "map4511.bmp"); },
         Record::kNone,
         {}},
        {"painted: carried over",
         [](const ScratchDir& d) { paint(d / "map4512.bmp"); },
         Record::kAsWritten,
         {{"map4512.bmp", Fate::kCarried}}},
        {"painted, no record: kept",
         [](const ScratchDir& d) { paint(d / "map4512.bmp"); },
         Record::kNone,
         {{"map4512.bmp", Fate::kKept}}},
        {"painted, the record damaged: kept",
         [](const ScratchDir& d) { paint(d / "map4512.bmp"); },
         Record::kDamaged,
         {{"map4512.bmp", Fate::kKept}}},
        {"painted, the record of other terrain art: kept",
         [](const ScratchDir& d) { paint(d / "map4512.bmp"); },
         Record::kOfOtherArt,
         {{"map4512.bmp", Fate::kKept}}},
        {"a pixel changed in place to white, no record",
         [](const ScratchDir& d) { whiten_pixel(d / "map4512.bmp", 54 + 3 * 120000); },
         Record::kNone,
         {{"map4512.bmp", Fate::kKept}}},
        {"the last pixel changed in place to white, no record",
         [](const ScratchDir& d) { whiten_pixel(d / "map4520.bmp", 921651); },
         Record::kNone,
         {{"map4520.bmp", Fate::kKept}}},
        {"a byte changed in place that the game colour does not show: no painting",
         [](const ScratchDir& d) { change_byte(d / "map4512.bmp", 70000); },
         Record::kNone,
         {}},
        {"no BMP at a slice's name: kept",
         [](const ScratchDir& d) {
             test_support::write_new_file(d / "map4523.bmp", test_support::to_bytes("my notes"));
         },
         Record::kAsWritten,
         {{"map4523.bmp", Fate::kKept}}},
        {"painted and cut short: kept",
         [](const ScratchDir& d) {
             paint(d / "map4503.bmp");
             fs::resize_file(d / "map4503.bmp", 500000);
         },
         Record::kAsWritten,
         {{"map4503.bmp", Fate::kKept}}},
        {"two edits, named in write order",
         [](const ScratchDir& d) {
             paint(d / "map4511.bmp");
             paint(d / "map4500.bmp");
         },
         Record::kNone,
         {{"map4500.bmp", Fate::kKept}, {"map4511.bmp", Fate::kKept}}},
        {"carried and kept, in write order",
         [](const ScratchDir& d) {
             paint(d / "map4511.bmp");
             test_support::write_new_file(d / "map4500.bmp", test_support::to_bytes("my notes"));
         },
         Record::kAsWritten,
         {{"map4500.bmp", Fate::kKept}, {"map4511.bmp", Fate::kCarried}}},
        {"edit1 taken, so edit2",
         [](const ScratchDir& d) {
             paint(d / "map4501.bmp");
             test_support::write_file(d / "map4501.edit1.bmp", "an older edit");
         },
         Record::kNone,
         {{"map4501.bmp", Fate::kKept}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        link_first_run(dir);
        c.edit(dir);
        make_record(dir, c.record);
        const Contents before = test_support::folder_contents(dir.path());

        const auto run = korvex(dir);
        EXPECT_EQ(run.status, 0);
        std::string lines;
        for (const auto& [slice, fate] : c.edited)
            lines += fate == Fate::kKept ? kept_line(slice, c.edit_number) : carried_line(slice);
        EXPECT_EQ(run.output, lines);
        Contents expected = before;
        for (const auto& [name, bytes] : korvex_outputs())
            if (name != "pfpdata.idx") expected[name] = bytes;
        // The record is of this run's art.
        expected.erase("map45.korvex");
        Contents after = test_support::folder_contents(dir.path());
        EXPECT_EQ(after.erase("map45.korvex"), 1u);
        for (const auto& [slice, fate] : c.edited) {
            if (fate == Fate::kKept) {
                const std::string edit = slice.substr(0, slice.size() - 4) + ".edit" +
                                         std::to_string(c.edit_number) + ".bmp";
                expected[edit] = before.at(slice);
            } else {
                EXPECT_TRUE(carries_the_painting(after.at(slice), before.at(slice),
                                                 korvex_outputs().at(slice)))
                    << slice;
                expected[slice] = after.at(slice);
            }
        }
        EXPECT_EQ(after, expected);

        // A slice carried over is merged again by the next run, not taken for korvex's own.
        const auto again = korvex(dir);
        std::string carried_again;
        for (const auto& [slice, fate] : c.edited)
            if (fate == Fate::kCarried) carried_again += carried_line(slice);
        EXPECT_EQ(again.output, carried_again);
    }
}

// The kept file is the same file: its permission bits stay.
TEST(KorvexKeepsEdits, KeptFileKeepsItsPermissions) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "no POSIX permissions";
    ScratchDir dir;
    link_first_run(dir);
    paint(dir / "map4511.bmp");
    make_record(dir, Record::kNone);
    fs::permissions(dir / "map4511.bmp", fs::perms::owner_read | fs::perms::owner_write);
    const auto run = korvex(dir);
    EXPECT_EQ(run.output, kept_line("map4511.bmp", 1));
    EXPECT_EQ(fs::status(dir / "map4511.edit1.bmp").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Slices saved by the paint programs of other makers, as a map maker saves them: with the
// record of the map before, the painting is carried over, every pixel as the program stored
// it (as ImageMagick reads it back into a 24-bit BMP); without, the slice is kept.
TEST(KorvexKeepsEdits, RealClientsSavesAreCarriedOrKept) {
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
        for (const Record record : {Record::kAsWritten, Record::kNone}) {
            ScratchDir dir;
            link_first_run(dir);
            test_support::own_copy(dir / c.slice);  // the client saves over its bytes
            const auto edit = test_support::run_program(c.program, c.args, dir.path());
            ASSERT_EQ(edit.status, 0) << edit.errors;
            const Bytes edited = test_support::read_file(dir / c.slice);
            ASSERT_NE(edited, korvex_outputs().at(c.slice));
            make_record(dir, record);

            const auto run = korvex(dir);
            EXPECT_EQ(run.status, 0);
            const std::string slice = c.slice;
            const fs::path edit_name = dir / (slice.substr(0, 7) + ".edit1.bmp");
            if (record == Record::kNone) {
                EXPECT_EQ(run.output, kept_line(c.slice, 1));
                EXPECT_EQ(test_support::read_file(edit_name), edited);
                EXPECT_EQ(test_support::read_file(dir / c.slice), korvex_outputs().at(c.slice));
                continue;
            }
            EXPECT_EQ(run.output, carried_line(c.slice));
            EXPECT_FALSE(fs::exists(edit_name));
            test_support::write_file(dir / "edited.bmp", edited);
            ASSERT_EQ(test_support::run_program("/usr/bin/convert",
                                                {"edited.bmp", "BMP3:edited24.bmp"}, dir.path())
                          .status,
                      0);
            EXPECT_TRUE(carries_the_painting(test_support::read_file(dir / c.slice),
                                             test_support::read_file(dir / "edited24.bmp"),
                                             korvex_outputs().at(c.slice)));
        }
    }
}

// Two edits (slices 00 and 12), no record, before a run that fails or is stopped. Every old
// file gets its second name, each edit its edit name, before the first rename; then the
// renames go in write order, the map file's first: rename 8 puts slice 12 in place, rename 9
// slice 13. Without hard links every old output is renamed aside first, each edit to its edit
// name (renames 1 to 13), and slice 13's new file is rename 22. A failed rename puts every
// output back; after a kill, the next run finds every edit and keeps it, once.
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
        paint(dir / "map4500.bmp");
        paint(dir / "map4512.bmp");
        make_record(dir, Record::kNone);  // so that both are kept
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
// bits: the old files move aside for the commit, and every run succeeds, the second, third and
// fourth too: a painting carried over, then one kept (without the record) once.
TEST(KorvexKeepsEdits, OnAFatFileSystem) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    ScratchDir dir;
    ASSERT_EQ(test_support::run_program(MAKE_SAMPLE_PATH, {}, dir.path()).status, 0);
    const ChildSetup fat =
        test_support::with_fault_library(FAULT_PRELOAD, {{"PG2_FAULT_FAT", "1"}});
    Bytes kept_painting;
    for (int run_number = 1; run_number <= 4; ++run_number) {
        SCOPED_TRACE(run_number);
        if (run_number == 3) paint(dir / "map4513.bmp");
        if (run_number == 4) {
            paint(dir / "map4522.bmp");
            kept_painting = test_support::read_file(dir / "map4522.bmp");
            make_record(dir, Record::kNone);
        }
        const auto run = korvex(dir, fat);
        EXPECT_EQ(run.status, 0);
        const std::string lines[] = {"", "", carried_line("map4513.bmp"),
                                     kept_line("map4513.bmp", 1) + kept_line("map4522.bmp", 1)};
        EXPECT_EQ(run.output, lines[run_number - 1]);
    }
    Contents after = test_support::folder_contents(dir.path());
    EXPECT_EQ(after.erase("map4513.edit1.bmp"), 1u) << "the merged slice, without the record";
    EXPECT_EQ(after.erase("map4522.edit1.bmp"), 1u);
    EXPECT_EQ(test_support::read_file(dir / "map4522.edit1.bmp"), kept_painting);
    EXPECT_EQ(after, korvex_outputs());
}

// An edit to keep whose every edit name, .edit1 to .edit9999, is taken: the run fails and says
// why, and everything stays as it was.
TEST(KorvexKeepsEdits, EveryEditNameTaken) {
    ScratchDir dir;
    link_first_run(dir);
    paint(dir / "map4500.bmp");
    make_record(dir, Record::kNone);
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
