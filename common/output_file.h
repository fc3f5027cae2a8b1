// Output files, replaced all or nothing: the one policy of every output of the programs,
// korvex's set of thirteen (the map file and twelve slices), talben's shape file and
// shp2bmp's view bitmap, each a set of one.
//
// - Each output is written under a temporary name beside it, <name>.<tool>-XXXXXX.tmp (six
//   letters or digits), created exclusively so that no existing file is touched. One name
//   within a folder holds at most 255 bytes on the usual file systems: the temporary of an
//   output whose own name is near that limit keeps only the start of it, in its folder.
// - An output is whole when its writes, the flush and the close all went through;
//   otherwise its temporary is removed at once.
// - Only when every output of the set is whole are they renamed over their names, in the
//   order they were written; until then every existing output stays as it was. Before the
//   first rename every name is checked: a folder at any of them fails the whole set. A
//   symbolic link at a name is replaced by the new file; its target is never written.
// - A failure removes the temporaries not yet renamed; after a rename that fails, the
//   outputs renamed before it stay new.
// - SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporaries, then end the program by the
//   same signal; one that comes during the renames waits for the last of them, so that the
//   set is then all new. A signal that was ignored when the program started stays ignored.
//   SIGXFSZ is ignored, so that a write over the file-size limit fails like a full disk.
// - On Windows, which refuses to move a file over one that another program holds open (a
//   second run, a virus scanner, a picture viewer), a rename is tried again for up to a
//   second.
// - Nothing is flushed to the disk with fsync, since every output can be made again from
//   its inputs. So after a killed process (even SIGKILL) the worst left is a temporary;
//   after a power cut or a system crash, files written just before it can, depending on
//   the file system, be missing or empty.
#pragma once

#include <cstdio>

namespace pg2 {

inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The largest set: korvex's map file and twelve slices.
inline constexpr int kMaxOutputs = 13;

// The stream buffer of an output: what goes to the file in one write call, or whole blocks
// of it in one call when a single fwrite hands over more.
inline constexpr int kOutputBufferSize = 64 * 1024;

// The name of the output that could not be written; empty otherwise.
const char* failed_output_name();

// Installs the signal handling above; once, before the first output is opened.
void guard_outputs_against_signals();

// Whether a folder stands at `name` (a symbolic link to a folder is no folder: it is
// replaced like any link).
bool folder_at(const char* name);

// Creates the temporary of output `name` of the set, `tool` naming the program in the
// temporary's name; nullptr (and `name` kept as the failed output) when it cannot be
// created.
std::FILE* open_output_file(const char* name, const char* tool);

// Closes the temporary `open_output_file` returned last. Returns kOutputWritten when its
// writes (`writes_succeeded`), the flush and the close all went through; otherwise
// removes it and returns kOutputFailed.
int close_output_file(std::FILE* file, bool writes_succeeded);

// Renames every written temporary over its output name, as above. Returns kOutputWritten,
// or kOutputFailed with the failed name kept. Either way the set is empty afterwards.
int commit_output_files();

// Removes every temporary not yet renamed and empties the set.
void discard_output_files();

// Writes output `name` under its temporary with `write_body(FILE*)`, which returns whether
// all of its writes went through. Returns kOutputWritten or kOutputFailed.
template <typename WriteBody>
int write_output_file(const char* name, const char* tool, WriteBody&& write_body) {
    std::FILE* file = open_output_file(name, tool);
    if (file == nullptr) return kOutputFailed;
    const bool writes_succeeded = write_body(file);
    return close_output_file(file, writes_succeeded);
}

}  // namespace pg2
