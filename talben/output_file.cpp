#include "talben/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace talben {
namespace {

#ifdef _WIN32
constexpr int kEndingSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

// The output's name and its temporary's: room for a path of 4096 characters and the
// temporary's ending. Set before the temporary is created; `temporary_exists` is what
// the signal handler reads.
constexpr std::size_t kNameSize = 4096;
constexpr char kTemporaryEnd[] = ".tmp";
constexpr int kRandomLetters = 6;
constexpr int kNameAttempts = 100;
// One name within a folder holds at most 255 bytes on the usual file systems. The
// temporary of an output whose own name is near that limit keeps only the start of it.
constexpr std::size_t kMaxNameInFolder = 255;
char output_name[kNameSize];
char temporary_name[kNameSize + 64];
volatile std::sig_atomic_t temporary_exists;

// The POSIX and Windows calls for: an exclusive create with the permissions of any new
// file; a stream on it; a folder at a name (lstat: a link to a folder is no folder);
// an atomic replace, which keeps the old file when it fails; an async-signal-safe remove.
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

std::FILE* binary_stream(int descriptor) {
#ifdef _WIN32
    return _fdopen(descriptor, "wb");
#else
    return fdopen(descriptor, "wb");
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

bool folder_at(const char* name) {
#ifdef _WIN32
    struct _stat status;
    return _stat(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
    struct stat status;
    return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

bool move_over(const char* from, const char* to) {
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

void unlink_name(const char* name) {
#ifdef _WIN32
    _unlink(name);
#else
    unlink(name);
#endif
}

// Holds the ending signals back while the temporary comes into being, is renamed or is
// removed, so that `temporary_exists` is always true. Windows has no signal mask.
struct HeldSignals {
#ifdef _WIN32
    HeldSignals() {}
#else
    sigset_t before;
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : kEndingSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &before);
    }
    ~HeldSignals() {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
#endif
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Six letters and digits, from a generator seeded by the time, the process and the clock.
void random_letters(char* at) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::uint64_t seed = 0;
    if (seed == 0) {
#ifdef _WIN32
        const auto process = static_cast<std::uint64_t>(_getpid());
#else
        const auto process = static_cast<std::uint64_t>(getpid());
#endif
        seed = static_cast<std::uint64_t>(std::time(nullptr)) * 0x100000001B3u ^ process << 40 ^
               static_cast<std::uint64_t>(std::clock()) ^ reinterpret_cast<std::uintptr_t>(&seed);
    }
    seed += 0x9E3779B97F4A7C15u;  // splitmix64
    std::uint64_t z = seed;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9u;
    z = (z ^ z >> 27) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    for (int i = 0; i < kRandomLetters; ++i, z /= sizeof kAlphabet - 1)
        at[i] = kAlphabet[z % (sizeof kAlphabet - 1)];
}

void remove_temporary() {
    const HeldSignals held;
    if (temporary_exists) unlink_name(temporary_name);
    temporary_exists = 0;
}

extern "C" void remove_temporary_and_end(int sig) {
    if (temporary_exists) unlink_name(temporary_name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void guard_output_against_signals() {
#ifdef _WIN32
    for (const int sig : kEndingSignals)
        if (std::signal(sig, remove_temporary_and_end) == SIG_IGN) std::signal(sig, SIG_IGN);
#else
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndingSignals)
        sigaddset(&action.sa_mask, sig);
    for (const int sig : kEndingSignals) {
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::FILE* create_output(const char* name, const char* tool) {
    if (std::strlen(name) >= kNameSize || std::strlen(tool) > 16 || folder_at(name)) return nullptr;
    std::snprintf(output_name, sizeof output_name, "%s", name);
    const std::size_t folder_length = folder_part_length(name);
    const std::size_t ending_length =
        1 + std::strlen(tool) + 1 + kRandomLetters + (sizeof kTemporaryEnd - 1);
    const std::size_t kept =
        std::min(std::strlen(name) - folder_length, kMaxNameInFolder - ending_length);
    const int length =
        std::snprintf(temporary_name, sizeof temporary_name, "%.*s.%s-XXXXXX%s",
                      static_cast<int>(folder_length + kept), name, tool, kTemporaryEnd);
    char* letters = temporary_name + length - (sizeof kTemporaryEnd - 1) - kRandomLetters;
    int descriptor = -1;
    for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
        random_letters(letters);
        const HeldSignals held;
        descriptor = create_exclusively(temporary_name);
        if (descriptor >= 0)
            temporary_exists = 1;
        else if (errno != EEXIST)
            return nullptr;
    }
    if (descriptor < 0) return nullptr;
    std::FILE* file = binary_stream(descriptor);
    if (file == nullptr) {
#ifdef _WIN32
        _close(descriptor);
#else
        close(descriptor);
#endif
        remove_temporary();
    }
    return file;
}

int replace_output(std::FILE* file, bool writes_succeeded) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (writes_succeeded && flushed && closed) {
        const HeldSignals held;
        if (move_over(temporary_name, output_name)) {
            temporary_exists = 0;
            return kOutputReplaced;
        }
    }
    remove_temporary();
    return kOutputNotReplaced;
}

}  // namespace talben
