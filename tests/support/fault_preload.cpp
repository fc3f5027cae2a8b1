// A library that the fault tests preload (LD_PRELOAD) into a tool to make its file calls
// fail or stop it at a chosen moment, as a full disk, a broken rename, a file system without
// hard links or a user's Ctrl-C would. It stands between the tool and the C library for
// `open`, `openat`, `fwrite`, `rename`, `renameat`, `renameat2`, `link`, `linkat`, `fchmod`
// and `fchmodat`; the environment says what it does (unset: nothing):
//
// | variable               | effect                                                        |
// |------------------------|---------------------------------------------------------------|
// | PG2_FAULT_FAIL_CREATED | N: every fwrite to the Nth temporary the tool creates (a file |
// |                        | opened with O_CREAT whose name ends in .tmp) fails with       |
// |                        | ENOSPC, as on a full disk                                     |
// | PG2_FAULT_FAIL_RENAME  | N: the Nth rename (of the three calls) fails with EIO,        |
// |                        | nothing renamed                                               |
// | PG2_FAULT_SIGNAL_FILE  | N: the tool sends itself PG2_FAULT_SIGNAL (default SIGTERM) at |
// | PG2_FAULT_SIGNAL_WRITE | the Kth fwrite (default 1) to the Nth temporary it creates,   |
// |                        | before that write                                             |
// | PG2_FAULT_SIGNAL_BYTE  | B: instead of at the Kth fwrite, once the first B bytes of the |
// |                        | Nth temporary are written: the fwrite that would write past   |
// |                        | byte B writes up to it, sends the signal and writes the rest  |
// | PG2_FAULT_SIGNAL_RENAME| N: the same signal just before the Nth rename                 |
// | PG2_FAULT_SIGNAL_LINK  | N: the same signal just before the Nth link                   |
// | PG2_FAULT_NO_HARD_LINKS| 1: every link fails with EPERM, as on a FAT file system       |
// | PG2_FAULT_FAT          | 1: a FAT file system as Linux's FUSE driver shows it: no hard |
// |                        | links, permission changes refused (EPERM), and no rename      |
// |                        | that refuses to replace (renameat2 with flags: EINVAL)        |
// | PG2_FAULT_SAVE_NAME    | a file name: a paint program saves there while the tool runs, |
// | PG2_FAULT_SAVE_AT_FILE | just before the tool creates its Nth temporary: the text      |
// | PG2_FAULT_SAVE_IN_PLACE| "painted", written to a file of its own renamed over the name |
// |                        | or, with PG2_FAULT_SAVE_IN_PLACE=1, over the file's old bytes |
// | PG2_FAULT_SLOW_US      | U: every fwrite to a file waits U microseconds first          |
// | PG2_FAULT_PEAK_FILE    | a file name: when the tool ends normally, its peak resident   |
// |                        | memory in kB (VmHWM) is written there                         |
//
// The peak is taken from /proc/self/status because wait4's ru_maxrss is no use here: the
// kernel carries the largest resident set over exec, so a child forked from a test
// process reports at least that process's size.
//
// Calls are counted from 1. The library runs in the tool's process, so it keeps to plain
// C calls and fixed storage.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long setting(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : otherwise;
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long files_created;
int failing_descriptor = -1;
int signalled_descriptor = -1;
long signalled_writes;
long signalled_bytes;
long renames;
long links;

bool creates(int flags) {
    return (flags & O_CREAT) != 0;
}

bool is_temporary(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && std::strcmp(name + length - 4, ".tmp") == 0;
}

bool fat() {
    return setting("PG2_FAULT_FAT", 0) != 0;
}

// The paint program's save of PG2_FAULT_SAVE_NAME, with the C library's own calls.
void save_as_a_paint_program(int (*real_open)(const char*, int, ...));

// Counts a temporary the tool is about to create, and saves where asked to.
void creating(const char* name, int flags, int (*real_open)(const char*, int, ...)) {
    if (!creates(flags) || !is_temporary(name)) return;
    if (files_created + 1 == setting("PG2_FAULT_SAVE_AT_FILE", 0))
        save_as_a_paint_program(real_open);
}

// Counts a temporary the tool created; returns its descriptor.
int counted(int descriptor, const char* name, int flags) {
    if (descriptor < 0 || !creates(flags) || !is_temporary(name)) return descriptor;
    ++files_created;
    if (files_created == setting("PG2_FAULT_FAIL_CREATED", 0)) failing_descriptor = descriptor;
    if (files_created == setting("PG2_FAULT_SIGNAL_FILE", 0)) signalled_descriptor = descriptor;
    return descriptor;
}

void send_signal() {
    kill(getpid(), static_cast<int>(setting("PG2_FAULT_SIGNAL", SIGTERM)));
}

mode_t mode_argument(int flags, va_list& rest) {
    return creates(flags) ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
}

bool no_hard_links() {
    return setting("PG2_FAULT_NO_HARD_LINKS", 0) != 0 || fat();
}

