// Shape tool driver: `talben bmp_name...` reads bmp_name.bmp and writes bmp_name.shp, for
// each name in turn.
#pragma once

#include "common/io/name_forms.h"

namespace talben {

// Set by form_file_names for each name: the whole argument followed by ".bmp" and ".shp";
// empty at program start.
extern const char* const& bmp_file_name;
extern const char* const& shp_file_name;

// Exit statuses; with several names, the highest of them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;        // no argument, or the bitmap was not read
inline constexpr int kExitShapeFailed = 2;  // the shape file could not be created or written

// Prints the usage text.
void usage();

// Sets bmp_file_name and shp_file_name: `bmp_name` as typed followed by ".bmp" and ".shp".
// False, with both names empty, when they are longer than any file name
// (common/format/file_name.h).
bool form_file_names(const char* bmp_name);
// The same for an input name that find_input_name chose: its base and ending, then its
// base followed by ".shp".
bool form_file_names(const pg2::InputName& input);

// Runs the tool on every name of the command line in turn and returns the exit status.
int run_talben(int argc, const char* const argv[]);

// Empties both file names again.
void reset_driver();

}  // namespace talben
