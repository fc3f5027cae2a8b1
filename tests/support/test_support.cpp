#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test_support {
namespace {

// The tests make and free the same large buffers case after case: the slices of a folder read
// for a comparison, 11 MB at a time. glibc would hand the memory back to the system as soon
// as it is freed and fault it in again, page by page, for the next case, which took a fifth
// of the time of the tests that compare folders of slices; the test programs keep it instead.
// (A sanitizer's allocator ignores these settings.)
constexpr int kLargestBufferFromTheHeap = 32 << 20;
constexpr int kFreedMemoryKept = 1 << 30;
[[maybe_unused]] const bool kFreedMemoryIsKept =
    mallopt(M_MMAP_THRESHOLD, kLargestBufferFromTheHeap) == 1 &&
    mallopt(M_TRIM_THRESHOLD, kFreedMemoryKept) == 1;

}  // namespace

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "pg2test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    // The error code keeps a folder that cannot be removed from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// The old folder must be saved before the change. The working directory belongs to the whole
// process, so other threads see the change too.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

// Files are read and written with the system's calls, straight from and into the vector: a
// slice read a byte at a time through a stream iterator took 1.3 ms, and a folder of ten
// thousand small files took 58 ms to read through streams, 29 ms this way. A file is read on to
// its end, past the size it had when opened, in case it grew.
Bytes read_file(const std::filesystem::path& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) throw std::runtime_error("cannot read " + path.string());
    struct stat status {};
    const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    constexpr std::size_t kPiece = 1 << 16;
    // One byte more than the size, so that a file that has not grown ends in the first read.
    std::size_t piece = regular ? static_cast<std::size_t>(status.st_size) + 1 : kPiece;
    Bytes bytes;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + piece);
        const ssize_t got = read(file, bytes.data() + had, piece);
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        // The end; a folder reads as nothing. A regular file ends where a read falls short.
        if (got <= 0 || (regular && static_cast<std::size_t>(got) < piece)) break;
        piece = kPiece;
    }
    close(file);
    return bytes;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::size_t written = 0;
    while (file >= 0 && written < bytes.size()) {
        const ssize_t wrote = write(file, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno != EINTR) break;
        written += static_cast<std::size_t>(std::max<ssize_t>(wrote, 0));
    }
    const bool closed = file >= 0 && close(file) == 0;
    if (!closed || written < bytes.size())
        throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, to_bytes(text));
}

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// at() throws std::out_of_range when the bytes are too short, so a truncated file fails the test
// instead of reading past the end.
std::uint32_t le32(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) |
           static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

