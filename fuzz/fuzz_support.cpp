/*
 * Gives a fuzz process its own disk area and small file helpers; folder and write errors end in
 * fail, which aborts. The scratch folder is a static built on demand that InScratchFolder enters
 * and leaves. The helpers resolve relative names against the current folder, so calls meant for
 * the scratch folder belong inside that object's lifetime. The folder and update_file's memory of
 * past writes last from one input to the next.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <system_error>

namespace fuzz_support {
namespace {

struct Scratch {
    std::string path;
    Scratch() {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The error_code overload turns a missing /dev/shm into false instead of an exception.
        const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        std::string pattern = (base / "pg2fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) fail(__FILE__, __LINE__, "mkdtemp");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "\n%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

const std::string& scratch_folder() {
    // Destroyed at normal exit only: std::abort skips static destructors, so a failed check leaves
    // the folder on disk.
    static const Scratch scratch;
    return scratch.path;
}

// The descriptor is taken before chdir, so it still refers to the old folder when the destructor
// calls fchdir.
InScratchFolder::InScratchFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(scratch_folder().c_str()) != 0) fail(__FILE__, __LINE__, "chdir");
}

InScratchFolder::~InScratchFolder() {
    if (fchdir(previous_) != 0) fail(__FILE__, __LINE__, "fchdir");
    close(previous_);
}

void default_max_len(int* argc, char*** argv, std::size_t max_len) {
    for (int i = 1; i < *argc; ++i) {
        if (std::string_view((*argv)[i]).starts_with("-max_len=")) return;
    }
    // libFuzzer keeps the pointers it is given for the whole run.
    static std::string flag;
    static std::vector<char*> arguments;
    flag = "-max_len=" + std::to_string(max_len);
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(flag.data());
    // Keeps argv[argc] null; the terminator is stored but not counted in *argc.
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
}

void write_file(const char* name, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) fail(__FILE__, __LINE__, name);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short fwrite, and its result counts because buffered bytes may
    // reach the file only then.
    if (std::fclose(file) != 0 || !written) fail(__FILE__, __LINE__, name);
}

void write_file(const char* name, std::string_view text) {
    write_file(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void update_file(const char* name, std::span<const std::uint8_t> bytes) {
    static std::map<std::string, Bytes, std::less<>> written;
    const auto [place, added] = written.try_emplace(name);
    Bytes& last = place->second;
    // A new entry is empty and would equal empty bytes, so without the test of added a first empty
    // write would create no file.
    if (!added && std::equal(last.begin(), last.end(), bytes.begin(), bytes.end())) return;
    write_file(name, bytes);
    last.assign(bytes.begin(), bytes.end());
}

void update_file(const char* name, std::string_view text) {
    update_file(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool read_file(const char* name, Bytes& bytes) {
    std::ifstream in(name, std::ios::binary);
    // On this path bytes keeps what the caller had in it.
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

long long file_size(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

void remove_file(const char* name) {
    std::remove(name);
}

}  // namespace fuzz_support
