// Shape tool driver: `talben bmp_name` reads bmp_name.bmp and writes bmp_name.shp.
#pragma once

namespace talben {

// Set once by form_file_names: the whole argument followed by ".bmp" and ".shp"; empty at
// program start.
extern const char* const& bmp_file_name;
extern const char* const& shp_file_name;

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;        // no argument, or the bitmap was not read
inline constexpr int kExitShapeFailed = 2;  // the shape file could not be created or written

// Prints the usage text.
void usage();

// Sets bmp_file_name and shp_file_name: `bmp_name` as typed followed by ".bmp" and ".shp".
// False, with both names empty, when they are longer than any file name
// (common/file_name.h).
bool form_file_names(const char* bmp_name);

// Runs the tool on the command line and returns the exit status. Only argv[1] is used.
int run_talben(int argc, const char* const argv[]);

// Empties both file names again.
void reset_driver();

}  // namespace talben
