// Shape viewer driver: arguments, file names, the three steps in order, messages and statuses.
//
// | Status | When                                       | Prints                                  |
// |--------|--------------------------------------------|-----------------------------------------|
// | 1      | no argument                                | usage text                              |
// | 2      | shp_name.shp missing or unreadable         | `Could not open <shp_name>.shp.`        |
// | 3      | shp_name.shp damaged or cut short          | `Damaged shape file <shp_name>.shp      |
// |        |                                            | at byte <n>: <what>.`                   |
// | 4      | size outside 1 x 1 to 2048 x 2048          | `Shape <shp_name>.shp is <w> x <h>      |
// |        |                                            | pixels; shp2bmp shows 1 x 1 up to       |
// |        |                                            | 2048 x 2048.`                           |
// | 5      | shp_name.view.bmp cannot be created,       | `Could not write                        |
// |        | written or renamed into place              | <shp_name>.view.bmp.`, old one kept     |
// | 5      | the old view is write-protected            | `Could not write                        |
// |        |                                            | <shp_name>.view.bmp: it is              |
// |        |                                            | write-protected.`, old one kept         |
// | 5      | on Windows, another program holds the old  | `Could not write                        |
// |        | view open                                  | <shp_name>.view.bmp: it is open in      |
// |        |                                            | another program.`                       |
// | 0      | view bitmap written                        | nothing                                 |
//
// These are the messages and statuses of the README's table (shp2bmp, "Messages and exit
// statuses"); tests/docs checks that the two tables agree.
//
// Every message ends with a line break and goes to standard output. A run that stops before
// writing leaves an existing view bitmap untouched.
//
// Each name of the command line is viewed in turn, as if on its own: a name that fails prints
// its message and the run goes on with the next; the status is the highest of the names'.
// The shape file read and the view's name follow the name forms of common/io/name_forms.h,
// with .shp in place of .bmp.
#include "viewer/driver.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/format/file_name.h"
#include "common/io/name_forms.h"
#include "common/io/output_file.h"
#include "common/io/shape_reader.h"
#include "viewer/view_bmp.h"

namespace viewer {
namespace {

using pg2::decode_shape;
using pg2::kMaxShapeHeight;
using pg2::kMaxShapeWidth;
using pg2::kShapeDecoded;
using pg2::kShapeLoaded;
using pg2::kSizeRefused;
using pg2::load_shape_file;
using pg2::shape_height;
using pg2::shape_width;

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
    // A name too long to be held is longer than any file name: that file cannot be opened, or
    // written, and the message names it as typed.
    pg2::FileName shape_name;
    pg2::FileName view_name;
    std::span<const std::uint8_t> file;
    if (!shape_name.set(input.base, input.ending) ||
        load_shape_file(shape_name.c_str(), file) != kShapeLoaded) {
        std::printf("Could not open %.*s%.*s.\n", static_cast<int>(input.base.size()),
                    input.base.data(), static_cast<int>(input.ending.size()), input.ending.data());
        return kExitNotOpened;
    }
    const int decoded = decode_shape(file);
    if (decoded == kSizeRefused) {
        std::printf("Shape %s is %lld x %lld pixels; shp2bmp shows 1 x 1 up to %d x %d.\n",
                    shape_name.c_str(), shape_width, shape_height, kMaxShapeWidth, kMaxShapeHeight);
        return kExitSizeRefused;
    }
    if (decoded != kShapeDecoded) {
        pg2::print_shape_damage(shape_name.c_str(), decoded);
        return kExitDamaged;
    }
    if (!view_name.set(input.base, kViewExtension) ||
        write_view_bmp(view_name.c_str(), static_cast<int>(shape_width),
                       static_cast<int>(shape_height)) != kViewWritten) {
        if (*view_name.c_str() != '\0') {
            pg2::print_write_failure(view_name.c_str());
        } else {
            // A name too long to hold, named as typed.
            std::printf("Could not write %.*s%s.\n", static_cast<int>(input.base.size()),
                        input.base.data(), kViewExtension);
        }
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
    // Once for the whole run: every name's view is an output set of its own.
    pg2::guard_outputs_against_signals();
    int status = kExitDone;
    for (int i = 1; i < argc; ++i)
        status = std::max(status, show_shape(argv[i]));
    return status;
}

}  // namespace viewer