std::uint16_t le16(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

namespace {

// The .exe that stands in for `program` in a wrapped run, or an empty path.
std::filesystem::path windows_stand_in(const std::filesystem::path& program) {
    if (std::getenv("PG2_TEST_WRAPPER") == nullptr) return {};
    // A program with the stem bmp-tool looks for PG2_BMP_TOOL_EXE.
    std::string variable = "PG2_";
    for (const char c : program.stem().string())
        variable += std::isalnum(static_cast<unsigned char>(c)) != 0
                        ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                        : '_';
    variable += "_EXE";
    const char* exe = std::getenv(variable.c_str());
    if (exe == nullptr) return {};
    // A wrong path throws rather than falling back to the program as built, which would let the
    // test pass without running the .exe.
    if (!std::filesystem::is_regular_file(exe))
        throw std::runtime_error(variable + " names no file: " + exe);
    // Made absolute because the child changes its folder before it starts the program.
    return std::filesystem::absolute(exe);
}

std::string without_carriage_returns_before_line_feeds(const std::string& text) {
    std::string out;
    // Only the \r directly before a \n goes: "a\r\r\n" becomes "a\r\n", and a lone \r stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

}  // namespace

namespace {

constexpr uid_t kNobody = 65534;

// What the child does between vfork and exec, all of it worked out by the parent. The child of
// vfork runs in the parent's memory until it execs, so it allocates nothing and changes
// nothing there: it makes only calls of the system. (A fork copied the page tables of the test
// program, which holds folders of slices: with 50 MB in memory a run of /bin/true took 2.4 ms,
// 1 ms with nothing; with vfork it takes the same whatever the test holds.)
struct ChildPlan {
    const char* cwd;
    char* const* argv;
    char* const* envp;
    int output;  // the write ends of the pipes for standard output and standard error, or -1
    int errors;
    int unused[4];  // the read ends and the write ends, closed in the child once in place
    std::pair<int, long long> limits[3];
    bool unprivileged;
    const std::vector<int>* ignored_signals;
    sigset_t signal_mask;  // the parent's, which the program starts with
};

[[noreturn]] void start_child(const ChildPlan& plan) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(plan.output, STDOUT_FILENO);
    if (plan.errors >= 0) dup2(plan.errors, STDERR_FILENO);
    for (const int fd : plan.unused)
        if (fd >= 0) close(fd);
    if (chdir(plan.cwd) != 0) _exit(127);
    for (const auto& [resource, value] : plan.limits) {
        if (value < 0) continue;
        const rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    // An unprivileged child runs the program from a descriptor opened while still root: the
    // build folder may lie below folders that user nobody cannot enter. The identity is
    // changed by the system calls themselves: the C library's functions would ask the
    // parent's threads to change theirs too.
    const int program_fd = plan.unprivileged ? open(plan.argv[0], O_RDONLY | O_CLOEXEC) : -1;
    if (plan.unprivileged &&
        (program_fd < 0 || syscall(SYS_setgroups, 0, nullptr) != 0 ||
         syscall(SYS_setgid, kNobody) != 0 || syscall(SYS_setuid, kNobody) != 0))
        _exit(126);
    for (const int sig : *plan.ignored_signals)
        signal(sig, SIG_IGN);
    sigprocmask(SIG_SETMASK, &plan.signal_mask, nullptr);
    if (plan.unprivileged)
        fexecve(program_fd, plan.argv, plan.envp);
    else
        execvpe(plan.argv[0], plan.argv, plan.envp);
    _exit(127);
}

// This program's environment with `changes` made, as setenv makes them one after another.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const auto& change : changes) {
        const std::string assigned = change.first + "=";
        std::erase_if(entries,
                      [&](const std::string& entry) { return entry.starts_with(assigned); });
        entries.push_back(assigned + change.second);
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const ChildSetup& setup) {
    const std::filesystem::path stand_in = windows_stand_in(program);
    std::vector<std::string> argv_storage;
    if (!stand_in.empty()) {
        argv_storage.push_back(std::getenv("PG2_TEST_WRAPPER"));
        argv_storage.push_back(stand_in.string());
    } else {
        argv_storage.push_back(program.string());
    }
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    const std::vector<char*> argv = pointers_to(argv_storage);
    std::vector<std::string> environment = environment_with(setup.environment);
    const std::vector<char*> envp = pointers_to(environment);

    // Standard error is captured only from programs run as built: wine leaves its server
    // running after a program ends, holding on to the descriptors it was started with, so a
    // pipe handed to it would not close. Under wine it goes where ours goes, as before.
    const bool capture_errors = stand_in.empty();
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    if (capture_errors && pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    const std::string folder = cwd.string();
    ChildPlan plan = {
        .cwd = folder.c_str(),
        .argv = argv.data(),
        .envp = envp.data(),
        .output = out_pipe[1],
        .errors = err_pipe[1],
        .unused = {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]},
        // Core dumps off, so that a program ended by SIGQUIT leaves no core file in its folder.
        .limits = {{RLIMIT_CORE, 0},
                   {RLIMIT_FSIZE, setup.file_size_limit},
                   {RLIMIT_NOFILE, setup.open_files_limit}},
        .unprivileged = setup.unprivileged && geteuid() == 0,
        .ignored_signals = &setup.ignored_signals,
        .signal_mask = {},
    };
    // No signal handler may run in the child while it shares this program's memory.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &plan.signal_mask);
    const pid_t pid = vfork();
    if (pid == 0) start_child(plan);
    pthread_sigmask(SIG_SETMASK, &plan.signal_mask, nullptr);
    if (pid < 0) throw std::runtime_error("vfork failed");
    close(out_pipe[1]);
    if (capture_errors) close(err_pipe[1]);
    RunResult result;
    // Both pipes are drained together, so that a long report on one cannot block the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open_pipes = capture_errors ? 2 : 1;
    char buf[4096];
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // Passed on as well, so that a sanitizer's report shows in the test log.
    if (!result.errors.empty()) std::fwrite(result.errors.data(), 1, result.errors.size(), stderr);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.end_signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    if (!stand_in.empty())
        result.output = without_carriage_returns_before_line_feeds(result.output);
    return result;
}

ChildSetup with_fault_library(const std::filesystem::path& library,
                              std::vector<std::pair<std::string, std::string>> settings) {
    // After what is preloaded already (a sanitizer's runtime must come first).
    std::string preload = library.string();
    if (const char* before = std::getenv("LD_PRELOAD"); before != nullptr && *before != '\0')
        preload = std::string(before) + ":" + preload;
    ChildSetup setup;
    setup.environment = std::move(settings);
    // Added last, so it wins over an LD_PRELOAD among the settings, as run_program sets them in
    // order. With a.so preloaded already and b.so as the library, the value is "a.so:b.so".
    setup.environment.emplace_back("LD_PRELOAD", preload);
    return setup;
}

bool runs_windows_executables() {
    return std::getenv("PG2_TEST_WRAPPER") != nullptr;
}

// Only a leading "{dir}/" is replaced. With the folder /tmp/x, "{dir}/in.bmp" becomes
// /tmp/x/in.bmp, or Z:\tmp\x\in.bmp for Windows executables, as wine by default shows the root
// folder as drive Z. That form needs `dir` to be absolute.
std::vector<std::string> program_arguments(const std::filesystem::path& dir,
                                           const std::vector<std::string>& args) {
    constexpr std::string_view kFolder = "{dir}/";
    std::vector<std::string> made;
    for (const std::string& arg : args) {
        if (arg.rfind(kFolder, 0) != 0) {
            made.push_back(arg);
            continue;
        }
        std::string path = (dir / arg.substr(kFolder.size())).string();
        if (runs_windows_executables()) {
            std::replace(path.begin(), path.end(), '/', '\\');
            path = "Z:" + path;
        }
        made.push_back(path);
    }
    return made;
}

SharedFiles::SharedFiles(const std::map<std::string, Bytes>& files) {
    for (const auto& [name, bytes] : files)
        write_file(dir_ / name, bytes);
}

void link_files(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            throw std::runtime_error("not a file to link: " + entry.path().string());
        std::filesystem::create_hard_link(entry.path(), to / entry.path().filename());
    }
}

void own_copy(const std::filesystem::path& path) {
    const Bytes bytes = read_file(path);
    const std::filesystem::perms permissions = std::filesystem::status(path).permissions();
    std::filesystem::remove(path);
    write_file(path, bytes);
    std::filesystem::permissions(path, permissions);
}

void write_new_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::remove(path);
    write_file(path, bytes);
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare equal between
    // runs.
    std::sort(names.begin(), names.end());
    return names;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// The run is tried only if the file exists. The folder "." keeps a relative `python` path valid
// for both checks.
bool pillow_present(const std::filesystem::path& python) {
    return std::filesystem::exists(python) &&
           run_program(python, {"-c", "import PIL.Image"}, ".").status == 0;
}

std::map<std::string, Bytes> folder_contents(const std::filesystem::path& dir) {
    std::map<std::string, Bytes> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because is_directory follows them, and reading a dangling link
        // would throw.
        if (entry.is_symlink()) {
            contents[name] = to_bytes(kLinkEntry);
        } else if (entry.is_directory()) {
            contents[name] = to_bytes(kFolderEntry);
        } else {
            contents[name] = read_file(entry.path());
        }
    }
    return contents;
}

// Names are relative to `root` with forward slashes. Folders get no entry of their own, so an
// empty one does not show, and linked folders are not entered.
FolderFiles files_below(const std::filesystem::path& root) {
    FolderFiles files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            files[std::filesystem::relative(entry.path(), root).generic_string()] =
                entry.is_symlink() ? to_bytes("-> link") : read_file(entry.path());
        }
    }
    return files;
}

// files_after must list the input files that remain as well, since the whole tree is compared. A
// new folder per case keeps cases apart, and a failed EXPECT lets the later ones run.
void expect_folder_runs(const std::filesystem::path& program,
                        std::span<const FolderRunCase> cases) {
    for (const FolderRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& folder : c.folders)
            std::filesystem::create_directories(dir / folder);
        for (const auto& [name, bytes] : c.files_before)
            write_file(dir / name, bytes);
        const RunResult run =
            run_program(program, program_arguments(dir.path(), c.args), dir.path());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(files_below(dir.path()), c.files_after);
    }
}

}  // namespace test_support
