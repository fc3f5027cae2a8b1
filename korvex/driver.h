// KORVEX driver: the command line, the run order of the steps, and every
// message and exit status of the map conversion tool.
#pragma once

#include <cstdint>

namespace korvex {

// The PG2 map number from the command line, 32 to 99 once the run has passed
// the range test (common/format/slice_layout.h). Written only by the driver; the two writers read it.
extern const std::int32_t& map_number;

// The program's name in the names of its temporaries (common/io/output_file.h).
inline constexpr char kToolName[] = "korvex";

// Exit statuses.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusMapFileUnreadable = 1;
inline constexpr int kStatusTileIndexProblem = 2;
inline constexpr int kStatusTileLibraryUnreadable = 3;
inline constexpr int kStatusOutputFailed = 4;
inline constexpr int kStatusMissingArguments = 5;
inline constexpr int kStatusBadMapNumber = 6;
inline constexpr int kStatusMapTooLarge = 7;

// Prints the usage text.
void usage();

// Reads `argument` by the decimal number rule into map_number; returns whether
// it lies within 32 to 99.
bool take_map_number(const char* argument);

// The whole run: `argv[1]` is the text map, `argv[2]` the map number.
// Returns the exit status.
int run_korvex(int argc, const char* const* argv);

}  // namespace korvex
