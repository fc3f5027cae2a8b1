// Output files, replaced all or nothing: the one policy of every output of the programs,
// korvex's set of thirteen (the map file and twelve slices), talben's shape file and
// shp2bmp's view bitmap, each a set of one.
//
// - Writing. Each output is written into a file of its own in the output's folder, which is
//   opened as a directory: every file of the set is reached by its name within that folder,
//   so that no path longer than the output's own is ever formed. On Linux the file has no
//   name while it is written (O_TMPFILE), so that nothing at all is left when the process is
//   killed; it gets its temporary name only at the commit (linkat of /proc/self/fd/N).
//   Where the file system or the platform has no unnamed files, the file is created under
//   its temporary name at once, exclusively, so that no existing file is touched.
// - The temporary name is <name>.<tool>-XXXXXX.tmp (six letters or digits) in the output's
//   folder; one name within a folder holds at most 255 bytes on the usual file systems (and
//   a Windows path at most 259): the temporary of an output whose name is near that limit
//   keeps only the start of it. Each run removes, in the folders of its set, the temporaries
//   of its tool's pattern last changed more than an hour ago (no run lasts a second, so
//   they are left by a killed run), provided the file has no other name.
// - An output is whole when its writes, the flush and the close all went through;
//   otherwise its file is removed at once.
// - The commit, only when every output of the set is whole, in two steps:
//   1. The check, which changes nothing: at every output's name there must be nothing, a
//      symbolic link, or a file that the run may replace: not a folder, not write-protected
//      (no write permission for its owner on POSIX, the read-only attribute on Windows) and,
//      on Windows, not held open by another program without delete sharing (found by
//      opening it for deletion). Every keep name (below) must be free. Otherwise the set
//      fails with that output's name, and every file stays as it was.
//   2. With the ending signals held: each new file gets its temporary name and the
//      permission bits of the file it replaces (a new output keeps those of any new file,
//      0666 less the umask; one that replaces a symbolic link too); each old output gets a
//      second name beside its own, a hard link (where the file system has none, a copy);
//      then the new files are renamed over their names in the order they were written.
//      Once all are in place, the second names go, but for keep names.
//   A rename that still fails puts every output back: each one renamed before it goes back
//   to its old file (or, where there was none, is removed), so that a failed run leaves every
//   name as before. A symbolic link at a name is replaced by the new file, and comes back
//   on a failure; its target is never written.
// - A keep name (keep_old_output_as) is such a second name that stays: the old output is
//   linked at the keep name, not beside its own, and stays there once the set is complete.
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM and
//   SIGPROF remove the temporaries, then end the program by the same signal; one that comes
//   during the commit waits for its end, so that the set is then all new (or all old, when a
//   rename failed). A signal that was ignored when the program started stays ignored.
//   SIGXFSZ is ignored, so that a write over the file-size limit fails like a full disk;
//   SIGPIPE too, so that a run whose standard output is a closed pipe still completes.
// - Windows: Ctrl-C, Ctrl-Break and closing the console window call a handler on a thread of
//   its own. It waits until the main thread is not creating, renaming or removing a file of
//   the set (for the whole commit), removes the temporaries and ends the process with
//   STATUS_CONTROL_C_EXIT (0xC000013A), as Windows ends interrupted console programs; no
//   handler ever removes a file that the main thread may still rename. Windows refuses to
//   move a file over one that another program holds open (a second run, a virus scanner, a
//   picture viewer); a rename is tried again for up to a second.
// - Nothing is flushed to the disk with fsync, since every output can be made again from
//   its inputs. After SIGKILL (or a crash of the program) during the commit, some outputs can
//   be new and the others old, with temporaries and second names left beside them; at any
//   other moment a kill leaves every output as it was. After a power cut or a system crash,
//   files written just before it can, depending on the file system, be missing or empty.
#pragma once

#include <cstdio>
#include <string_view>

namespace pg2 {

inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The largest set: korvex's map file and twelve slices.
inline constexpr int kMaxOutputs = 13;

// Why an output failed the check, as the programs print it after "Could not write NAME: ".
inline constexpr const char* kWriteProtected = "it is write-protected";
inline constexpr const char* kOpenInAnotherProgram = "it is open in another program";
inline constexpr const char* kOutputFailureReasons[] = {kWriteProtected, kOpenInAnotherProgram};

// The name of the output that could not be written; empty otherwise.
const char* failed_output_name();

// Prints the failure of an output as the programs report it, `shown_name` naming it as the
// user knows it: "Could not write NAME: REASON." with one of kOutputFailureReasons, or
// "Could not write NAME." where the name is all there is to say (a full disk, a folder at
// the name, a rename refused).
void print_write_failure(std::string_view shown_name);

// Installs the signal handling above; once, before the first output is opened.
void guard_outputs_against_signals();

// Whether a folder stands at `name` (a symbolic link to a folder is no folder: it is
// replaced like any link).
bool folder_at(const char* name);

// Creates the file of output `name` of the set, `tool` naming the program in its temporary
// name; nullptr (and `name` kept as the failed output) when it cannot be created.
std::FILE* open_output_file(const char* name, const char* tool);

// For output `name` of the set (opened with open_output_file): the file that stands at
// `name` at the commit stays under the keep name `keep_name`, as above. Anything at keep_name
// at the commit, even a dangling link, fails it.
void keep_old_output_as(const char* name, const char* keep_name);

// Closes the file `open_output_file` returned last, `writes_succeeded` telling whether all
// of its writes went through: kOutputWritten when it is whole (above), otherwise
// kOutputFailed, the file removed.
int close_output_file(std::FILE* file, bool writes_succeeded);

// Puts every written output in place, as above. Returns kOutputWritten, or kOutputFailed
// with the failed name (and reason) kept. Either way the set is empty afterwards.
int commit_output_files();

// Removes every output file not yet in place and empties the set.
void discard_output_files();

// Writes output `name` with `write_body(FILE*)`, which returns whether all of its writes
// went through. Returns kOutputWritten or kOutputFailed.
template <typename WriteBody>
int write_output_file(const char* name, const char* tool, WriteBody&& write_body) {
    std::FILE* file = open_output_file(name, tool);
    if (file == nullptr) return kOutputFailed;
    const bool writes_succeeded = write_body(file);
    return close_output_file(file, writes_succeeded);
}

}  // namespace pg2
