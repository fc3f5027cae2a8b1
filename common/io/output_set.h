// The output set: how every program writes its files, all or nothing.
//
// - A run holds a slot k (1 to 8) by the lock file <first output>.<tool>-<k>.lock, which the
//   system lets go however the run ends, and writes each output into <name>.<tool>-<k>.tmp,
//   made exclusively beside it (a name too long keeps only its start).
// - When the set starts, every name is looked at; the program judges the file there and asks
//   for edits of the map maker's to be kept.
// - The commit, every output whole, the ending signals held: (1) each name must hold the file
//   judged (identity, size, times, permissions, as precisely as the file system keeps them:
//   FAT has 2-second times), or it is judged again by the program's test and kept unless it
//   is the program's own; a folder, a write-protected file or (Windows) one held open without
//   delete sharing fails the set, nothing changed. (2) Each old file gets a second name: the
//   first free <name less .bmp>.edit<N>.bmp (N up to 9999) where kept, else
//   <name>.<tool>-<k>.old; a hard link, so that the name holds the old file until the new one
//   is renamed over it, or without hard links (FAT) the file moved there, never over another,
//   the name empty until (3) the new files are renamed over their names in order. The .old
//   names go. A failed rename puts every output back as it was.
// - A new file takes the permission bits of the one it replaces where the file system keeps
//   them. A failure removes the temporaries; so do the ending signals, which end the run (one
//   during the commit waits for its end). No fsync: every output can be made again.
// - A killed run's leftovers are found by the next run on the same outputs without listing the
//   folder, at a dead run's slot (its lock file held by no run): temporaries go; an old file
//   at .old goes back to an empty name, goes where the name holds the same file or it is the
//   program's own, and is kept as an edit otherwise. No other file is touched.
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

    const char* tool;  // a short name: 32 bytes at most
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
inline const FileLook& old_file(const OutputSet& set, int output) {
    return set.outputs[output].look;
}
inline void keep_old_file(OutputSet& set, int output) {
    set.outputs[output].keep = true;
}
// Keeps the file at the output's name unless it is nothing, a link or the program's own (by
// the output's test): the verdict the commit gives a file that changed.
void keep_unless_own(OutputSet& set, int output);
// The output's temporary as a stream, or nullptr; close_output tells whether every write, the
// flush and the close went through (else the set fails on it).
std::FILE* open_output(OutputSet& set, int output);
bool close_output(OutputSet& set, int output, std::FILE* stream, bool writes_succeeded);
bool write_output(OutputSet& set, int output, std::span<const std::uint8_t> bytes);
int commit_outputs(OutputSet& set);
// After the commit: where the output's old file was kept, or nullptr.
inline const char* kept_as(const OutputSet& set, int output) {
    const char* edit = set.outputs[output].edit.c_str();
    return *edit != '\0' ? edit : nullptr;
}
// "Could not write NAME." for the output that failed, with the reason where there is one.
void print_write_failure(const OutputSet& set);
// Once, before the first set.
void guard_outputs_against_signals();

}  // namespace pg2
