// The output set end to end, through tests/common/output_set.cpp: a set of outputs in a folder
// of their own, old files kept or replaced, with the fault library failing a rename, taking the
// file system's hard links and permissions away as FAT does, saving a painting while the set is
// written, or killing the run at a chosen step. Each case compares every entry of the folder
// afterwards, so that a temporary, a second name or a lock left behind fails it.
#include "common/io/output_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::ChildSetup;
using test_support::ScratchDir;
using Contents = std::map<std::string, Bytes>;
using Entries = std::map<std::string, std::string>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// What stands in the folder: a file's text, or one of these (as folder_contents shows them).
constexpr const char* kFolder = test_support::kFolderEntry;
constexpr const char* kLink = test_support::kLinkEntry;

void make_entries(const ScratchDir& dir, const Entries& entries) {
    for (const auto& [name, what] : entries) {
        if (what == kFolder) {
            fs::create_directory(dir / name);
        } else if (what == kLink) {
            fs::create_symlink("nowhere", dir / name);
        } else {
            test_support::write_file(dir / name, what);
        }
    }
}

Contents contents_of(const Entries& entries) {
    Contents contents;
    for (const auto& [name, what] : entries)
        contents[name] = test_support::to_bytes(what);
    return contents;
}

test_support::RunResult output_set(const ScratchDir& dir, const std::vector<std::string>& args,
                                   const Settings& faults = {}) {
    const ChildSetup setup =
        faults.empty() ? ChildSetup{} : test_support::with_fault_library(FAULT_PRELOAD, faults);
    return test_support::run_program(OUTPUT_SET_PATH, args, dir.path(), setup);
}

struct SetCase {
    const char* name;
    Entries before;
    std::vector<std::string> args;
    Settings faults;
    std::string output;  // what the run prints
    int status;
    Entries after;
};

void expect_runs(const std::vector<SetCase>& cases) {
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        make_entries(dir, c.before);
        const auto run = output_set(dir, c.args, c.faults);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of(c.after));
    }
}

// What stands at the names is replaced or kept as the program judges it, under the first free
// edit name; whatever fails the set, every name is as before: a rename that fails puts back
// the outputs renamed before it, with hard links and without.
TEST(OutputSet, OldFilesKeptOrReplaced) {
    const Settings no_links = {{"PG2_FAULT_NO_HARD_LINKS", "1"}};
    const Settings fat = {{"PG2_FAULT_FAT", "1"}};
    auto with = [](Settings faults, std::string rename) {
        faults.emplace_back("PG2_FAULT_FAIL_RENAME", rename);
        return faults;
    };
    expect_runs({
        {"replaced", {{"a", "old a"}}, {"a", "b"}, {}, "", 0, {{"a", "new a"}, {"b", "new b"}}},
        {"kept as an edit",
         {{"m.bmp", "old m"}},
         {"m.bmp:keep"},
         {},
         "Kept m.bmp as m.edit1.bmp\n",
         0,
         {{"m.bmp", "new m.bmp"}, {"m.edit1.bmp", "old m"}}},
        {"the first free edit name: taken by a file, a dangling link",
         {{"m.bmp", "old m"}, {"m.edit1.bmp", "mine"}, {"m.edit2.bmp", kLink}},
         {"m.bmp:keep"},
         {},
         "Kept m.bmp as m.edit3.bmp\n",
         0,
         {{"m.bmp", "new m.bmp"},
          {"m.edit1.bmp", "mine"},
          {"m.edit2.bmp", kLink},
          {"m.edit3.bmp", "old m"}}},
        {"the program's own file replaced, another kept",
         {{"a.bmp", "new a.bmp of a run before"}, {"b.bmp", "painted"}},
         {"a.bmp:own", "b.bmp:own"},
         {},
         "Kept b.bmp as b.edit1.bmp\n",
         0,
         {{"a.bmp", "new a.bmp"}, {"b.bmp", "new b.bmp"}, {"b.edit1.bmp", "painted"}}},
        {"a symbolic link replaced, its target untouched",
         {{"a.bmp", kLink}},
         {"a.bmp:own"},
         {},
         "",
         0,
         {{"a.bmp", "new a.bmp"}}},
        {"a folder at a name fails the set",
         {{"a", "old a"}, {"b", kFolder}},
         {"a", "b"},
         {},
         "Could not write b.\n",
         4,
         {{"a", "old a"}, {"b", kFolder}}},
        {"a rename failing puts back the outputs renamed before it",
         {{"a", "old a"}, {"c", kLink}, {"d.bmp", "old d"}},
         {"a", "b", "c", "d.bmp:keep", "e"},
         with({}, "5"),
         "Could not write e.\n",
         4,
         {{"a", "old a"}, {"c", kLink}, {"d.bmp", "old d"}}},
        {"no hard links: the old files moved aside and back",
         {{"a", "old a"}, {"b.bmp", "old b"}},
         {"a", "b.bmp:keep", "c"},
         with(no_links, "5"),  // two asides, then a's, b's and c's renames
         "Could not write c.\n",
         4,
         {{"a", "old a"}, {"b.bmp", "old b"}}},
        {"no hard links: kept and replaced",
         {{"a", "old a"}, {"b.bmp", "old b"}},
         {"a", "b.bmp:keep"},
         no_links,
         "Kept b.bmp as b.edit1.bmp\n",
         0,
         {{"a", "new a"}, {"b.bmp", "new b.bmp"}, {"b.edit1.bmp", "old b"}}},
        {"FAT: no links, no permissions, no rename that refuses to replace",
         {{"a", "old a"}, {"b.bmp", "old b"}},
         {"a", "b.bmp:keep"},
         fat,
         "Kept b.bmp as b.edit1.bmp\n",
         0,
         {{"a", "new a"}, {"b.bmp", "new b.bmp"}, {"b.edit1.bmp", "old b"}}},
        {"FAT: a rename failing puts everything back",
         {{"a", "old a"}, {"b.bmp", "old b"}},
         {"a", "b.bmp:keep", "c"},
         with(fat, "4"),
         "Could not write b.bmp.\n",
         4,
         {{"a", "old a"}, {"b.bmp", "old b"}}},
    });
}

