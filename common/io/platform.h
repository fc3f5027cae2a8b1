// The operating system's calls of the programs, in platform_posix.cpp and
// platform_windows.cpp (CMake builds the target's): those of the output set, where files are
// reached by their names within one folder ("leaves"), so that no path longer than an
// output's own is ever formed; the console; the memory of the hex canvas.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/format/file_name.h"

namespace pg2 {

struct Folder {
    FileName path;        // the folder part of the names, its last separator included
    int descriptor = -1;  // POSIX: the folder, opened
};

enum class Standing { kNothing, kFile, kLink, kFolder, kOther };

// A look at a name, a link not followed. Two looks at a file agree until it changes.
struct FileLook {
    Standing standing = Standing::kNothing;
    std::uint64_t identity = 0;  // device and inode; 0 where unknown (Windows)
    std::uint64_t size = 0;
    std::int64_t changed = 0;        // the bytes' last change, in nanoseconds
    std::int64_t entry_changed = 0;  // the entry's (POSIX ctime); Windows: its creation
    unsigned permissions = 0;        // POSIX: the 0777 bits
    bool write_protected = false;    // its owner may not write it, or it is read-only
    bool held_elsewhere = false;     // Windows: held open by a program, without delete sharing
    bool operator==(const FileLook&) const = default;
};

// Results of the calls that can meet a taken name, and of take_lock.
enum Result { kDone, kNameTaken, kRefused, kHeld, kNoHardLinks, kNoLock };
enum class Naming { kReplacing, kToFreeName, kAsLink };
inline constexpr unsigned kNewFile = ~0u;  // the permission bits of any new file

std::size_t folder_part_length(std::string_view name);
bool open_folder(Folder& folder);
void close_folder(Folder& folder);
FileLook look_at(const Folder& folder, const char* leaf);
// A new file where nothing stands, with `permissions` where the file system keeps them.
std::FILE* create_exclusively(const Folder& folder, const char* leaf, unsigned permissions);
// Gives the file `from` (a link itself) the name `to`: renamed over what stands there (on
// Windows tried for a second while another program holds it: kHeld), renamed where nothing
// stands, or linked.
int name_file(const Folder& folder, const char* from, const char* to, Naming naming);
void remove_name(const Folder& folder, const char* leaf);  // async-signal-safe on POSIX
// A lock that the system lets go however the run ends, on the file `leaf`, made there if
// `make`: its descriptor, or -kHeld while a live run holds it, -kNoLock, or -kRefused.
int take_lock(const Folder& folder, const char* leaf, bool make);
void let_go_lock(const Folder& folder, const char* leaf, int lock, bool remove);  // signal-safe

// Ctrl-C, a closed terminal, kill (on Windows the console's Ctrl-C, Ctrl-Break and close) call
// `remove_temporaries` and end the run as the signal would; signals ignored at the start stay
// ignored. SIGXFSZ and SIGPIPE are ignored: a write past the file-size limit fails like a full
// disk, and a closed pipe as standard output stops no run.
void on_ending_signals(void (*remove_temporaries)());
// Those signals wait while one of these lives; holds nest.
struct EndingSignalsHeld {
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// What the tool can learn of its console.
struct Console {
    unsigned long processes;  // processes attached to it (GetConsoleProcessList); 0: none
    bool input_is_console;    // standard input reads from it, not from a file or a pipe
};
// The tool's own console on Windows; elsewhere none.
Console this_console();

// Large memory that a step fills almost all over (the hex canvas) is best laid on pages of this
// size and alignment, which ask_for_huge_pages asks the system for (a hint: on Linux, 2 MiB
// pages; elsewhere nothing).
inline constexpr std::size_t kHugePage = PG2_HUGE_PAGE;
void ask_for_huge_pages(void* start, std::size_t size);

}  // namespace pg2
