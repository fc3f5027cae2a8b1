// What every fuzz target needs: a scratch folder that the steps read and write in (the
// tools work in the current folder), whole-file writes and reads, and a check that stops
// the run as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

using Bytes = std::vector<std::uint8_t>;

// Reports a failed check and aborts: libFuzzer keeps the input as a crash artifact.
[[noreturn]] void fail(const char* file, int line, const char* what);

// The folder the steps work in, one per fuzzing process, made on first use (in /dev/shm
// where there is one, so that output files stay in memory) and removed at exit.
const std::string& scratch_folder();

// Makes the scratch folder the working folder for one input; goes back on destruction,
// so that the corpus and artifact paths libFuzzer was given keep their meaning.
class InScratchFolder {
  public:
    InScratchFolder();
    ~InScratchFolder();
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;

  private:
    int previous_;
};

// Gives libFuzzer `-max_len=max_len` unless its command line names a -max_len: called from
// LLVMFuzzerInitialize, which runs before libFuzzer reads its flags. A target whose readers
// show every edge in small inputs caps them so, however large its seeds are.
void default_max_len(int* argc, char*** argv, std::size_t max_len);

// Writes a file in the working folder; a failure is a finding of the set-up, not of the tool.
void write_file(const char* name, std::span<const std::uint8_t> bytes);
void write_file(const char* name, std::string_view text);
// The same, but leaves the file as it is when this process last wrote these very bytes
// under this name (only the fuzz target writes in its scratch folder).
void update_file(const char* name, std::span<const std::uint8_t> bytes);
void update_file(const char* name, std::string_view text);
// The whole file, or nothing when it does not exist.
bool read_file(const char* name, Bytes& bytes);
// The file's size, or -1 when it does not exist.
long long file_size(const char* name);
void remove_file(const char* name);

}  // namespace fuzz_support

#define FUZZ_CHECK(condition)                                                   \
    do {                                                                        \
        if (!(condition)) ::fuzz_support::fail(__FILE__, __LINE__, #condition); \
    } while (false)
