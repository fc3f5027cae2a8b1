// The calls of platform.h on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/io/platform.h"

namespace pg2 {
namespace {

// SIGXCPU is what the `ulimit -t` limit sends.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
// How often take_lock starts over when the file it locked no longer stands at the name; after that
// it gives -kRefused.
constexpr int kLockAttempts = 10;
void (*remover)() = nullptr;
sigset_t ending_signals;  // empty until on_ending_signals: nothing to hold off before
int hold_depth = 0;

// Seconds are widened before the product, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
// 2000000005.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The action's mask blocks the ending signals while this runs, so a second one cannot break into
// the removal. The raised signal is blocked too: it waits until the handler returns, then ends the
// run by its default action, and the parent sees that signal as the cause.
extern "C" void remove_temporaries_and_end(int sig) {
    remover();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

// "maps/a.bmp" gives 5, the slash included; "a.bmp" gives 0.
std::size_t folder_part_length(std::string_view name) {
    return name.rfind('/') + 1;  // npos + 1 is 0
}

bool open_folder(Folder& folder) {
    const char* path = *folder.path.c_str() != '\0' ? folder.path.c_str() : ".";
    // O_PATH asks for no read permission on the folder; the descriptor serves only as the base of
    // the calls ending in "at".
    folder.descriptor = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder.descriptor >= 0;
}

void close_folder(Folder& folder) {
    if (folder.descriptor >= 0) close(folder.descriptor);
    folder.descriptor = -1;
}

FileLook look_at(const Folder& folder, const char* leaf) {
    struct stat status;
    FileLook look;
    if (fstatat(folder.descriptor, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT proves the name free; after another error, something may stand there.
        if (errno != ENOENT) look.standing = Standing::kOther;  // neither replaced nor read
        return look;
    }
    const mode_t mode = status.st_mode;
    look.standing = S_ISREG(mode)   ? Standing::kFile
                    : S_ISLNK(mode) ? Standing::kLink
                    : S_ISDIR(mode) ? Standing::kFolder
                                    : Standing::kOther;
    // The shift binds before the XOR: device 1, inode 5 gives 2^40 + 5.
    look.identity = static_cast<std::uint64_t>(status.st_dev) << 40 ^ status.st_ino;
    look.size = static_cast<std::uint64_t>(status.st_size);
    look.changed = nanoseconds(status.st_mtim);
    // A chmod or a new hard link moves this time even where bytes and mtime stay, so a look from
    // before the link differs from one after it.
    look.entry_changed = nanoseconds(status.st_ctim);
    look.permissions = mode & 0777;
    look.write_protected = S_ISREG(mode) && (mode & S_IWUSR) == 0;
    return look;
}

std::FILE* create_exclusively(const Folder& folder, const char* leaf, unsigned permissions) {
    // O_EXCL fails on a link as well, even a dangling one. The umask trims 0666 here but not
    // fchmod's bits, so a replaced file's permissions carry over exactly.
    const int file = openat(folder.descriptor, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0 && permissions != kNewFile) (void)fchmod(file, permissions);  // FAT refuses
    std::FILE* stream = file >= 0 ? fdopen(file, "wb") : nullptr;
    if (file >= 0 && stream == nullptr) close(file);
    return stream;
}

int name_file(const Folder& folder, const char* from, const char* to, Naming naming) {
    const int at = folder.descriptor;
    // Where both names are already links to one file, renameat does nothing and reports success:
    // `from` still stands.
    const int failed = naming == Naming::kReplacing ? renameat(at, from, at, to)
                       : naming == Naming::kAsLink  ? linkat(at, from, at, to, 0)
                                                    : renameat2(at, from, at, to, RENAME_NOREPLACE);
    const int error = errno;
    if (failed == 0) return kDone;
    if (naming == Naming::kAsLink && (error == EPERM || error == EOPNOTSUPP || error == ENOSYS))
        return kNoHardLinks;
    if (naming == Naming::kToFreeName && (error == EINVAL || error == ENOSYS)) {
        // A file system without that rename (a FUSE one): the name looked at just before.
        struct stat status;
        if (fstatat(at, to, &status, AT_SYMLINK_NOFOLLOW) == 0) return kNameTaken;
        return renameat(at, from, at, to) == 0 ? kDone : kRefused;
    }
    return error == EEXIST ? kNameTaken : kRefused;
}

void remove_name(const Folder& folder, const char* leaf) {
    unlinkat(folder.descriptor, leaf, 0);
}

// An flock lock belongs to the open file, which the kernel closes when the process ends. One
// taken on a file that its holder removed meanwhile is taken again on the file at the name. A
// lock file is empty: one that holds bytes is the user's, refused and left as it is.
int take_lock(const Folder& folder, const char* leaf, bool make) {
    // With O_NOFOLLOW a symbolic link at the lock's name fails to open, which ends as -kRefused.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (make ? O_CREAT : 0);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int lock = openat(folder.descriptor, leaf, flags, 0666);
        if (lock < 0) return errno == ENOENT && !make ? -kNoLock : -kRefused;
        const int refusal = flock(lock, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        struct stat locked, named;
        const bool taken = refusal == 0 && fstat(lock, &locked) == 0;
        if (taken && (!S_ISREG(locked.st_mode) || locked.st_size != 0)) {
            close(lock);
            return -kRefused;
        }
        // Say a run opens the file just before its holder removes it: the lock then succeeds on a
        // file without a name, while a third run can make and lock a new one there. Comparing
        // inode and device exposes this, and the loop opens the name afresh.
        if (taken && fstatat(folder.descriptor, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            locked.st_ino == named.st_ino && locked.st_dev == named.st_dev)
            return lock;
        close(lock);
        if (refusal != 0) return refusal == EWOULDBLOCK ? -kHeld : -kRefused;
    }
    return -kRefused;
}

void let_go_lock(const Folder& folder, const char* leaf, int lock, bool remove) {
    // Removed while still locked: after the close another run could hold this file, and its name
    // would be taken away.
    if (remove) remove_name(folder, leaf);
    close(lock);
}

void on_ending_signals(void (*remove_temporaries)()) {
    // Set before any handler is installed, since the handler calls it unchecked.
    remover = remove_temporaries;
    sigemptyset(&ending_signals);
    for (const int sig : kEndingSignals)
        sigaddset(&ending_signals, sig);
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    action.sa_mask = ending_signals;
    for (const int sig : kEndingSignals) {
        struct sigaction before {};
        // Under nohup, for example, SIGHUP arrives ignored and stays so.
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

EndingSignalsHeld::EndingSignalsHeld() {
    // Only the outermost hold blocks; inner ones just count.
    if (hold_depth++ == 0) sigprocmask(SIG_BLOCK, &ending_signals, nullptr);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    // A signal that came during the hold is delivered here, before sigprocmask returns.
    if (--hold_depth == 0) sigprocmask(SIG_UNBLOCK, &ending_signals, nullptr);
}

Console this_console() {
    return {0, false};
}

void ask_for_huge_pages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
    // `start` must lie on a page boundary, or madvise refuses; the result is dropped, as the
    // memory works either way.
    madvise(start, size, MADV_HUGEPAGE);  // only a hint: without it, small pages
#else
    (void)start, (void)size;
#endif
}

}  // namespace pg2
