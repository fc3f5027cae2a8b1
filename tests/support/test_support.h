// Helpers shared by the test suites: scratch folders, whole-file reads and writes,
// and running a built program the way a user does from a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh, empty folder under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Makes `dir` the working folder until the object goes out of scope.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::filesystem::path previous_;
};

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
Bytes to_bytes(std::string_view text);

// Little-endian reads at a byte offset, for checking file layouts.
std::uint32_t le32(const Bytes& bytes, std::size_t offset);
std::uint16_t le16(const Bytes& bytes, std::size_t offset);

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    int end_signal = 0;  // the signal that ended the program, or 0
    std::string output;  // everything the program wrote to standard output
    std::string errors;  // everything it wrote to standard error: the tools write nothing
                         // there, so this holds only a sanitizer's report (not captured
                         // from Windows executables under wine)
};

// Runs `program` with `args` in folder `cwd`, with standard input closed, and
// returns its exit status, standard output and standard error (which is also passed on to
// this process's standard error).
//
// Windows executables: when the environment variable PG2_TEST_WRAPPER names a program that
// runs them (wine64) and PG2_<NAME>_EXE names the .exe for a program whose file name is
// <name>, upper case, other characters than letters and digits as '_' (PG2_KORVEX_EXE for
// korvex, PG2_TALBEN_EXE for talben, PG2_SHP2BMP_EXE for shp2bmp, PG2_PG2_SLICES_EXE for
// pg2-slices),
// that .exe is run through the wrapper instead of `program`, and the CR LF line ends of the
// Windows console are turned into LF in the output. Other programs still run as built.
// What a child gets besides its arguments, set in the child before it runs the program:
// resource limits (setrlimit; -1 leaves a limit as it is) and environment variables. Core
// dumps are always off in the child, so that a program ended by SIGQUIT leaves no core
// file in its folder.
struct ChildSetup {
    long long file_size_limit = -1;   // RLIMIT_FSIZE, bytes
    long long open_files_limit = -1;  // RLIMIT_NOFILE
    std::vector<std::pair<std::string, std::string>> environment{};
    std::vector<int> ignored_signals{};  // set to SIG_IGN, as nohup does for SIGHUP
    // When the tests run as root: run the program as the user nobody (uid and gid 65534),
    // so that a folder without write permission refuses it as it refuses any user.
    bool unprivileged = false;
};

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const ChildSetup& setup = {});

// The environment that loads the fault library of tests/support (fault_preload.cpp) into a
// program, with its settings: e.g. {"PG2_FAULT_FAIL_RENAME", "3"}. Programs run through
// PG2_TEST_WRAPPER (Windows executables) are not reached by it.
ChildSetup with_fault_library(const std::filesystem::path& library,
                              std::vector<std::pair<std::string, std::string>> settings);

// True when the end-to-end tests run Windows executables through PG2_TEST_WRAPPER. Resource
// limits, the fault library and a program's own signals do not reach a Windows program
// through wine, so the cases that need them are skipped there.
bool runs_windows_executables();

// `args` for a program under test run in `dir`, with every argument that starts with
// "{dir}/" made a full path into `dir`: under wine in the Windows form of the same place
// (Z:\tmp\... with backslashes), as Windows' file manager passes a file dropped onto a
// program.
std::vector<std::string> program_arguments(const std::filesystem::path& dir,
                                           const std::vector<std::string>& args);

// True when the tests run in CI (the environment variable CI is "true"): there a real
// client that a test needs (ImageMagick, Pillow) is installed, and its absence fails the
// test instead of skipping it.
bool in_ci();

// True when `python` exists and imports Pillow.
bool pillow_present(const std::filesystem::path& python);

// For a test that needs a real client (ImageMagick, Pillow): skips the test when the client
// is missing (`present` false), except in CI, where that fails it. `what` names the client.
#define PG2_REQUIRE_CLIENT(present, what)                                               \
    do {                                                                                \
        if (!(present)) {                                                               \
            if (test_support::in_ci()) FAIL() << what << " is missing; CI installs it"; \
            GTEST_SKIP() << what << " is not installed; the test needs it";             \
        }                                                                               \
    } while (false)

// Hard links in `to` to every file in `from`, by the same names (`from` holds files only).
// A folder of a map's outputs linked so costs nothing, where writing its eleven megabytes again
// took milliseconds a case. The programs replace a file by renaming a new one over its name and
// never write into the old one, so each folder finds the files as they were made; a case that
// changes one, its bytes, permissions or times, makes it a copy of its own first (own_copy).
void link_files(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the file at `path` a copy of its own, the same bytes and permissions under the same
// name, so that a change to it reaches no other name of the file.
void own_copy(const std::filesystem::path& path);

// Writes `bytes` as a new file at `path`, in place of any file there, whose other names keep
// it as it was.
void write_new_file(const std::filesystem::path& path, const Bytes& bytes);

// Files made once, in a scratch folder of their own, for many cases of a test to start from:
// link_into gives a case's folder hard links to them (link_files).
class SharedFiles {
  public:
    explicit SharedFiles(const std::map<std::string, Bytes>& files);
    void link_into(const std::filesystem::path& dir) const { link_files(dir_.path(), dir); }

  private:
    ScratchDir dir_;
};

// Every entry of `dir` with its bytes: a folder shows as kFolderEntry, a symbolic link as
// kLinkEntry (its target is not read).
inline constexpr const char* kFolderEntry = "<folder>";
inline constexpr const char* kLinkEntry = "<link>";
std::map<std::string, Bytes> folder_contents(const std::filesystem::path& dir);

// Names of the files in `dir`, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// Every regular file and symbolic link in the folder tree below `root`, by its path relative
// to `root`: a file by its bytes, a link as "-> link", so that a stray link fails a test too.
using FolderFiles = std::map<std::string, Bytes>;
FolderFiles files_below(const std::filesystem::path& root);

// One run of a program in a scratch folder of its own: the folders and files made before,
// the arguments, and what the run must print, end with and leave behind.
struct FolderRunCase {
    const char* name;
    FolderFiles files_before;
    std::vector<std::string> folders;
    std::vector<std::string> args;
    std::string output;
    int status;
    FolderFiles files_after;  // every file and link in the folder tree afterwards
};

// Runs `program` on each case. An argument that starts with "{dir}/" is a full path into the
// case's folder (program_arguments).
void expect_folder_runs(const std::filesystem::path& program, std::span<const FolderRunCase> cases);

}  // namespace test_support
