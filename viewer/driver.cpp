// Shape viewer driver: arguments, file names, the three steps in order, messages and statuses.
//
// | Situation                         | Printed                                       | Status |
// |-----------------------------------|-----------------------------------------------|--------|
// | no argument                       | usage text                                    | 1      |
// | NAME.shp missing or unreadable    | "Could not open NAME.shp."                    | 2      |
// | NAME.shp damaged or cut short     | "Damaged shape file NAME.shp at byte N: ..."  | 3      |
// | size outside 1 x 1 to 2048 x 2048 | "Shape NAME.shp is W x H pixels; ..."         | 4      |
// | NAME.view.bmp cannot be created,  | "Could not write NAME.view.bmp.", old one     | 5      |
// | written or renamed into place     | kept                                          |        |
// | view bitmap written               | nothing                                       | 0      |
//
// Every message ends with a line break and goes to standard output. A run that stops before
// writing leaves an existing view bitmap untouched.
//
// Each name of the command line is viewed in turn, as if on its own: a name that fails prints
// its message and the run goes on with the next; the status is the highest of the names'.
// The shape file read is NAME.shp, or where that is not there NAME itself when it ends in
// .shp (then the view is NAME with .view.bmp in place of .shp), or NAME.SHP
// (common/name_forms.h).
#include "viewer/driver.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "common/name_forms.h"
#include "talben/output_file.h"
#include "viewer/shape_reader.h"
#include "viewer/view_bmp.h"

namespace viewer {
namespace {

constexpr pg2::Extension kShapeForms = {".shp", ".SHP"};
constexpr const char* kViewExtension = ".view.bmp";

}  // namespace

void usage() {
    std::printf("\nSHP2BMP shows a PG2 .shp file as a 24-bit bmp picture\n");
    std::printf("in the PG2 map palette; transparent cells are magenta\n");
    std::printf("(red 255, green 0, blue 255), a colour the palette lacks.\n");
    std::printf("USAGE:\n");
    std::printf("SHP2BMP shp_name\n");
    std::printf("  shp_name is the name of the shape file without .shp\n");
    std::printf("  the picture is written to shp_name.view.bmp\n\n");
}

namespace {

// The shape file of one name read, and its view bitmap written; returns the exit status.
int show_shape(const char* typed) {
    const pg2::InputName input = pg2::find_input_name(typed, kShapeForms);
    const std::string shape_name = std::string(input.base) + std::string(input.ending);
    const std::string view_name = std::string(input.base) + kViewExtension;

    std::span<const std::uint8_t> file;
    if (load_shape_file(shape_name.c_str(), file) != kShapeLoaded) {
        std::printf("Could not open %s.\n", shape_name.c_str());
        return kExitNotOpened;
    }
    const int decoded = decode_shape(file);
    if (decoded == kSizeRefused) {
        std::printf("Shape %s is %lld x %lld pixels; shp2bmp shows 1 x 1 up to %d x %d.\n",
                    shape_name.c_str(), shape_width, shape_height, kMaxShapeWidth, kMaxShapeHeight);
        return kExitSizeRefused;
    }
    if (decoded != kShapeDecoded) {
        std::printf("Damaged shape file %s at byte %ld: %s.\n", shape_name.c_str(), shape_fault_at,
                    shape_fault_text[decoded]);
        return kExitDamaged;
    }
    talben::guard_output_against_signals();
    if (write_view_bmp(view_name.c_str(), static_cast<int>(shape_width),
                       static_cast<int>(shape_height)) != kViewWritten) {
        std::printf("Could not write %s.\n", view_name.c_str());
        return kExitNotWritten;
    }
    return kExitDone;
}

}  // namespace

int run_shp2bmp(int argc, const char* const argv[]) {
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    int status = kExitDone;
    for (int i = 1; i < argc; ++i)
        status = std::max(status, show_shape(argv[i]));
    return status;
}

}  // namespace viewer
