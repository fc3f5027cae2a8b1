// The output set: the one way every program writes its files, all or nothing. korvex's set is
// its map file, twelve slices and record; talben's a shape file, shp2bmp's a view, pg2-slices'
// the whole map, its view or the twelve slices. The policy:
//
// - Writing. Each output is written into a temporary of its own beside it,
//   <name>.<tool>-<k>.tmp, made exclusively so that no existing file is touched; k is the
//   run's slot, 1 to 8, the first that no live run of the tool holds: a run holds its slot by
//   the lock file <first output>.<tool>-<k>.lock, which the operating system lets go however
//   the run ends. A name too long for the file system keeps only its start in them.
// - Old files at the names. When the set starts, it looks at every output's name; the program
//   judges what stands there (common/format/marked_bmp.h: its own unchanged picture, or an
//   edit of the map maker's) and asks for an edit to be kept. A file the program leaves alone
//   is replaced; so is a symbolic link (its target is never written); a folder fails the set.
// - The commit, once every output is whole, with the ending signals held:
//   1. The check, which changes nothing: what stands at each name must be what the program
//      judged, the same file by its identity, size, times and permissions (as precisely as
//      the file system keeps them: FAT has 2-second times, so a save of the same size within
//      two seconds of the look is not told apart). Where it differs (a save while the tool
//      ran) it is judged again, by the program's test, and kept when it is not the program's
//      own. A folder, a write-protected file (no write permission for its owner; on Windows
//      the read-only attribute) or, on Windows, a file another program holds open without
//      delete sharing fails the set, with that output's name, and nothing has changed.
//   2. Each old file gets a second name: the first free <name less .bmp>.edit<N>.bmp (N = 1
//      to 9999) where it is kept, else <name>.<tool>-<k>.old. Where the file system has hard
//      links it is a link, so that the name holds the old file until the new one is renamed
//      over it; where it has none (FAT) the old file is renamed there, never over a file, and
//      the name is empty until the new file takes it.
//   3. The new files are renamed over their names, in the order they were added; then the
//      .old names go, and the edits stay.
//   A rename that fails puts every output back as it was: the new files renamed before it
//   give way to their old files again (or go, where there were none).
// - Permissions: a new file takes the permission bits of the file it replaces, where the file
//   system keeps them (FAT does not: there it keeps those of any new file).
// - A failure removes the set's temporaries at once, and the outputs stay as they were.
// - Ctrl-C, a closed terminal or kill (on Windows the console's Ctrl-C, Ctrl-Break and close)
//   removes the temporaries and ends the run as that signal would; one that comes during the
//   commit waits for its end.
// - A killed run (kill -9, a crash, a power cut) leaves its temporaries, and during the commit
//   its second names. The next run of the tool on the same outputs finds them without
//   listing the folder: a slot whose lock file is there but held by no run is a dead run's.
//   Its temporaries are removed; an old file it left at a .old name goes back to its name
//   where that name is empty, is removed where the name holds the same file, and where the
//   name holds a new file, is removed if the program judges it its own and otherwise kept as
//   an edit. Nothing else of the folder is touched: no other file is provably a tool's own.
// - Nothing is forced onto the disk (no fsync): every output can be made again from its
//   inputs.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/format/file_name.h"
#include "common/io/platform.h"

namespace pg2 {

inline constexpr int kMostOutputs = 14;
inline constexpr int kSlots = 8;
inline constexpr int kMostEditNumber = 9999;
inline constexpr std::size_t kLeafBytes = 256;  // a name within a folder and its end

inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The program's verdict on the file at an output's name: true when it is the program's own
// (its unchanged output of an earlier run), which is replaced without a word.
using OwnFile = bool (*)(const char* name);

// Why an output could not be written, for "Could not write NAME: ...".
enum class WriteRefusal { kNone, kWriteProtected, kOpenElsewhere, kEditNamesTaken };

struct OutputSet {
    struct Output {
        FileName name;  // as the program gave it
        const char* leaf = nullptr;
        OwnFile own = nullptr;  // nullptr: whatever stands at the name is replaced
        FileLook look;          // what stood at the name when the set started
        bool keep = false;      // the old file is to be kept as an edit
        char temporary[kLeafBytes] = "";
        volatile std::sig_atomic_t temporary_made = 0;
        char aside[kLeafBytes] = "";  // the old file's second name during the commit
        // kKept: it stood at an edit name already (kept by a run that was killed).
        enum class Aside { kNone, kLinked, kMoved, kKept } aside_made = Aside::kNone;
        bool renamed = false;
        FileName edit;  // where the old file was kept, folder part included; "" for none
    };

    explicit OutputSet(const char* tool_name) : tool(tool_name) {}
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    const char* tool;
    Folder folder;
    int slot = 0;
    int lock = -1;
    char lock_name[kLeafBytes] = "";
    bool started = false;
    int count = 0;
    Output outputs[kMostOutputs];
    int failed = -1;  // the output that failed the set
    WriteRefusal refusal = WriteRefusal::kNone;
};

// Adds output `name` (in the folder of the set's other outputs) with the program's `own` test;
// returns its number, or -1 when the set is full or the folder differs.
int add_output(OutputSet& set, const char* name, OwnFile own = nullptr);

// Opens the outputs' folder, takes a slot, clears what dead runs left there and looks at
// every output's name. kOutputWritten, or kOutputFailed with the first output failed.
int start_outputs(OutputSet& set);

// What stood at output `output`'s name when the set started.
const FileLook& old_file(const OutputSet& set, int output);

// Asks for the file at the name to be kept as an edit at the commit.
void keep_old_file(OutputSet& set, int output);

// The output's temporary as a stream; nullptr (the set failed on it) when it cannot be made.
std::FILE* open_output(OutputSet& set, int output);
// Closes it: true when its writes (`writes_succeeded`), the flush and the close went through;
// otherwise the temporary is removed and the set has failed on the output.
bool close_output(OutputSet& set, int output, std::FILE* stream, bool writes_succeeded);
// Both, for an output made in memory.
bool write_output(OutputSet& set, int output, std::span<const std::uint8_t> bytes);

// Puts every output in place, as above. kOutputWritten, or kOutputFailed with every name as
// before.
int commit_outputs(OutputSet& set);

// After the commit: the name the old file of the output was kept under, or nullptr.
const char* kept_as(const OutputSet& set, int output);

// "Could not write NAME." for the output that failed the set, with the reason where there is
// more to say than the name ("Could not write NAME: it is write-protected.").
void print_write_failure(const OutputSet& set);

// Once, before the first set: the ending signals remove the live set's temporaries.
void guard_outputs_against_signals();

}  // namespace pg2
