#include "common/io/output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "common/format/file_name.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pg2 {

namespace {

constexpr char kTemporaryEnd[] = ".tmp";
constexpr int kRandomLetters = 6;
constexpr int kNameAttempts = 100;
constexpr std::size_t kMaxNameInFolder = 255;
constexpr std::time_t kLeftoverAgeSeconds = 60 * 60;

// A folder that outputs or keep names of the set stand in. On POSIX it is opened as a
// directory and each file is reached by its name within it; on Windows the folder part is
// put before that name.
struct Folder {
    FileName path;       // the folder part of the names, its last separator included ("": here)
    int descriptor = 0;  // POSIX: set when the folder is opened
};

// What stands at a name.
enum class Standing { kNothing, kFile, kLink, kFolder, kOther };

struct Look {
    Standing standing = Standing::kNothing;
    unsigned permissions = 0;  // of a file
    const char* refusal = "";  // why a file may not be replaced, if it may not
};

// The length of the folder part of `name`, its last separator included (0 for none).
std::size_t folder_part_length(const char* name) {
    std::size_t length = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
#ifdef _WIN32
        const bool separator = name[i] == '/' || name[i] == '\\' || name[i] == ':';
#else
        const bool separator = name[i] == '/';
#endif
        if (separator) length = i + 1;
    }
    return length;
}

// The length of what a temporary name adds after the start of its output's name:
// .<tool>-XXXXXX.tmp.
std::size_t temporary_ending_length(const char* tool) {
    return 1 + std::strlen(tool) + 1 + kRandomLetters + (sizeof kTemporaryEnd - 1);
}

bool is_letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `leaf` has the pattern of `tool`'s temporaries: <anything>.<tool>-XXXXXX.tmp.
bool is_temporary_name(const char* leaf, const char* tool) {
    const std::size_t length = std::strlen(leaf);
    const std::size_t tool_length = std::strlen(tool);
    const std::size_t ending = temporary_ending_length(tool);
    if (length < ending) return false;
    const char* at = leaf + length - ending;
    if (at[0] != '.' || std::strncmp(at + 1, tool, tool_length) != 0 ||
        at[1 + tool_length] != '-' ||
        std::strcmp(at + ending - (sizeof kTemporaryEnd - 1), kTemporaryEnd) != 0)
        return false;
    return std::all_of(at + 2 + tool_length, at + 2 + tool_length + kRandomLetters,
                       is_letter_or_digit);
}

// ---- What differs between POSIX and Windows ---------------------------------------

#ifdef _WIN32

// The longest path that the ANSI calls take.
constexpr std::size_t kMaxPath = MAX_PATH - 1;

// `leaf` within `folder` as one path, in a buffer of the caller's.
const char* path_of(const Folder& folder, const char* leaf, FileName& path) {
    path.format("%s%s", folder.path.c_str(), leaf);
    return path.c_str();
}

bool open_folder(Folder&) {
    return true;
}

void close_folder(Folder&) {}

