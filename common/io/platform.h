// The operating system's calls that the output set (output_set.h) is built on, one thin
// function each: platform_posix.cpp and platform_windows.cpp, of which CMake builds the one
// of the target. Every file of a set is reached by its name within one folder (a "leaf"), so
// that no path longer than the output's own is ever formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/format/file_name.h"

namespace pg2 {

// The folder a set's files stand in: on POSIX opened as a directory, on Windows its path.
struct Folder {
    FileName path;  // the folder part of the names, its last separator included ("": here)
    int descriptor = -1;
};

// What stands at a name: the entry itself, a symbolic link not followed.
enum class Standing { kNothing, kFile, kLink, kFolder, kOther };

// A look at a name. Two looks at one file agree as long as nobody changed it: same identity,
// size, times of the last change of its bytes and of its entry (as precisely as the file
// system keeps them) and permissions.
struct FileLook {
    Standing standing = Standing::kNothing;
    std::uint64_t identity = 0;  // device and inode (POSIX); 0 where unknown (Windows)
    std::uint64_t size = 0;
    std::int64_t changed = 0;        // last change of the bytes, nanoseconds
    std::int64_t entry_changed = 0;  // POSIX: of the entry (ctime); Windows: creation
    unsigned permissions = 0;        // POSIX: the 0777 bits
    bool write_protected = false;    // no write permission for its owner, or read-only
    bool operator==(const FileLook&) const = default;
};

// The length of the folder part of `name`, its last separator included.
std::size_t folder_part_length(std::string_view name);

// Opens the folder of `folder.path` ("" for the working folder). False when it cannot be.
bool open_folder(Folder& folder);
void close_folder(Folder& folder);

// How long a name within `folder` may be: 255 bytes, and on Windows what the 259 bytes of a
// path leave after the folder's part.
std::size_t room_for_leaf(const Folder& folder);

FileLook look_at(const Folder& folder, const char* leaf);

// Windows: another program holds the file open without letting it be deleted, so that it
// cannot be replaced. Elsewhere false.
bool held_elsewhere(const Folder& folder, const char* leaf);

// Results of the calls below that can meet a name that is taken.
inline constexpr int kDone = 0;
inline constexpr int kNameTaken = 1;
inline constexpr int kRefused = 2;
inline constexpr int kNoHardLinks = 3;  // the file system has none (FAT)

// Creates the file `leaf` for writing, only where nothing stands at the name. Returns its
// descriptor, or -1 with `result` kNameTaken or kRefused.
int create_exclusively(const Folder& folder, const char* leaf, int& result);

// A lock file that a run holds while it lives and that the operating system lets go when the
// run ends, however it ends. take_lock locks the file at `leaf`, made there when `make` and
// nothing stands at the name: its descriptor (`found` telling whether the file was there
// before: then a run that ended without removing it left it), or kLockHeld while a live run
// holds it, kNoLock where nothing stands there and `make` is false, -1 when it cannot be made.
inline constexpr int kLockHeld = -2;
inline constexpr int kNoLock = -3;
int take_lock(const Folder& folder, const char* leaf, bool make, bool& found);
// Removes the lock file, then lets it go.
void give_up_lock(const Folder& folder, const char* leaf, int lock);

// Renames `from` to `to`, replacing what stands there, in one step. Windows refuses to
// replace a file that another program holds open: tried again for up to a second, and then
// `held` is set.
bool rename_over(const Folder& folder, const char* from, const char* to, bool& held);
// Renames `from` to `to` only where nothing stands at `to`: kDone, kNameTaken or kRefused.
int rename_to_free_name(const Folder& folder, const char* from, const char* to);
// Gives the file `from` (a symbolic link itself, not what it points to) the second name `to`:
// kDone, kNameTaken, kNoHardLinks or kRefused.
int link_file(const Folder& folder, const char* from, const char* to);
// Async-signal-safe on POSIX.
void remove_name(const Folder& folder, const char* leaf);

// Gives the open file the permission bits `permissions`, where the file system keeps them; a
// refusal (FAT) is no failure.
void set_permissions(int descriptor, unsigned permissions);

// A stream writing to `descriptor`, which it then owns.
std::FILE* stream_on(int descriptor);
void close_descriptor(int descriptor);

// The signals that end a run (Ctrl-C, a closed terminal, kill; on Windows the console's
// Ctrl-C, Ctrl-Break and close) call `remove_temporaries`, then end the program as that
// signal would. Signals ignored when the program started stay ignored; SIGXFSZ and SIGPIPE
// are ignored, so that a write over the file-size limit fails like a full disk and a closed
// pipe as standard output stops no run.
void on_ending_signals(void (*remove_temporaries)());

// Keeps the ending signals waiting while it lives (holds may nest), so that the handler never
// meets a file half made or half renamed.
void hold_ending_signals();
void release_ending_signals();
struct EndingSignalsHeld {
    EndingSignalsHeld() { hold_ending_signals(); }
    ~EndingSignalsHeld() { release_ending_signals(); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace pg2
