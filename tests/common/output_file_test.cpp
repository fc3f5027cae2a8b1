// The output module end to end, through tests/common/output_set.cpp: a set of outputs in a
// folder of their own, some keeping their old files under keep names, with the fault library
// failing a rename or refusing every hard link. Each case compares every entry of the folder
// afterwards, so a keep name or a temporary left behind fails it.
#include <gtest/gtest.h>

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

// What stands in the folder: a file's text, or one of these.
constexpr const char* kFolder = "<folder>";
constexpr const char* kLink = "<link>";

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
// made leaves none of them and every old file at its own name.
TEST(OutputFile, KeepNames) {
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

}  // namespace
