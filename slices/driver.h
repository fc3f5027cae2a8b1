// pg2-slices driver: `pg2-slices join NN`, `split NN` or `view NN`: the command line, the
// steps of each command in order, and every message and exit status.
#pragma once

namespace slices {

// The program's name in the names of its temporaries (common/io/output_file.h).
inline constexpr char kToolName[] = "pg2-slices";

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;       // no command, an unknown one, or no map number
inline constexpr int kExitNotOpened = 2;   // an input is missing or cannot be read
inline constexpr int kExitRefused = 3;     // an input is no picture or shape that is read
inline constexpr int kExitNotWritten = 4;  // an output cannot be written

// Prints the usage text.
void usage();

// Runs the program on the command line and returns the exit status. Only argv[1] and argv[2]
// are used.
int run_pg2_slices(int argc, const char* const argv[]);

}  // namespace slices