void save_as_a_paint_program(int (*real_open)(const char*, int, ...)) {
    const char* name = std::getenv("PG2_FAULT_SAVE_NAME");
    if (name == nullptr) return;
    static const char kPainted[] = "painted";
    const bool in_place = setting("PG2_FAULT_SAVE_IN_PLACE", 0) != 0;
    char saved[4096];
    std::snprintf(saved, sizeof saved, "%s.saving", name);
    const int out = real_open(in_place ? name : saved, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    if (write(out, kPainted, sizeof kPainted - 1) != sizeof kPainted - 1) {
    }
    close(out);
    static const auto real_rename = next_definition<int (*)(const char*, const char*)>("rename");
    if (!in_place) real_rename(saved, name);
}

// Copies the VmHWM figure of /proc/self/status into the file PG2_FAULT_PEAK_FILE names.
__attribute__((destructor)) void write_peak_memory() {
    const char* target = std::getenv("PG2_FAULT_PEAK_FILE");
    if (target == nullptr) return;
    char status[8192];
    const int in = ::open("/proc/self/status", O_RDONLY);
    if (in < 0) return;
    const ssize_t got = read(in, status, sizeof status - 1);
    close(in);
    if (got <= 0) return;
    status[got] = '\0';
    const char* line = std::strstr(status, "VmHWM:");
    if (line == nullptr) return;
    const long peak_kb = std::strtol(line + 6, nullptr, 10);
    char figure[32];
    const int length = std::snprintf(figure, sizeof figure, "%ld\n", peak_kb);
    const int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    if (write(out, figure, static_cast<std::size_t>(length)) != length) {
    }
    close(out);
}

}  // namespace

extern "C" {

int open(const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    static const auto real = next_definition<int (*)(const char*, int, ...)>("open");
    creating(name, flags, real);
    return counted(real(name, flags, mode), name, flags);
}

int openat(int folder, const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = mode_argument(flags, rest);
    va_end(rest);
    static const auto real = next_definition<int (*)(int, const char*, int, ...)>("openat");
    static const auto real_open = next_definition<int (*)(const char*, int, ...)>("open");
    creating(name, flags, real_open);
    return counted(real(folder, name, flags, mode), name, flags);
}

// On a 64-bit system the 64-bit opens are the plain ones under a second name.
static_assert(sizeof(off_t) == 8, "open64 and openat64 differ from open and openat here");
int open64(const char* name, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* name, int flags, ...) __attribute__((alias("openat")));

using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);

// The fwrite of `total` bytes to the signalled file when PG2_FAULT_SIGNAL_BYTE is set: the
// bytes up to the one named, the signal, then the rest.
std::size_t write_around_the_signal(Fwrite real, const void* bytes, std::size_t total,
                                    std::FILE* stream, long at_byte) {
    const long before = signalled_bytes;
    signalled_bytes += static_cast<long>(total);
    if (before > at_byte || signalled_bytes <= at_byte) return real(bytes, 1, total, stream);
    const auto first = static_cast<std::size_t>(at_byte - before);
    const std::size_t written = real(bytes, 1, first, stream);
    send_signal();
    if (written < first) return written;
    return written + real(static_cast<const char*>(bytes) + first, 1, total - first, stream);
}

std::size_t fwrite(const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
    static const auto real = next_definition<Fwrite>("fwrite");
    if (stream != stdout && stream != stderr) {
        if (const long wait = setting("PG2_FAULT_SLOW_US", 0); wait > 0)
            usleep(static_cast<useconds_t>(wait));
        const bool signalled = signalled_descriptor >= 0 && fileno(stream) == signalled_descriptor;
        const long at_byte = setting("PG2_FAULT_SIGNAL_BYTE", -1);
        if (signalled && at_byte < 0 && ++signalled_writes == setting("PG2_FAULT_SIGNAL_WRITE", 1))
            send_signal();
        if (failing_descriptor >= 0 && fileno(stream) == failing_descriptor) {
            errno = ENOSPC;
            return 0;
        }
        if (signalled && at_byte >= 0 && size > 0)
            return write_around_the_signal(real, bytes, size * count, stream, at_byte) / size;
    }
    return real(bytes, size, count, stream);
}

// Counts a rename; true when it is to fail.
bool rename_fails() {
    ++renames;
    if (renames == setting("PG2_FAULT_SIGNAL_RENAME", 0)) send_signal();
    if (renames != setting("PG2_FAULT_FAIL_RENAME", 0)) return false;
    errno = EIO;
    return true;
}

int rename(const char* from, const char* to) {
    static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
    return rename_fails() ? -1 : real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    static const auto real =
        next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return rename_fails() ? -1 : real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    static const auto real =
        next_definition<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // Refused before it is counted: the tool then renames with renameat, which is.
    if (fat() && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return rename_fails() ? -1 : real(from_folder, from, to_folder, to, flags);
}

// Counts a link; sends the signal before the one asked for.
void linking() {
    if (++links == setting("PG2_FAULT_SIGNAL_LINK", 0)) send_signal();
}

int link(const char* from, const char* to) {
    static const auto real = next_definition<int (*)(const char*, const char*)>("link");
    linking();
    if (no_hard_links()) {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    static const auto real =
        next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    linking();
    if (no_hard_links()) {
        errno = EPERM;
        return -1;
    }
    return real(from_folder, from, to_folder, to, flags);
}

// FAT keeps no permission bits: Linux's FUSE driver refuses to change them.
int fchmod(int descriptor, mode_t mode) {
    static const auto real = next_definition<int (*)(int, mode_t)>("fchmod");
    if (!fat()) return real(descriptor, mode);
    errno = EPERM;
    return -1;
}

int fchmodat(int folder, const char* name, mode_t mode, int flags) {
    static const auto real = next_definition<int (*)(int, const char*, mode_t, int)>("fchmodat");
    if (!fat()) return real(folder, name, mode, flags);
    errno = EPERM;
    return -1;
}

}  // extern "C"
