// Output files, replaced all or nothing. Each output is written under a temporary
// name beside it, <name>.korvex-XXXXXX.tmp (six letters or digits), created
// exclusively so that no existing file is touched. Only when every output of the
// run has been written and closed without error are they renamed over their real
// names, in the order they were written; until then every existing output stays as
// it was. A failure, or an interrupting signal, removes the temporaries.
//
// No output is flushed to the disk with fsync, since every output can be made again
// from the inputs. So after a killed process (even SIGKILL) the worst left is a
// temporary; after a power cut or a system crash, files written just before it can,
// depending on the file system, be missing or empty.
#pragma once

#include <cstdio>

namespace korvex {

inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The map file and twelve slices.
inline constexpr int kMaxOutputs = 13;

// The name of the output file that could not be written; empty otherwise.
const char* failed_output_name();

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: remove the temporaries, then end by that
// signal. SIGXFSZ is ignored, so that a write over the file-size limit fails like a
// full disk. A signal that was ignored when the program started stays ignored.
void guard_outputs_against_signals();

// Creates the temporary for output `name`; nullptr (and `name` kept as the failed
// output) when it cannot be created.
std::FILE* open_output_file(const char* name);

// Closes the temporary `open_output_file` returned last. Returns kOutputWritten
// when its writes, the flush and the close all went through; otherwise removes it
// and returns kOutputFailed.
int close_output_file(std::FILE* file, bool writes_succeeded);

// Renames every written temporary over its output name, in the order written. A
// folder at any output name fails the whole set before the first rename (and a
// symbolic link there is replaced, not followed). Returns kOutputWritten, or
// kOutputFailed with the failed name kept: then the temporaries not yet renamed
// are removed, and outputs renamed before the failure stay new.
int commit_output_files();

// Removes every temporary not yet renamed.
void discard_output_files();

// Writes output `name` under its temporary with `write_body(FILE*)`, which returns
// whether all of its writes went through. Returns kOutputWritten or kOutputFailed.
template <typename WriteBody>
int write_output_file(const char* name, WriteBody&& write_body) {
    std::FILE* file = open_output_file(name);
    if (file == nullptr) return kOutputFailed;
    const bool writes_succeeded = write_body(file);
    return close_output_file(file, writes_succeeded);
}

}  // namespace korvex
