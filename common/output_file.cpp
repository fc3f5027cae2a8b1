#include "common/output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "common/file_name.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pg2 {

namespace {

// ---- What differs between POSIX and Windows ---------------------------------------

// Creates `name` for writing only when no file of that name exists; the permissions
// are those of any new file (0666 less the umask). Returns the descriptor or -1.
int create_exclusively(const char* name) {
#ifdef _WIN32
    // Shared for deleting: Windows runs the Ctrl-C handler on a thread of its own while the
    // temporary is still open, and its removal there must not be refused.
    const HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
#else
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

std::FILE* stream_on(int descriptor) {
#ifdef _WIN32
    return _fdopen(descriptor, "wb");
#else
    return fdopen(descriptor, "wb");
#endif
}

void close_descriptor(int descriptor) {
#ifdef _WIN32
    _close(descriptor);
#else
    close(descriptor);
#endif
}

// Puts `from` in the place of `to` in one step: `to` names the old file or the new
// one at every moment, never none, and the old file stays when the step fails.
bool replace_file(const char* from, const char* to) {
#ifdef _WIN32
    constexpr int kMoveAttempts = 100;
    constexpr DWORD kMoveRetryMilliseconds = 10;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        Sleep(kMoveRetryMilliseconds);
    }
    return false;
#else
    return std::rename(from, to) == 0;
#endif
}

// Async-signal-safe.
void remove_file(const char* name) {
#ifdef _WIN32
    _unlink(name);
#else
    unlink(name);
#endif
}

unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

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

// The signals that end a run and remove its temporaries.
#ifdef _WIN32
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

// Keeps the ending signals waiting while a temporary comes into being, is renamed or is
// removed, so that the table below always says which temporaries exist. (Windows
// delivers them on another thread and has no such mask; there the gap is a few
// instructions.)
class SignalsHeld {
  public:
#ifdef _WIN32
    SignalsHeld() {}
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

constexpr char kTemporaryEnd[] = ".tmp";
constexpr int kRandomLetters = 6;
constexpr int kNameAttempts = 100;
constexpr std::size_t kMaxNameInFolder = 255;

struct Output {
    FileName name;
    FileName temporary;
};

// Filled before the temporary is created; `temporary_exists` is what the signal
// handler reads.
Output outputs[kMaxOutputs];
volatile std::sig_atomic_t temporary_exists[kMaxOutputs];
int output_count;

FileName failed_name;

// The stream buffer of the output being written; outputs are written one at a time. Through
// the C library's own 4 KiB buffer korvex made 734 write calls for its 13 files (181 now),
// and its run on the sample map took 5 ms (empty folder) to 7.5 ms (full) longer.
char stream_buffer[kOutputBufferSize];

void remember_failure(const char* name) {
    failed_name.set(name);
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

// Names the temporary of outputs[slot] with fresh letters: false when it does not fit.
bool name_temporary(int slot, const char* tool) {
    const char* name = outputs[slot].name.c_str();
    const std::size_t folder_length = folder_part_length(name);
    const std::size_t ending_length =
        1 + std::strlen(tool) + 1 + kRandomLetters + (sizeof kTemporaryEnd - 1);
    const std::size_t kept =
        std::min(std::strlen(name) - folder_length, kMaxNameInFolder - ending_length);
    char letters[kRandomLetters + 1];
    put_random_letters(letters);
    return outputs[slot].temporary.format("%.*s.%s-%s%s", static_cast<int>(folder_length + kept),
                                          name, tool, letters, kTemporaryEnd);
}

// Creates the temporary of outputs[slot] under a fresh name; returns its descriptor or -1.
int create_temporary(int slot, const char* tool) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!name_temporary(slot, tool)) return -1;
        const SignalsHeld held;
        const int descriptor = create_exclusively(outputs[slot].temporary.c_str());
        if (descriptor >= 0) {
            temporary_exists[slot] = 1;
            return descriptor;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// A temporary that cannot be removed (the folder has become read-only) stays behind
// under its recognisable name.
void remove_temporary(int slot) {
    const SignalsHeld held;
    if (temporary_exists[slot]) remove_file(outputs[slot].temporary.c_str());
    temporary_exists[slot] = 0;
}

extern "C" void remove_temporaries_and_end(int sig) {
    for (int slot = 0; slot < kMaxOutputs; ++slot)
        if (temporary_exists[slot]) remove_file(outputs[slot].temporary.c_str());
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Whether outputs[slot] may replace what stands at its name: anything but a folder.
bool replaceable(int slot) {
    return !folder_at(outputs[slot].name.c_str());
}

// Renames outputs[slot]'s temporary over its name.
bool put_in_place(int slot) {
    if (!replace_file(outputs[slot].temporary.c_str(), outputs[slot].name.c_str())) return false;
    temporary_exists[slot] = 0;
    return true;
}

// Keeps outputs[slot] as the failed output and removes the temporaries not yet renamed.
int fail_commit(int slot) {
    remember_failure(outputs[slot].name.c_str());
    discard_output_files();
    return kOutputFailed;
}

}  // namespace

const char* failed_output_name() {
    return failed_name.c_str();
}

void guard_outputs_against_signals() {
#ifdef _WIN32
    for (const int sig : kEndingSignals)
        if (std::signal(sig, remove_temporaries_and_end) == SIG_IGN) std::signal(sig, SIG_IGN);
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
    remember_failure(name);  // until the temporary exists
    const int slot = output_count;
    if (slot == kMaxOutputs || !outputs[slot].name.set(name)) return nullptr;
    const int descriptor = create_temporary(slot, tool);
    if (descriptor < 0) return nullptr;
    std::FILE* file = stream_on(descriptor);
    if (file == nullptr) {
        close_descriptor(descriptor);
        remove_temporary(slot);
        return nullptr;
    }
    std::setvbuf(file, stream_buffer, _IOFBF, sizeof stream_buffer);
    failed_name.clear();
    ++output_count;
    return file;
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

// In two passes: the first changes nothing and decides whether every output can take its
// place; the second, with the ending signals held (a signal then waits for the last
// rename: a run leaves all thirteen new files, not a new map file beside old slices),
// renames them in order.
int commit_output_files() {
    for (int slot = 0; slot < output_count; ++slot)
        if (!replaceable(slot)) return fail_commit(slot);
    const SignalsHeld held;
    for (int slot = 0; slot < output_count; ++slot)
        if (!put_in_place(slot)) return fail_commit(slot);
    output_count = 0;
    return kOutputWritten;
}

void discard_output_files() {
    for (int slot = 0; slot < output_count; ++slot)
        remove_temporary(slot);
    output_count = 0;
}

}  // namespace pg2
