// The output set's calls on Linux and other POSIX systems (platform.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "common/io/platform.h"

namespace pg2 {
namespace {

constexpr std::size_t kMostLeafBytes = 255;
constexpr int kLockTries = 10;

// The signals that end a run and remove its temporaries; SIGXCPU is what `ulimit -t` sends.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

void (*temporaries_remover)() = nullptr;
int hold_depth = 0;

int result_of(int error) {
    return error == EEXIST ? kNameTaken : kRefused;
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

extern "C" void remove_temporaries_and_end(int sig) {
    if (temporaries_remover != nullptr) temporaries_remover();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int sig : kEndingSignals)
        sigaddset(&signals, sig);
    return signals;
}

}  // namespace

std::size_t folder_part_length(std::string_view name) {
    const std::size_t last = name.rfind('/');
    return last == std::string_view::npos ? 0 : last + 1;
}

bool open_folder(Folder& folder) {
    const char* path = folder.path.c_str()[0] != '\0' ? folder.path.c_str() : ".";
    folder.descriptor = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder.descriptor >= 0;
}

void close_folder(Folder& folder) {
    if (folder.descriptor >= 0) close(folder.descriptor);
    folder.descriptor = -1;
}

std::size_t room_for_leaf(const Folder&) {
    return kMostLeafBytes;
}

FileLook look_at(const Folder& folder, const char* leaf) {
    struct stat status;
    FileLook look;
    if (fstatat(folder.descriptor, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // What cannot be looked at is no file to replace, and none to keep unread.
        if (errno != ENOENT && errno != ENOTDIR) look.standing = Standing::kOther;
        return look;
    }
    look.standing = S_ISREG(status.st_mode)   ? Standing::kFile
                    : S_ISLNK(status.st_mode) ? Standing::kLink
                    : S_ISDIR(status.st_mode) ? Standing::kFolder
                                              : Standing::kOther;
    look.identity = static_cast<std::uint64_t>(status.st_dev) << 40 ^ status.st_ino;
    look.size = static_cast<std::uint64_t>(status.st_size);
    look.changed = nanoseconds(status.st_mtim);
    look.entry_changed = nanoseconds(status.st_ctim);
    look.permissions = status.st_mode & 0777;
    look.write_protected = look.standing == Standing::kFile && (status.st_mode & S_IWUSR) == 0;
    return look;
}

bool held_elsewhere(const Folder&, const char*) {
    return false;
}

int create_exclusively(const Folder& folder, const char* leaf, int& result) {
    const int descriptor =
        openat(folder.descriptor, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    result = descriptor >= 0 ? kDone : result_of(errno);
    return descriptor;
}

// flock locks belong to the open file, which the kernel closes when the process ends. A lock
// taken on a file that its last holder removed meanwhile is taken again on the file at the
// name.
int take_lock(const Folder& folder, const char* leaf, bool make, bool& found) {
    constexpr int kOpened = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        int descriptor =
            make ? openat(folder.descriptor, leaf, kOpened | O_CREAT | O_EXCL, 0666) : -1;
        found = descriptor < 0;
        if (make && found && errno != EEXIST) return -1;
        if (found) descriptor = openat(folder.descriptor, leaf, kOpened);
        if (descriptor < 0) {
            if (errno != ENOENT) return -1;
            if (!make) return kNoLock;
            continue;  // removed since the first open: made again
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            close(descriptor);
            return held ? kLockHeld : -1;
        }
        struct stat locked, named;
        if (fstat(descriptor, &locked) == 0 && S_ISREG(locked.st_mode) &&
            fstatat(folder.descriptor, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(locked, named))
            return descriptor;
        close(descriptor);
    }
    return -1;
}

void give_up_lock(const Folder& folder, const char* leaf, int lock) {
    unlinkat(folder.descriptor, leaf, 0);
    close(lock);
}

bool rename_over(const Folder& folder, const char* from, const char* to, bool& held) {
    held = false;
    return renameat(folder.descriptor, from, folder.descriptor, to) == 0;
}

int rename_to_free_name(const Folder& folder, const char* from, const char* to) {
    if (renameat2(folder.descriptor, from, folder.descriptor, to, RENAME_NOREPLACE) == 0)
        return kDone;
    if (errno != EINVAL && errno != ENOSYS) return result_of(errno);
    // A file system without the no-replace rename (FUSE): the name looked at just before.
    struct stat status;
    if (fstatat(folder.descriptor, to, &status, AT_SYMLINK_NOFOLLOW) == 0) return kNameTaken;
    return renameat(folder.descriptor, from, folder.descriptor, to) == 0 ? kDone : kRefused;
}

int link_file(const Folder& folder, const char* from, const char* to) {
    if (linkat(folder.descriptor, from, folder.descriptor, to, 0) == 0) return kDone;
    const bool no_links = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ||
                          errno == EMLINK || errno == EXDEV;
    return no_links ? kNoHardLinks : result_of(errno);
}

void remove_name(const Folder& folder, const char* leaf) {
    unlinkat(folder.descriptor, leaf, 0);
}

void set_permissions(int descriptor, unsigned permissions) {
    if (fchmod(descriptor, permissions) != 0) {
        // FAT keeps no permission bits: the file keeps those of any new file.
    }
}

std::FILE* stream_on(int descriptor) {
    return fdopen(descriptor, "wb");
}

void close_descriptor(int descriptor) {
    close(descriptor);
}

void on_ending_signals(void (*remove_temporaries)()) {
    temporaries_remover = remove_temporaries;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    action.sa_mask = ending_signals();
    for (const int sig : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void hold_ending_signals() {
    if (hold_depth++ > 0) return;
    const sigset_t held = ending_signals();
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

void release_ending_signals() {
    if (--hold_depth > 0) return;
    const sigset_t held = ending_signals();
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

}  // namespace pg2
