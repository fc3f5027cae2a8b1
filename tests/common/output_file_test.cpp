// The output module end to end, through tests/common/output_set.cpp: a set of outputs in a
// folder of their own, some keeping their old files under keep names, with the fault library
// failing a rename or refusing every hard link. Each case compares every entry of the folder
// afterwards, so a keep name or a temporary left behind fails it.
#include "common/io/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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
using Settings = std::vector<std::pair<std::string, std::string>>;

// What stands in the folder: a file's text, or one of these (as folder_contents shows them).
constexpr const char* kFolder = test_support::kFolderEntry;
constexpr const char* kLink = test_support::kLinkEntry;

void make_entries(const ScratchDir& dir, const std::map<std::string, std::string>& entries) {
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

Contents contents_of(const std::map<std::string, std::string>& entries) {
    Contents contents;
    for (const auto& [name, what] : entries)
        contents[name] = test_support::to_bytes(what);
    return contents;
}

test_support::RunResult output_set(const ScratchDir& dir, const std::vector<std::string>& args,
                                   const Settings& faults) {
    const ChildSetup setup =
        faults.empty() ? ChildSetup{} : test_support::with_fault_library(FAULT_PRELOAD, faults);
    return test_support::run_program(OUTPUT_SET_PATH, args, dir.path(), setup);
}

// An output keeps its old file under a keep name when the set is written; a keep name that
// is taken fails the set before anything changes; a set that fails after the keep names were
// made leaves none of them and every old file at its own name. Whatever fails, every name
// is as before: a rename that fails puts back the outputs renamed before it, kept under hard
// links (where there are none, under copies; an old file that cannot be copied, a symbolic
// link, fails the set before the renames).
TEST(OutputFile, KeepNamesAndRollBack) {
    // One output asking for keep names in more new folders than the set has room for.
    std::string keep_in_many_folders = "a";
    std::map<std::string, std::string> many_folders = {{"a", "old a"}};
    for (int i = 0; i <= 2 * pg2::kMaxOutputs; ++i) {
        keep_in_many_folders += "=k" + std::to_string(i) + "/a";
        many_folders["k" + std::to_string(i)] = kFolder;
    }
    const struct {
        const char* name;
        std::map<std::string, std::string> before;
        std::vector<std::string> args;
        Settings faults;
        std::string output;  // empty: the set is written
        std::map<std::string, std::string> after;
    } cases[] = {
        {"the old file stays under its keep name",
         {{"a", "old a"}, {"b", "old b"}},
         {"a=a.keep", "b"},
         {},
         "",
         {{"a", "new a"}, {"a.keep", "old a"}, {"b", "new b"}}},
        {"no old file, no keep name", {}, {"a=a.keep"}, {}, "", {{"a", "new a"}}},
        {"a file at the keep name fails the set",
         {{"a", "old a"}, {"b", "old b"}, {"b.keep", "mine"}},
         {"a=a.keep", "b=b.keep"},
         {},
         "Could not write b\n",
         {{"a", "old a"}, {"b", "old b"}, {"b.keep", "mine"}}},
        {"a folder at the keep name fails the set",
         {{"a", "old a"}, {"a.keep", kFolder}},
         {"a=a.keep"},
         {},
         "Could not write a\n",
         {{"a", "old a"}, {"a.keep", kFolder}}},
        {"a dangling link at the keep name fails the set",
         {{"a", "old a"}, {"a.keep", kLink}},
         {"a=a.keep"},
         {},
         "Could not write a\n",
         {{"a", "old a"}, {"a.keep", kLink}}},
        {"keep names in more folders than the set holds: refused, nothing changes",
         many_folders,
         {keep_in_many_folders},
         {},
         "Could not write a\n",
         many_folders},
        {"a keep name in a folder that is not there fails the set",
         {{"a", "old a"}},
         {"a=gone/a.keep"},
         {},
         "Could not write a\n",
         {{"a", "old a"}}},
        {"a rename failing after the keep names were made takes them back",
         {{"a", "old a"}, {"b", "old b"}},
         {"a=a.keep", "b=b.keep"},
         {{"PG2_FAULT_FAIL_RENAME", "2"}},
         "Could not write b\n",
         {{"a", "old a"}, {"b", "old b"}}},
        {"no hard links: the old file is copied under its keep name",
         {{"a", "old a"}},
         {"a=a.keep"},
         {{"PG2_FAULT_NO_HARD_LINKS", "1"}},
         "",
         {{"a", "new a"}, {"a.keep", "old a"}}},
        {"no hard links: a rename failing after the copy takes the keep name back",
         {{"a", "old a"}, {"b", "old b"}},
         {"a=a.keep", "b"},
         {{"PG2_FAULT_NO_HARD_LINKS", "1"}, {"PG2_FAULT_FAIL_RENAME", "3"}},
         "Could not write b\n",
         {{"a", "old a"}, {"b", "old b"}}},
        {"a failing rename puts back the outputs renamed before it",
         {{"a", "old a"}, {"c", kLink}},
         {"a", "b", "c", "d"},
         {{"PG2_FAULT_FAIL_RENAME", "4"}},
         "Could not write d\n",
         {{"a", "old a"}, {"c", kLink}}},
        {"no hard links: a failing rename puts back copies of the old files",
         {{"a", "old a"}, {"b", "old b"}},
         {"a", "b", "c"},
         {{"PG2_FAULT_NO_HARD_LINKS", "1"}, {"PG2_FAULT_FAIL_RENAME", "3"}},
         "Could not write c\n",
         {{"a", "old a"}, {"b", "old b"}}},
        {"no hard links: a symbolic link at a name cannot be kept, nothing changes",
         {{"a", "old a"}, {"b", kLink}},
         {"a", "b"},
         {{"PG2_FAULT_NO_HARD_LINKS", "1"}},
         "Could not write b\n",
         {{"a", "old a"}, {"b", kLink}}},
        {"no unnamed files: named temporaries, the same outcome",
         {{"a", "old a"}},
         {"a=a.keep", "b"},
         {{"PG2_FAULT_NO_TMPFILE", "1"}},
         "",
         {{"a", "new a"}, {"a.keep", "old a"}, {"b", "new b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        make_entries(dir, c.before);
        const auto run = output_set(dir, c.args, c.faults);
        EXPECT_EQ(run.status, c.output.empty() ? 0 : 4);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of(c.after));
    }
}

// The new file takes the permission bits of the file it replaces, whatever the umask; a new
// output, or one that replaces a symbolic link, those of any new file.
TEST(OutputFile, PermissionsOfTheReplacedFileKept) {
    const mode_t umask_now = umask(0);
    umask(umask_now);
    const auto fresh = static_cast<fs::perms>(0666 & ~umask_now);
    const struct {
        const char* name;
        int old_mode;  // -1: no old file; 0: a symbolic link
        Settings faults;
        fs::perms expected;
    } cases[] = {
        {"0600 kept", 0600, {}, fs::perms::owner_read | fs::perms::owner_write},
        {"0640 kept", 0640, {}, static_cast<fs::perms>(0640)},
        {"0777 kept", 0777, {}, fs::perms::all},
        {"0600 kept, no unnamed files",
         0600,
         {{"PG2_FAULT_NO_TMPFILE", "1"}},
         static_cast<fs::perms>(0600)},
        {"a new output", -1, {}, fresh},
        {"a symbolic link replaced", 0, {}, fresh},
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
        const auto run = output_set(dir, {"a"}, c.faults);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(fs::symlink_status(dir / "a").permissions(), c.expected);
        EXPECT_EQ(test_support::folder_contents(dir.path()), contents_of({{"a", "new a"}}));
    }
}

// Each run removes its tool's temporaries that were last changed more than an hour ago and
// have no other name (left by a killed run), in the folders of its outputs; a fresh one (of a
// run still going), another tool's, another pattern and a second name of a file stay.
TEST(OutputFile, LeftoverTemporariesOfKilledRunsRemoved) {
    ScratchDir dir;
    fs::create_directory(dir / "maps");
    const std::map<std::string, std::string> entries = {
        {"a.output_set-Old123.tmp", "left by a killed run"},
        {"maps/b.output_set-Old456.tmp", "left in the folder of another output"},
        {"a.output_set-New123.tmp", "of a run still going"},
        {"a.korvex-Old123.tmp", "of another tool"},
        {"a.output_set-Old12.tmp", "five letters"},
        {"a.output_set-Old123.tmp.txt", "another ending"},
        {"d.output_set-Lnk123.tmp", "with a second name"},
    };
    make_entries(dir, entries);
    fs::create_hard_link(dir / "d.output_set-Lnk123.tmp", dir / "d");
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& [name, text] : entries)
        if (name.find("New") == std::string::npos) fs::last_write_time(dir / name, two_hours_ago);

    const auto run = output_set(dir, {"a", "maps/b"}, {});
    EXPECT_EQ(run.status, 0) << run.output;
    auto expected = entries;
    expected.erase("a.output_set-Old123.tmp");
    expected.erase("maps/b.output_set-Old456.tmp");
    expected["a"] = "new a";
    expected["d"] = "with a second name";
    Contents after = test_support::folder_contents(dir.path());
    after.erase("maps");
    for (const auto& [name, bytes] : test_support::folder_contents(dir / "maps"))
        after["maps/" + name] = bytes;
    expected["maps/b"] = "new maps/b";
    EXPECT_EQ(after, contents_of(expected));
}

// An output whose path is near the longest that Linux opens (4095 bytes): its temporary is
// reached within its folder, so it is written like any other, and kept like any other.
TEST(OutputFile, OutputsWithTheLongestPaths) {
    ScratchDir dir;
    const test_support::ScopedCwd in_dir(dir.path());  // the paths below are relative
    std::string folder;
    while (folder.size() + 201 < 4095 - 20)
        folder += std::string(200, 'f') + "/";
    fs::create_directories(folder);
    for (const std::size_t length : {4090u, 4095u}) {
        SCOPED_TRACE(length);
        const std::string name = folder + std::string(length - folder.size(), 'x');
        ASSERT_EQ(name.size(), length);
        test_support::write_file(name, "old");
        const auto run = output_set(dir, {name + "=" + folder + "k"}, {});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(test_support::read_file(name), test_support::to_bytes("new " + name));
        EXPECT_EQ(test_support::read_file(folder + "k"), test_support::to_bytes("old"));
        EXPECT_EQ(test_support::list_dir(folder).size(), 2u);  // the output and k
        fs::remove(name);
        fs::remove(folder + "k");
    }
}

}  // namespace
