// Shape viewer driver: `shp2bmp shp_name...` reads shp_name.shp and writes
// shp_name.view.bmp, for each name in turn.
#pragma once

namespace viewer {

// Exit statuses; with several names, the highest of them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;        // no argument
inline constexpr int kExitNotOpened = 2;    // the shape file is missing or cannot be read
inline constexpr int kExitDamaged = 3;      // the shape file is damaged or cut short
inline constexpr int kExitSizeRefused = 4;  // its size lies outside 1 x 1 to 2048 x 2048
inline constexpr int kExitNotWritten = 5;   // the view bitmap cannot be written

// Prints the usage text.
void usage();

// Runs the viewer on every name of the command line in turn and returns the exit status.
int run_shp2bmp(int argc, const char* const argv[]);

}  // namespace viewer