// Creates `leaf` for writing only when no file of that name exists. Returns the descriptor
// or -1, with errno EEXIST when the name is taken.
int create_exclusively(const Folder& folder, const char* leaf) {
    FileName path;
    // Shared for deleting: the console handler runs on a thread of its own while the
    // temporary is still open, and its removal there must not be refused.
    const HANDLE handle =
        CreateFileA(path_of(folder, leaf, path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

// Windows has no unnamed files.
int create_unnamed(const Folder&) {
    errno = EOPNOTSUPP;
    return -1;
}

bool name_unnamed(int, const Folder&, const char*) {
    return false;
}

void close_descriptor(int descriptor) {
    _close(descriptor);
}

std::FILE* stream_on(int descriptor) {
    return _fdopen(descriptor, "wb");
}

// Puts `from` in the place of `to` in one step: `to` names the old file or the new one at
// every moment, never none, and the old file stays when the step fails. `held` tells
// whether the last refusal was that of a file another program holds open.
bool replace_file(const Folder& from_folder, const char* from, const Folder& to_folder,
                  const char* to, bool* held = nullptr) {
    constexpr ULONGLONG kMoveTriesMilliseconds = 1000;
    constexpr DWORD kMoveRetryMilliseconds = 10;
    FileName from_path;
    FileName to_path;
    path_of(from_folder, from, from_path);
    path_of(to_folder, to, to_path);
    const ULONGLONG deadline = GetTickCount64() + kMoveTriesMilliseconds;
    while (MoveFileExA(from_path.c_str(), to_path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        const DWORD error = GetLastError();
        const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (held != nullptr) *held = refused;
        if (!refused || GetTickCount64() >= deadline) return false;
        Sleep(kMoveRetryMilliseconds);
    }
    return true;
}

bool rename_to_free_name(const Folder& from_folder, const char* from, const Folder& to_folder,
                         const char* to) {
    FileName from_path;
    FileName to_path;
    return MoveFileExA(path_of(from_folder, from, from_path), path_of(to_folder, to, to_path), 0) !=
           0;
}

// Gives the file `from` the second name `to`, which must not exist. Returns 0, or EEXIST
// when `to` exists, or another errno value when the file system refuses.
int link_file(const Folder& from_folder, const char* from, const Folder& to_folder,
              const char* to) {
    FileName from_path;
    FileName to_path;
    if (CreateHardLinkA(path_of(to_folder, to, to_path), path_of(from_folder, from, from_path),
                        nullptr) != 0)
        return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EPERM;
}

// Copies the file `from` whole to the new name `to`; on a failure nothing is left at `to`
// but a file that stood there already (errno EEXIST).
bool copy_file(const Folder& from_folder, const char* from, const Folder& to_folder, const char* to,
               unsigned) {
    FileName from_path;
    FileName to_path;
    if (CopyFileA(path_of(from_folder, from, from_path), path_of(to_folder, to, to_path), TRUE) !=
        0)
        return true;
    if (GetLastError() == ERROR_FILE_EXISTS) {
        errno = EEXIST;
        return false;
    }
    DeleteFileA(to_path.c_str());
    errno = EACCES;
    return false;
}

void remove_file(const Folder& folder, const char* leaf) {
    FileName path;
    DeleteFileA(path_of(folder, leaf, path));
}

bool set_permissions(const Folder&, const char*, unsigned) {
    return true;
}

// A file held open by another program without delete sharing cannot be replaced; opening
// it for deletion, with every sharing allowed, is refused then.
bool held_elsewhere(const char* path) {
    const HANDLE handle =
        CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

Look look_at(const Folder& folder, const char* leaf) {
    FileName path;
    const DWORD attributes = GetFileAttributesA(path_of(folder, leaf, path));
    Look look;
    if (attributes == INVALID_FILE_ATTRIBUTES) return look;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        look.standing = Standing::kFolder;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        look.standing = Standing::kLink;
    } else {
        look.standing = Standing::kFile;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            look.refusal = kWriteProtected;
        } else if (held_elsewhere(path.c_str())) {
            look.refusal = kOpenInAnotherProgram;
        }
    }
    return look;
}

std::uint64_t as_seconds(const FILETIME& time) {
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    return (std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / kTicksPerSecond;
}

// Removes the temporaries of `tool` in `folder` that were last changed more than an hour ago
// and have no other name.
void remove_leftover_temporaries(const Folder& folder, const char* tool) {
    FileName pattern;
    if (!pattern.format("%s*.%s-*%s", folder.path.c_str(), tool, kTemporaryEnd)) return;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !is_temporary_name(found.cFileName, tool) ||
            as_seconds(now) - as_seconds(found.ftLastWriteTime) <= kLeftoverAgeSeconds)
            continue;
        FileName path;
        const HANDLE file =
            CreateFileA(path_of(folder, found.cFileName, path), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION information;
        const bool one_name =
            GetFileInformationByHandle(file, &information) != 0 && information.nNumberOfLinks == 1;
        CloseHandle(file);
        if (one_name) DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
}

unsigned long process_id() {
    return static_cast<unsigned long>(_getpid());
}

#else  // POSIX

bool open_folder(Folder& folder) {
    const char* path = folder.path.c_str()[0] != '\0' ? folder.path.c_str() : ".";
    folder.descriptor = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder.descriptor >= 0;
}

void close_folder(Folder& folder) {
    if (folder.descriptor >= 0) close(folder.descriptor);
    folder.descriptor = -1;
}

int create_exclusively(const Folder& folder, const char* leaf) {
    return openat(folder.descriptor, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Whether unnamed files can be given a name: through /proc/self/fd, which needs /proc.
// Asked once (-1: not yet).
int proc_mounted = -1;
bool unnamed_files_can_be_named() {
    if (proc_mounted < 0) proc_mounted = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return proc_mounted == 1;
}

// Creates an unnamed file in `folder` (0666 less the umask, as any new file). Returns the
// descriptor, or -1 with errno EOPNOTSUPP where the file system or the kernel has none.
int create_unnamed(const Folder& folder) {
#ifdef O_TMPFILE
    if (unnamed_files_can_be_named()) {
        const int descriptor =
            openat(folder.descriptor, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return descriptor;
    }
#endif
    errno = EOPNOTSUPP;
    return -1;
}

// Gives the unnamed file open as `descriptor` the name `leaf`, which must not exist.
bool name_unnamed(int descriptor, const Folder& folder, const char* leaf) {
    char open_file[32];
    std::snprintf(open_file, sizeof open_file, "/proc/self/fd/%d", descriptor);
    return linkat(AT_FDCWD, open_file, folder.descriptor, leaf, AT_SYMLINK_FOLLOW) == 0;
}

void close_descriptor(int descriptor) {
    close(descriptor);
}

std::FILE* stream_on(int descriptor) {
    return fdopen(descriptor, "wb");
}

bool replace_file(const Folder& from_folder, const char* from, const Folder& to_folder,
                  const char* to, bool* = nullptr) {
    return renameat(from_folder.descriptor, from, to_folder.descriptor, to) == 0;
}

// Renames `from` to `to` only when nothing stands at `to`.
bool rename_to_free_name(const Folder& from_folder, const char* from, const Folder& to_folder,
                         const char* to) {
    if (renameat2(from_folder.descriptor, from, to_folder.descriptor, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: the name was found free at the check.
    struct stat status;
    return fstatat(to_folder.descriptor, to, &status, AT_SYMLINK_NOFOLLOW) != 0 &&
           renameat(from_folder.descriptor, from, to_folder.descriptor, to) == 0;
}

// Gives the file `from` (a symbolic link itself, not what it points to) the second name
// `to`, which must not exist. Returns 0, or EEXIST when `to` exists, or another errno value
// when the file system refuses (it may have no hard links).
int link_file(const Folder& from_folder, const char* from, const Folder& to_folder,
              const char* to) {
    return linkat(from_folder.descriptor, from, to_folder.descriptor, to, 0) == 0 ? 0 : errno;
}

// Copies the file `from` whole to the new name `to`, with `permissions`; on a failure
// nothing is left at `to` but a file that stood there already (errno EEXIST).
bool copy_file(const Folder& from_folder, const char* from, const Folder& to_folder, const char* to,
               unsigned permissions) {
    const int in = openat(from_folder.descriptor, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    const int out = create_exclusively(to_folder, to);
    if (out < 0) {
        close(in);
        return false;
    }
    static char block[1 << 16];
    bool copied = fchmod(out, permissions) == 0;
    for (ssize_t got; copied && (got = read(in, block, sizeof block)) != 0;) {
        copied = got > 0;
        for (ssize_t put = 0; copied && put < got;) {
            const ssize_t wrote = write(out, block + put, static_cast<std::size_t>(got - put));
            copied = wrote > 0;
            put += wrote;
        }
    }
    close(in);
    if (close(out) != 0) copied = false;
    if (!copied) unlinkat(to_folder.descriptor, to, 0);
    errno = EACCES;
    return copied;
}

// Async-signal-safe.
void remove_file(const Folder& folder, const char* leaf) {
    unlinkat(folder.descriptor, leaf, 0);
}

bool set_permissions(const Folder& folder, const char* leaf, unsigned permissions) {
    return fchmodat(folder.descriptor, leaf, permissions, 0) == 0;
}

Look look_at(const Folder& folder, const char* leaf) {
    struct stat status;
    Look look;
    if (fstatat(folder.descriptor, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) return look;
    if (S_ISDIR(status.st_mode)) {
        look.standing = Standing::kFolder;
    } else if (S_ISLNK(status.st_mode)) {
        look.standing = Standing::kLink;
    } else if (S_ISREG(status.st_mode)) {
        look.standing = Standing::kFile;
        look.permissions = status.st_mode & 0777;
        if ((status.st_mode & S_IWUSR) == 0) look.refusal = kWriteProtected;
    } else {
        look.standing = Standing::kOther;
    }
    return look;
}

void remove_leftover_temporaries(const Folder& folder, const char* tool) {
    const int listing = openat(folder.descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        if (!is_temporary_name(entry->d_name, tool)) continue;
        struct stat status;
        if (fstatat(folder.descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if ((S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && status.st_nlink == 1 &&
            now - status.st_mtime > kLeftoverAgeSeconds)
            unlinkat(folder.descriptor, entry->d_name, 0);
    }
    closedir(entries);
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

#endif

// ---- The ending signals ----------------------------------------------------------

#ifdef _WIN32

// The main thread holds it while a file of the set comes into being, is renamed or is
// removed; the console handler takes it before it removes the temporaries.
struct OutputsLock {
    CRITICAL_SECTION section;
    OutputsLock() { InitializeCriticalSection(&section); }
} outputs_lock;
int hold_depth;
volatile LONG interrupted;

#else

// The signals that end a run and remove its temporaries.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

#endif

// Keeps the ending signals (on Windows the console handler) waiting while a file of the
// set comes into being, is renamed or is removed, so that the table below always says which
// temporaries exist, and for the whole commit.
class SignalsHeld {
  public:
#ifdef _WIN32
    SignalsHeld() {
        EnterCriticalSection(&outputs_lock.section);
        ++hold_depth;
    }
    ~SignalsHeld() {
        const bool outermost = --hold_depth == 0;
        LeaveCriticalSection(&outputs_lock.section);
        // The handler has been waiting for the lock: it ends the process now.
        if (outermost && interrupted != 0) Sleep(INFINITE);
    }
#else
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int sig : kEndingSignals)
            sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() {
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t previous_;
#endif
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// ---- The set of outputs --------------------------------------------------------------

// Every member has its start value, so that the tables below are zero when the program is
// loaded instead of being filled with zeros as it starts: their file names are 260 KB, and
// filling them took about 70 page faults, 6 % of talben's run on a korvex slice.
struct Output {
    FileName name;               // as given
    const char* leaf = nullptr;  // its name within its folder (in `name`)
    int folder = 0;
    const char* tool = nullptr;
    int unnamed = 0;     // Linux: the unnamed file, open until it is named at the commit
    FileName temporary;  // the temporary's name within the folder
    Look old;            // what stood at `name` at the check
    FileName keep;       // the keep name as given; empty: none
    int keep_folder = 0;
    bool keep_refused = false;  // the keep name does not fit or its folder cannot be opened
    // The old output's second name while the set is committed, in second_folder(): the keep
    // name, if one was asked for, else a temporary name beside the output.
    FileName second_name;
    bool second_name_made = false;
    bool renamed = false;

    const char* keep_leaf() const { return keep.c_str() + folder_part_length(keep.c_str()); }
    int second_folder() const { return keep_folder >= 0 ? keep_folder : folder; }
};

// Filled before a temporary is created; `temporary_exists` is what the signal handler
// reads. A folder stays open while a temporary in it exists.
constinit Output outputs[kMaxOutputs];
volatile std::sig_atomic_t temporary_exists[kMaxOutputs];
int output_count;
constinit Folder folders[2 * kMaxOutputs];  // those of the outputs and of the keep names
int folder_count;

// The output that failed and why, for print_write_failure: "" or one of kOutputFailureReasons.
FileName failed_name;
const char* failed_reason = "";

void remember_failure(const char* name, const char* reason = "") {
    failed_name.set(name);
    failed_reason = reason;
}

// Six letters and digits that differ from run to run and from call to call.
void put_random_letters(char (&letters)[kRandomLetters + 1]) {
    static constexpr char kLetters[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static std::uint64_t state = 0;
    if (state == 0) {
        state = static_cast<std::uint64_t>(std::time(nullptr)) ^
                static_cast<std::uint64_t>(process_id()) << 32 ^
                static_cast<std::uint64_t>(std::clock()) << 16 ^
                reinterpret_cast<std::uintptr_t>(&state);
    }
    state += 0x9E3779B97F4A7C15u;  // splitmix64
    std::uint64_t bits = state;
    bits = (bits ^ bits >> 30) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ bits >> 27) * 0x94D049BB133111EBu;
    bits ^= bits >> 31;
    for (int i = 0; i < kRandomLetters; ++i, bits /= sizeof kLetters - 1)
        letters[i] = kLetters[bits % (sizeof kLetters - 1)];
    letters[kRandomLetters] = '\0';
}

// A temporary name for `leaf` in `folder` with fresh letters: as much of `leaf` as the limit
// of one name (and on Windows of a path) leaves room for. False when none fits.
bool name_temporary(const Folder& folder, const char* leaf, const char* tool, FileName& temporary) {
    const std::size_t ending = temporary_ending_length(tool);
    std::size_t room = kMaxNameInFolder;
#ifdef _WIN32
    room = std::min(room, kMaxPath - std::min(kMaxPath, std::strlen(folder.path.c_str())));
#else
    (void)folder;
#endif
    if (room < ending) return false;
    const std::size_t kept = std::min(std::strlen(leaf), room - ending);
    char letters[kRandomLetters + 1];
    put_random_letters(letters);
    return temporary.format("%.*s.%s-%s%s", static_cast<int>(kept), leaf, tool, letters,
                            kTemporaryEnd);
}

// Makes a file under a temporary name for `leaf` in `folder` with `make(name)`, which returns
// whether it did and otherwise leaves errno set; a name that is taken (EEXIST) is followed by
// another. True when made, the name kept in `temporary`.
template <typename Make>
bool make_under_temporary_name(const Folder& folder, const char* leaf, const char* tool,
                               FileName& temporary, Make&& make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!name_temporary(folder, leaf, tool, temporary)) return false;
        if (make(temporary.c_str())) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The folder of the set that `name` stands in, opened at its first use (when `tool` is
// given, its leftover temporaries are removed then). -1 when it cannot be opened.
int folder_of(const char* name, const char* tool) {
    const int length = static_cast<int>(folder_part_length(name));
    for (int i = 0; i < folder_count; ++i) {
        const char* path = folders[i].path.c_str();
        if (static_cast<int>(std::strlen(path)) == length && std::strncmp(path, name, length) == 0)
            return i;
    }
    // Full only if keep_old_output_as were called more than once for an output.
    if (folder_count == static_cast<int>(std::size(folders))) return -1;
    Folder& folder = folders[folder_count];
    if (!folder.path.format("%.*s", length, name) || !open_folder(folder)) return -1;
    if (tool != nullptr) remove_leftover_temporaries(folder, tool);
    return folder_count++;
}

void close_folders() {
    for (int i = 0; i < folder_count; ++i)
        close_folder(folders[i]);
    folder_count = 0;
}

// Creates the named temporary of outputs[slot]; returns its descriptor or -1.
int create_temporary(int slot) {
    Output& output = outputs[slot];
    const Folder& folder = folders[output.folder];
    int descriptor = -1;
    make_under_temporary_name(folder, output.leaf, output.tool, output.temporary,
                              [&](const char* temporary) {
                                  const SignalsHeld held;
                                  descriptor = create_exclusively(folder, temporary);
                                  if (descriptor >= 0) temporary_exists[slot] = 1;
                                  return descriptor >= 0;
                              });
    return descriptor;
}

// Gives the unnamed file of outputs[slot] its temporary name. With the signals held.
bool name_unnamed_file(int slot) {
    Output& output = outputs[slot];
    const Folder& folder = folders[output.folder];
    if (!make_under_temporary_name(
            folder, output.leaf, output.tool, output.temporary,
            [&](const char* temporary) { return name_unnamed(output.unnamed, folder, temporary); }))
        return false;
    temporary_exists[slot] = 1;
    close_descriptor(output.unnamed);
    output.unnamed = -1;
    return true;
}

// Removes the file of outputs[slot], named or not, if it is not in place. A temporary that
// cannot be removed (the folder has become read-only) stays behind under its recognisable
// name.
void remove_temporary(int slot) {
    const SignalsHeld held;
    Output& output = outputs[slot];
    if (temporary_exists[slot]) remove_file(folders[output.folder], output.temporary.c_str());
    temporary_exists[slot] = 0;
    if (output.unnamed >= 0) close_descriptor(output.unnamed);
    output.unnamed = -1;
}

// Removes every temporary that exists, for the handlers below: async-signal-safe.
void remove_every_temporary() {
    for (int slot = 0; slot < kMaxOutputs; ++slot)
        if (temporary_exists[slot])
            remove_file(folders[outputs[slot].folder], outputs[slot].temporary.c_str());
}

#ifdef _WIN32
BOOL WINAPI remove_temporaries_and_end(DWORD) {
    interrupted = 1;
    EnterCriticalSection(&outputs_lock.section);
    remove_every_temporary();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}
#else
extern "C" void remove_temporaries_and_end(int sig) {
    remove_every_temporary();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

// ---- The commit --------------------------------------------------------------------

// Step 1 for outputs[slot]: whether it may replace what stands at its name, and its keep
// name is free. Changes nothing but what the output notes of its old file.
bool check_replaceable(int slot) {
    Output& output = outputs[slot];
    const Look look = look_at(folders[output.folder], output.leaf);
    if (look.standing == Standing::kFolder) return false;
    if (*look.refusal != '\0') {
        remember_failure(output.name.c_str(), look.refusal);
        return false;
    }
    output.old = look;
    if (output.keep_refused) return false;
    if (output.keep_folder >= 0) {
        if (look_at(folders[output.keep_folder], output.keep_leaf()).standing != Standing::kNothing)
            return false;
    }
    return true;
}

// Copies the old file of `output` whole under a fresh temporary name for `leaf` in `folder`,
// kept in `copy`.
bool copy_old_file(const Output& output, const Folder& folder, const char* leaf, FileName& copy) {
    return make_under_temporary_name(folder, leaf, output.tool, copy, [&](const char* name) {
        return copy_file(folders[output.folder], output.leaf, folder, name, output.old.permissions);
    });
}

// Gives the old file of outputs[slot] its second name: a hard link or, where the file system
// has none, a copy of a plain file (for a keep name, made beside it and renamed to it).
bool make_second_name(int slot) {
    Output& output = outputs[slot];
    const Folder& folder = folders[output.folder];
    const Folder& second_folder = folders[output.second_folder()];
    int linked = EEXIST;
    if (output.keep_folder >= 0) {
        output.second_name.set(output.keep_leaf());
        linked = link_file(folder, output.leaf, second_folder, output.second_name.c_str());
    } else {
        // Where no free name is found, `linked` stays EEXIST.
        make_under_temporary_name(folder, output.leaf, output.tool, output.second_name,
                                  [&](const char* name) {
                                      linked = link_file(folder, output.leaf, folder, name);
                                      errno = linked;
                                      return linked == 0;
                                  });
    }
    if (linked == 0) return output.second_name_made = true;
    if (linked == EEXIST || output.old.standing != Standing::kFile) return false;
    if (output.keep_folder < 0)
        return output.second_name_made =
                   copy_old_file(output, folder, output.leaf, output.second_name);
    FileName copy;
    if (!copy_old_file(output, second_folder, output.second_name.c_str(), copy)) return false;
    if (rename_to_free_name(second_folder, copy.c_str(), second_folder, output.second_name.c_str()))
        return output.second_name_made = true;
    remove_file(second_folder, copy.c_str());
    return false;
}

// Step 2 before the renames, for outputs[slot]: the new file is named and takes the old
// file's permission bits; the old file gets its second name.
bool prepare_rename(int slot) {
    Output& output = outputs[slot];
    if (output.unnamed >= 0 && !name_unnamed_file(slot)) return false;
    if (output.old.standing == Standing::kFile &&
        !set_permissions(folders[output.folder], output.temporary.c_str(), output.old.permissions))
        return false;
    return output.old.standing == Standing::kNothing || make_second_name(slot);
}

bool put_in_place(int slot) {
    Output& output = outputs[slot];
    bool held = false;
    if (!replace_file(folders[output.folder], output.temporary.c_str(), folders[output.folder],
                      output.leaf, &held)) {
        if (held) remember_failure(output.name.c_str(), kOpenInAnotherProgram);
        return false;
    }
    temporary_exists[slot] = 0;
    output.renamed = true;
    return true;
}

// Puts every output back as it was before the commit: the old files at their names (or none,
// where there was none), their second names removed. With the signals held.
void roll_back() {
    for (int slot = output_count - 1; slot >= 0; --slot) {
        Output& output = outputs[slot];
        const Folder& folder = folders[output.folder];
        const Folder& second_folder = folders[output.second_folder()];
        if (output.renamed) {
            output.renamed = false;
            if (!output.second_name_made) {
                remove_file(folder, output.leaf);
                continue;
            }
            // Where the old file cannot go back, it stays under its second name.
            if (!replace_file(second_folder, output.second_name.c_str(), folder, output.leaf))
                continue;
            output.second_name_made = false;
        }
        if (output.second_name_made) remove_file(second_folder, output.second_name.c_str());
        output.second_name_made = false;
    }
}

// Empties the set: every output file not in place removed, the folders closed.
void end_set() {
    for (int slot = 0; slot < output_count; ++slot)
        remove_temporary(slot);
    output_count = 0;
    close_folders();
}

// Keeps outputs[slot] as the failed output (its reason, if the check gave one), puts every
// output back and empties the set.
int fail_commit(int slot) {
    if (std::strcmp(failed_name.c_str(), outputs[slot].name.c_str()) != 0)
        remember_failure(outputs[slot].name.c_str());
    roll_back();
    end_set();
    return kOutputFailed;
}

}  // namespace

const char* failed_output_name() {
    return failed_name.c_str();
}

void print_write_failure(std::string_view shown_name) {
    const int length = static_cast<int>(shown_name.size());
    if (*failed_reason != '\0') {
        std::printf("Could not write %.*s: %s.\n", length, shown_name.data(), failed_reason);
    } else {
        std::printf("Could not write %.*s.\n", length, shown_name.data());
    }
}

void guard_outputs_against_signals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndingSignals)
        sigaddset(&action.sa_mask, sig);
    for (const int sig : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool folder_at(const char* name) {
#ifdef _WIN32
    struct _stat status;
    return _stat(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
    struct stat status;
    return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

std::FILE* open_output_file(const char* name, const char* tool) {
    remember_failure(name);  // until the file exists
    const int slot = output_count;
    if (slot == kMaxOutputs) return nullptr;
    Output& output = outputs[slot];
    if (!output.name.set(name)) return nullptr;
    output.leaf = output.name.c_str() + folder_part_length(name);
    output.tool = tool;
    output.unnamed = -1;
    output.old = Look{};
    output.keep.clear();
    output.keep_folder = -1;
    output.keep_refused = false;
    output.second_name_made = false;
    output.renamed = false;
    output.folder = folder_of(name, tool);
    if (output.folder < 0) return nullptr;

    // An unnamed file stays open until the commit, a second descriptor on it kept: where the
    // limit of open files allows no more, the outputs after it take named temporaries,
    // which are closed when written.
    int descriptor = create_unnamed(folders[output.folder]);
    if (descriptor >= 0) {
#ifdef F_DUPFD_CLOEXEC
        output.unnamed = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
#endif
        if (output.unnamed < 0) {
            close_descriptor(descriptor);
            descriptor = -1;
            errno = EOPNOTSUPP;
        }
    }
    if (descriptor < 0 && errno == EOPNOTSUPP) descriptor = create_temporary(slot);
    if (descriptor < 0) return nullptr;
    std::FILE* file = stream_on(descriptor);
    if (file == nullptr) {
        close_descriptor(descriptor);
        remove_temporary(slot);
        return nullptr;
    }
    failed_name.clear();
    ++output_count;
    return file;
}

void keep_old_output_as(const char* name, const char* keep_name) {
    for (int slot = 0; slot < output_count; ++slot) {
        Output& output = outputs[slot];
        if (std::strcmp(output.name.c_str(), name) != 0) continue;
        output.keep_folder = output.keep.set(keep_name) ? folder_of(keep_name, nullptr) : -1;
        output.keep_refused = output.keep_folder < 0;
        return;
    }
}

int close_output_file(std::FILE* file, bool writes_succeeded) {
    const int slot = output_count - 1;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (writes_succeeded && flushed && closed) return kOutputWritten;
    remember_failure(outputs[slot].name.c_str());
    remove_temporary(slot);
    --output_count;
    return kOutputFailed;
}

// The two steps of the commit (output_file.h); the second with the ending signals held.
int commit_output_files() {
    failed_name.clear();
    for (int slot = 0; slot < output_count; ++slot)
        if (!check_replaceable(slot)) return fail_commit(slot);
    const SignalsHeld held;
    for (int slot = 0; slot < output_count; ++slot)
        if (!prepare_rename(slot)) return fail_commit(slot);
    for (int slot = 0; slot < output_count; ++slot)
        if (!put_in_place(slot)) return fail_commit(slot);
    for (int slot = 0; slot < output_count; ++slot) {
        Output& output = outputs[slot];
        if (output.second_name_made && output.keep_folder < 0)
            remove_file(folders[output.second_folder()], output.second_name.c_str());
    }
    end_set();
    return kOutputWritten;
}

void discard_output_files() {
    end_set();
}

}  // namespace pg2
