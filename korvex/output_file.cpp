#include "korvex/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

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

namespace korvex {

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

// Whether a folder stands at `name` (a symbolic link to a folder is no folder: it is
// replaced like any link).
bool is_folder(const char* name) {
#ifdef _WIN32
    struct _stat status;
    return _stat(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
    struct stat status;
    return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

// Puts `from` in the place of `to` in one step: `to` names the old file or the new
// one at every moment, never none, and the old file stays when the step fails.
bool replace_file(const char* from, const char* to) {
#ifdef _WIN32
    // While another program has the old file open (a second run replacing it too, a virus
    // scanner, a picture viewer), Windows refuses the move: try again for up to a second.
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
bool remove_file(const char* name) {
#ifdef _WIN32
    return _unlink(name) == 0 || errno == ENOENT;
#else
    return unlink(name) == 0 || errno == ENOENT;
#endif
}

unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// The signals that end a run and remove its temporaries.
#ifdef _WIN32
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

// Keeps the ending signals waiting while a temporary comes into being or is renamed,
// so that the table below always says which temporaries exist. (Windows delivers
// them on another thread and has no such mask; there the gap is a few instructions.)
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

// ---- The outputs of the run ---------------------------------------------------------

// Output names are at most "Map-2147483648.map" long; a temporary adds 18 characters.
constexpr std::size_t kNameSize = 32;
constexpr char kTemporaryTag[] = ".korvex-";
constexpr char kTemporaryEnd[] = ".tmp";
constexpr int kRandomLetters = 6;
constexpr int kNameAttempts = 100;

struct Output {
    char name[kNameSize];
    char temporary[kNameSize + sizeof kTemporaryTag + kRandomLetters + sizeof kTemporaryEnd];
};

// Filled before the temporary is created; `temporary_exists` is what the signal
// handler reads.
Output outputs[kMaxOutputs];
volatile std::sig_atomic_t temporary_exists[kMaxOutputs];
int output_count;

char failed_name[kNameSize];

// Copies `from` into `to` when it fits, with its terminating zero; returns the length.
std::size_t copy_name(char* to, std::size_t size, const char* from) {
    const std::size_t length = std::strlen(from);
    if (length >= size) return 0;
    std::memcpy(to, from, length + 1);
    return length;
}

void remember_failure(const char* name) {
    if (copy_name(failed_name, sizeof failed_name, name) == 0) failed_name[0] = '\0';
}

// Six letters and digits that differ from run to run and from call to call.
void put_random_letters(char* at) {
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
        at[i] = kLetters[bits % (sizeof kLetters - 1)];
}

// Creates the temporary of outputs[slot] under a fresh name; returns its descriptor or -1.
int create_temporary(int slot) {
    Output& output = outputs[slot];
    std::size_t length = copy_name(output.temporary, kNameSize, output.name);
    length += copy_name(output.temporary + length, sizeof kTemporaryTag, kTemporaryTag);
    char* letters = output.temporary + length;
    copy_name(letters + kRandomLetters, sizeof kTemporaryEnd, kTemporaryEnd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        put_random_letters(letters);
        const SignalsHeld held;
        const int descriptor = create_exclusively(output.temporary);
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
    if (temporary_exists[slot]) remove_file(outputs[slot].temporary);
    temporary_exists[slot] = 0;
}

extern "C" void remove_temporaries_and_end(int sig) {
    for (int slot = 0; slot < kMaxOutputs; ++slot)
        if (temporary_exists[slot]) remove_file(outputs[slot].temporary);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Keeps outputs[slot] as the failed output and removes the temporaries not yet renamed.
int fail_commit(int slot) {
    remember_failure(outputs[slot].name);
    discard_output_files();
    return kOutputFailed;
}

}  // namespace

const char* failed_output_name() {
    return failed_name;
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

std::FILE* open_output_file(const char* name) {
    remember_failure(name);  // until the temporary exists
    const int slot = output_count;
    if (slot == kMaxOutputs || copy_name(outputs[slot].name, kNameSize, name) == 0) return nullptr;
    const int descriptor = create_temporary(slot);
    if (descriptor < 0) return nullptr;
    std::FILE* file = stream_on(descriptor);
    if (file == nullptr) {
        close_descriptor(descriptor);
        remove_temporary(slot);
        return nullptr;
    }
    failed_name[0] = '\0';
    ++output_count;
    return file;
}

int close_output_file(std::FILE* file, bool writes_succeeded) {
    const int slot = output_count - 1;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (writes_succeeded && flushed && closed) return kOutputWritten;
    remember_failure(outputs[slot].name);
    remove_temporary(slot);
    --output_count;
    return kOutputFailed;
}

int commit_output_files() {
    for (int slot = 0; slot < output_count; ++slot)
        if (is_folder(outputs[slot].name)) return fail_commit(slot);
    // A signal that comes during the renames waits for the last of them: the run then
    // leaves all thirteen new files, not a new map file beside old slices.
    const SignalsHeld held;
    for (int slot = 0; slot < output_count; ++slot) {
        if (!replace_file(outputs[slot].temporary, outputs[slot].name)) return fail_commit(slot);
        temporary_exists[slot] = 0;
    }
    output_count = 0;
    return kOutputWritten;
}

void discard_output_files() {
    for (int slot = 0; slot < output_count; ++slot)
        remove_temporary(slot);
    output_count = 0;
}

}  // namespace korvex
