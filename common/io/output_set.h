// The output set: how every program writes its files, all or nothing (korvex: the map file,
// twelve slices and its record; talben a shape, shp2bmp a view, pg2-slices its pictures).
//
// - A run holds a slot k (1 to 8) by the lock file <first output>.<tool>-<k>.lock, which the
//   system lets go however the run ends. Each output is written into <name>.<tool>-<k>.tmp
//   beside it, made exclusively; a name too long for the file system keeps only its start.
// - When the set starts, each name is looked at; the program judges the file there (its own
//   unchanged output, or an edit of the map maker's) and asks for edits to be kept.
// - The commit, once every output is whole, with the ending signals held:
//   1. The check, which changes nothing: each name must hold the file judged, by its identity,
//      size, times and permissions as precisely as the file system keeps them (FAT's times
//      have 2 seconds). Where it differs (a save while the tool ran), it is judged again by
//      the program's test and kept unless it is the program's own. A folder there, a file
//      write-protected (its owner may not write it; the read-only attribute) or, on Windows,
//      one held open without delete sharing fails the set before anything changes.
//   2. Each old file gets a second name: the first free <name less .bmp>.edit<N>.bmp (N up to
//      9999) where it is kept, else <name>.<tool>-<k>.old. With hard links it is a link, and
//      the name holds the old file until the new one is renamed over it; without (FAT), the
//      file moves there, never over another, and the name stays empty until step 3.
//   3. The new files are renamed over their names in the order added; the .old names go.
//   A rename that fails puts every output back: new files give way to their old files again,
//   or go where there were none. A failure anywhere removes the temporaries at once.
// - A new file takes the permission bits of the file it replaces, where the file system keeps
//   them (FAT does not).
// - The ending signals remove the temporaries and end the run; one during the commit waits.
// - A killed run leaves its temporaries, lock and second names. The next run on the same
//   outputs finds them without listing the folder (a lock that no run holds is a dead run's):
//   its temporaries go; an old file at .old goes back to its name where that is empty, goes
//   where the name holds the same file or the program judges it its own, and is kept as an
//   edit otherwise. No other file is touched: no other file is provably a tool's own.
// - No fsync: every output can be made again from its inputs.
#pragma once

#include <csignal>
#include <cstdio>
#include <span>

#include "common/io/platform.h"

namespace pg2 {

inline constexpr int kMostOutputs = 14;
inline constexpr int kSlots = 8;
inline constexpr int kMostEditNumber = 9999;
inline constexpr std::size_t kLeafBytes = 256;
inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The program's verdict on the file at an output's name: its own, replaced without a word?
using OwnFile = bool (*)(const char* name);

enum class WriteRefusal { kNone, kWriteProtected, kOpenElsewhere, kEditNamesTaken };

struct OutputSet {
    struct Output {
        FileName name;  // as the program gave it
        const char* leaf = nullptr;
        OwnFile own = nullptr;  // nullptr: whatever stands at the name is replaced
        FileLook look;
        bool keep = false;
        char temporary[kLeafBytes] = "";
        volatile std::sig_atomic_t temporary_made = 0;
        char aside[kLeafBytes] = "";  // the old file's second name in the commit
        // kKept: an edit name held the old file already (a killed run's).
        enum class Aside { kNone, kLinked, kMoved, kKept } aside_made = Aside::kNone;
        bool renamed = false;
        FileName edit;  // where the old file was kept, after the commit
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
    int failed = -1;
    WriteRefusal refusal = WriteRefusal::kNone;
};

// Adds output `name`, in the folder of the others; its number, or -1.
int add_output(OutputSet& set, const char* name, OwnFile own = nullptr);
// Takes a slot, clears what dead runs left and looks at every name.
int start_outputs(OutputSet& set);
const FileLook& old_file(const OutputSet& set, int output);
void keep_old_file(OutputSet& set, int output);
// The output's temporary as a stream, or nullptr; close_output tells whether every write, the
// flush and the close went through (else the set fails on it).
std::FILE* open_output(OutputSet& set, int output);
bool close_output(OutputSet& set, int output, std::FILE* stream, bool writes_succeeded);
bool write_output(OutputSet& set, int output, std::span<const std::uint8_t> bytes);
int commit_outputs(OutputSet& set);
// After the commit: where the output's old file was kept, or nullptr.
const char* kept_as(const OutputSet& set, int output);
// "Could not write NAME." for the output that failed, with the reason where there is one.
void print_write_failure(const OutputSet& set);
// Once, before the first set.
void guard_outputs_against_signals();

}  // namespace pg2