// The refusals with more to say than the name: a write-protected file, every edit name taken.
TEST(OutputSet, RefusalsSayWhy) {
    ScratchDir dir;
    test_support::write_file(dir / "a", "old a");
    fs::permissions(dir / "a", fs::perms::owner_read | fs::perms::group_read);
    auto run = output_set(dir, {"a"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output, "Could not write a: it is write-protected.\n");
    EXPECT_EQ(test_support::read_file(dir / "a"), test_support::to_bytes("old a"));

    ScratchDir full;
    Contents before = {{"m.bmp", test_support::to_bytes("old m")}};
    for (int n = 1; n <= pg2::kMostEditNumber; ++n)
        before["m.edit" + std::to_string(n) + ".bmp"] = {};
    for (const auto& [name, bytes] : before)
        test_support::write_file(full / name, bytes);
    run = output_set(full, {"m.bmp:keep"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output,
              "Could not write m.bmp: every edit name up to m.edit9999.bmp is taken.\n");
    EXPECT_EQ(test_support::folder_contents(full.path()), before);
}

// The new file takes the permission bits of the file it replaces, whatever the umask; a new
// output, or one that replaces a symbolic link, those of any new file; on FAT, which refuses
// them, those of any new file, and the set is written all the same.
TEST(OutputSet, PermissionsOfTheReplacedFileKept) {
    const mode_t umask_now = umask(0);
    umask(umask_now);
    const auto fresh = static_cast<fs::perms>(0666 & ~umask_now);
    const struct {
        const char* name;
        int old_mode;  // -1: no old file; 0: a symbolic link
        Settings faults;
        fs::perms expected;
    } cases[] = {
        {"0600 kept", 0600, {}, static_cast<fs::perms>(0600)},
        {"0640 kept", 0640, {}, static_cast<fs::perms>(0640)},
        {"0777 kept", 0777, {}, fs::perms::all},
        {"a new output", -1, {}, fresh},
        {"a symbolic link replaced", 0, {}, fresh},
        {"FAT refuses the change: a new file's bits", 0600, {{"PG2_FAULT_FAT", "1"}}, fresh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.old_mode == 0) {
            fs::create_symlink("nowhere", dir / "a");
        } else if (c.old_mode > 0) {
            test_support::write_file(dir / "a", "old a");
            fs::permissions(dir / "a", static_cast<fs::perms>(c.old_mode));
        }
        for (int run_number = 1; run_number <= 2; ++run_number) {  // FAT failed the second run
            const auto run = output_set(dir, {"a"}, c.faults);
            EXPECT_EQ(run.status, 0) << run.output;
        }
        EXPECT_EQ(fs::symlink_status(dir / "a").permissions(), c.expected);
        EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of({{"a", "new a"}}));
    }
}

// A painting saved at an output's name while the set is written, after the program looked at
// the name, by a new file renamed over it or over the old bytes: the commit sees that the file
// is not the one judged, judges it again and keeps it.
TEST(OutputSet, ASaveDuringTheRunIsKept) {
    auto save = [](const char* name, bool in_place) {
        return Settings{{"PG2_FAULT_SAVE_NAME", name},
                        {"PG2_FAULT_SAVE_AT_FILE", "2"},
                        {"PG2_FAULT_SAVE_IN_PLACE", in_place ? "1" : "0"}};
    };
    std::vector<SetCase> cases;
    for (const bool in_place : {false, true}) {
        cases.push_back(
            {in_place ? "over the program's own file, in place"
                      : "over the program's own file, by rename",
             {{"a.bmp", "new a.bmp of a run before"}},
             {"a.bmp:own", "b.bmp:own"},
             save("a.bmp", in_place),
             "Kept a.bmp as a.edit1.bmp\n",
             0,
             {{"a.bmp", "new a.bmp"}, {"a.edit1.bmp", "painted"}, {"b.bmp", "new b.bmp"}}});
    }
    cases.push_back({"where nothing stood",
                     {},
                     {"a.bmp:own", "b.bmp:own"},
                     save("a.bmp", false),
                     "Kept a.bmp as a.edit1.bmp\n",
                     0,
                     {{"a.bmp", "new a.bmp"}, {"a.edit1.bmp", "painted"}, {"b.bmp", "new b.bmp"}}});
    cases.push_back({"over a file already to be kept: the save is what is kept",
                     {{"a.bmp", "painted before"}},
                     {"a.bmp:own", "b.bmp:own"},
                     save("a.bmp", false),
                     "Kept a.bmp as a.edit1.bmp\n",
                     0,
                     {{"a.bmp", "new a.bmp"}, {"a.edit1.bmp", "painted"}, {"b.bmp", "new b.bmp"}}});
    expect_runs(cases);
}

// A run killed at a chosen step leaves its temporaries, its lock and, in the commit, the old
// files' second names; the next run clears them without listing the folder: every output new,
// every edit kept, nothing else left. FAT's killed commit leaves names empty, their old files
// aside: the next run puts them back first, and judges them as always.
TEST(OutputSet, WhatAKilledRunLeftIsClearedByTheNext) {
    const Entries old_files = {{"a", "old a"}, {"b.bmp", "painted"}, {"c.bmp", "new c.bmp 0"}};
    const std::vector<std::string> args = {"a", "b.bmp:own", "c.bmp:own"};
    const Entries after = {
        {"a", "new a"}, {"b.bmp", "new b.bmp"}, {"b.edit1.bmp", "painted"}, {"c.bmp", "new c.bmp"}};
    const Settings fat = {{"PG2_FAULT_FAT", "1"}};
    auto kill_at = [](Settings faults, const char* step, const char* number) {
        faults.emplace_back(step, number);
        faults.emplace_back("PG2_FAULT_SIGNAL", std::to_string(SIGKILL));
        return faults;
    };
    // The hard links' cases find the edit the killed run made at b.edit1.bmp, the same file
    // as b.bmp, and keep b.bmp there; FAT's moved it there and left b.bmp empty.
    const std::string kept_again = "Kept b.bmp as b.edit1.bmp\n";
    const struct {
        const char* name;
        Settings faults;
        std::size_t leftovers;  // the killed run's own names: lock, temporaries, second names
        std::string output;     // of the next run
    } cases[] = {
        {"killed while the second temporary is written", kill_at({}, "PG2_FAULT_SIGNAL_FILE", "2"),
         3, kept_again},
        {"killed between the second names and the renames",
         kill_at({}, "PG2_FAULT_SIGNAL_RENAME", "1"), 6, kept_again},
        {"killed after the first rename", kill_at({}, "PG2_FAULT_SIGNAL_RENAME", "2"), 5,
         kept_again},
        {"FAT: killed with every old file aside", kill_at(fat, "PG2_FAULT_SIGNAL_RENAME", "4"), 6,
         ""},
        {"FAT: killed after the first rename", kill_at(fat, "PG2_FAULT_SIGNAL_RENAME", "5"), 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        make_entries(dir, old_files);
        const auto killed = output_set(dir, args, c.faults);
        EXPECT_EQ(killed.end_signal, SIGKILL);
        std::size_t left = 0;
        for (const auto& entry : test_support::folder_contents(dir.path()))
            left += entry.first.find(".output_set-") != std::string::npos;
        EXPECT_EQ(left, c.leftovers);

        const auto run = output_set(dir, args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of(after));
    }
}

// An old file that a killed commit left at its second name while the new file took its name:
// the program's own goes, anything else is kept as an edit.
TEST(OutputSet, AnOldFileLeftAsideIsJudged) {
    expect_runs({
        {"not the program's own: kept",
         {{"a.bmp", "new a.bmp"},
          {"a.bmp.output_set-1.old", "painted"},
          {"a.bmp.output_set-1.lock", ""}},
         {"a.bmp:own"},
         {},
         "",
         0,
         {{"a.bmp", "new a.bmp"}, {"a.edit1.bmp", "painted"}}},
        {"the program's own: removed",
         {{"a.bmp", "new a.bmp"},
          {"a.bmp.output_set-1.old", "new a.bmp 0"},
          {"a.bmp.output_set-1.lock", ""}},
         {"a.bmp:own"},
         {},
         "",
         0,
         {{"a.bmp", "new a.bmp"}}},
        {"a name left empty: the old file back first, then judged",
         {{"a.bmp.output_set-1.old", "painted"}, {"a.bmp.output_set-1.lock", ""}},
         {"a.bmp:own"},
         {},
         "Kept a.bmp as a.edit1.bmp\n",
         0,
         {{"a.bmp", "new a.bmp"}, {"a.edit1.bmp", "painted"}}},
    });
}

// Files of the user's that look like temporaries, and a live run's slot, are left alone: only
// a slot whose lock file no run holds is a dead run's.
TEST(OutputSet, FilesThatAreNotProvablyATemporaryStay) {
    const Entries users = {
        {"notes.output_set-backup.tmp", "notes"},
        {"thesis.output_set-finals.tmp", "thesis"},
        {"a.output_set-1.tmp", "named like a temporary, no run's"},
        {"a.output_set-2.old", "named like a second name, no run's"},
        {"a.output_set-Old123.tmp", "another pattern"},
        {"mylink.output_set-Linked.tmp", kLink},
    };
    ScratchDir dir;
    make_entries(dir, users);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& [name, what] : users)
        if (what != kLink) fs::last_write_time(dir / name, long_ago);
    // A live run holds slot 3; its temporary stays.
    test_support::write_file(dir / "a.output_set-3.tmp", "a live run's");
    const int lock = open((dir / "a.output_set-3.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    const auto run = output_set(dir, {"a"});
    EXPECT_EQ(run.status, 0) << run.output;
    close(lock);
    Entries expected = users;
    expected["a"] = "new a";
    expected["a.output_set-3.tmp"] = "a live run's";
    expected["a.output_set-3.lock"] = "";
    EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of(expected));
}

// An output whose path is near the longest that Linux opens (4095 bytes): its temporary is
// reached within its folder, so it is written like any other, and kept like any other.
TEST(OutputSet, OutputsWithTheLongestPaths) {
    ScratchDir dir;
    const test_support::ScopedCwd in_dir(dir.path());  // the paths below are relative
    std::string folder;
    while (folder.size() + 201 < 4095 - 20)
        folder += std::string(200, 'f') + "/";
    fs::create_directories(folder);
    const struct {
        std::size_t length;
        bool keep;  // kept as an edit, whose path must fit too
    } cases[] = {{4080, true}, {4095, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name = folder + std::string(c.length - folder.size(), 'x');
        ASSERT_EQ(name.size(), c.length);
        test_support::write_file(name, "old");
        const auto run = output_set(dir, {c.keep ? name + ":keep" : name});
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string edit = name + ".edit1.bmp";
        EXPECT_EQ(run.output, c.keep ? "Kept " + name + " as " + edit + "\n" : "");
        EXPECT_EQ(test_support::read_file(name), test_support::to_bytes("new " + name));
        if (c.keep) {
            EXPECT_EQ(test_support::read_file(edit), test_support::to_bytes("old"));
        }
        EXPECT_EQ(test_support::list_dir(folder).size(), c.keep ? 2u : 1u);
        fs::remove(name);
        if (c.keep) fs::remove(edit);
    }
}

}  // namespace
