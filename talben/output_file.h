// One output file, replaced whole or not at all: it is written under a temporary name
// beside it, <name>.<tool>-XXXXXX.tmp (six letters or digits), created exclusively so
// that no existing file is touched, and renamed over <name> only once it has been
// written, flushed and closed without error. On a failure, or an interrupting signal,
// the temporary is removed and an existing <name> stays as it was. A symbolic link at
// <name> is replaced by the new file; its target is never written.
//
// Nothing is flushed to the disk with fsync, since the output can always be made again
// from its input. So after a killed process (even SIGKILL) the worst left is a
// temporary; after a power cut or a system crash, a file written just before it can,
// depending on the file system, be missing or empty.
//
// talben writes its shape file with it, and shp2bmp its view bitmap.
#pragma once

#include <cstdio>

namespace talben {

// Results of replace_output.
inline constexpr int kOutputReplaced = 0;
inline constexpr int kOutputNotReplaced = 1;

// On SIGINT, SIGTERM, SIGHUP and SIGQUIT: remove the temporary, then end by that signal.
// SIGXFSZ is ignored, so that a write over the file-size limit fails like a full disk.
// A signal that was ignored when the program started stays ignored.
void guard_output_against_signals();

// Creates the temporary for output `name`, `tool` naming the program in the temporary's
// name. nullptr when a folder stands at `name` or the temporary cannot be created.
std::FILE* create_output(const char* name, const char* tool);

// Flushes and closes `file`, the temporary create_output returned, and renames it over
// the output name when that and all its writes (`writes_succeeded`) went through.
// Otherwise removes it. Returns kOutputReplaced or kOutputNotReplaced.
int replace_output(std::FILE* file, bool writes_succeeded);

}  // namespace talben
