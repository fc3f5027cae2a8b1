// Shape tool driver: arguments, file names, the two steps in order and the exit statuses.
// Each name of the command line is converted in turn, as if on its own: a name that fails
// prints its message and the run goes on with the next. The status is the highest of the
// names' statuses, and the usage text, due after a status 1, is printed once, after the
// last name. The bitmap read is NAME.bmp, or where that is not there NAME itself when it
// ends in .bmp (then the shape file is NAME with .shp in place of .bmp), or NAME.BMP
// (common/io/name_forms.h). For each name:
//
// | Status | When                                         | Prints                                |
// |--------|----------------------------------------------|---------------------------------------|
// | 1      | no argument                                  | usage text                            |
// | 1      | bitmap missing, unreadable, a folder, a read | `Error opening <name>.bmp`, usage     |
// |        | error; a name longer than any file name      | text                                  |
// | 1      | wider than 640, more than 480 rows, or no    | `Unsupported bitmap size <w> x <h>    |
// |        | rows or columns (h negative when stored top  | in <name>.bmp: at most 640 x 480.`,   |
// |        | row first)                                   | usage text                            |
// | 1      | no "BM" at the start (an empty file too)     | `<name>.bmp is not a BMP picture.`,   |
// |        |                                              | usage text                            |
// | 1      | no "BM", and the start is that of a PNG,     | `<name>.bmp is not a BMP picture      |
// |        | GIF or JPEG picture                          | (it looks like a <kind> picture).`,   |
// |        |                                              | usage text                            |
// | 1      | a BMP that is not read, or cut in its        | `Unsupported bitmap <name>.bmp:       |
// |        | headers (reasons: common/io/bmp_decoder.cpp)    | <reason>.`, usage text                |
// | 2      | shape file cannot be created                 | `Could not open <name>.shp.`          |
// | 2      | a write, close or rename fails               | `Could not write <name>.shp.`, old    |
// |        |                                              | one kept                              |
// | 2      | the old shape file is write-protected        | `Could not write <name>.shp: it is    |
// |        |                                              | write-protected.`, old one kept       |
// | 2      | on Windows, another program holds the old    | `Could not write <name>.shp: it is    |
// |        | shape file open                              | open in another program.`             |
// | 0      | shape file written                           | nothing                               |
//
// These are the messages and statuses of the README's table (talben, "Messages and exit
// statuses"); tests/docs checks that the two tables agree.
//
// With status 1 no shape file is created and an existing one stays as it was.
#include "talben/driver.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/format/file_name.h"
#include "common/io/output_file.h"
#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"

namespace talben {
namespace {

constexpr std::string_view kBmpExtension = ".bmp";
constexpr pg2::Extension kBmpForms = {kBmpExtension, ".BMP"};
constexpr std::string_view kShpExtension = ".shp";

pg2::FileName bmp_name_storage;
pg2::FileName shp_name_storage;
const char* bmp_name = "";
const char* shp_name = "";

}  // namespace

const char* const& bmp_file_name = bmp_name;
const char* const& shp_file_name = shp_name;

void usage() {
    std::printf("\nTALBEN will convert a bmp image using the PG2 map palette\n");
    std::printf("to a PG2 .shp file \n");
    std::printf("The command line parameters are:\n");
    std::printf("TALBEN\n");
    std::printf("  bmp_name (name of bitmap without bmp extension)\n\n");
}

bool form_file_names(const char* base) {
    return form_file_names(pg2::InputName{base, kBmpExtension});
}

bool form_file_names(const pg2::InputName& input) {
    reset_driver();
    if (!bmp_name_storage.set(input.base, input.ending) ||
        !shp_name_storage.set(input.base, kShpExtension)) {
        reset_driver();
        return false;
    }
    bmp_name = bmp_name_storage.c_str();
    shp_name = shp_name_storage.c_str();
    return true;
}

namespace {

// What one name of the command line came to.
struct NameResult {
    int status;
    bool usage_due;  // the failure is one that the usage text follows
};

// The bitmap of one name read, and its shape file written.
NameResult convert_name(const char* typed) {
    if (!form_file_names(pg2::find_input_name(typed, kBmpForms))) {
        // A name longer than any file name: no bitmap of that name can be opened.
        std::printf("Error opening %s.bmp\n", typed);
        return {kExitUsage, true};
    }
    if (read_bmp(bmp_file_name) != kBmpRead) return {kExitUsage, true};
    if (write_shape_file() != kShapeWritten) return {kExitShapeFailed, false};
    return {kExitDone, false};
}

}  // namespace

int run_talben(int argc, const char* const argv[]) {
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    // Once for the whole run: every name's shape file is an output set of its own.
    pg2::guard_outputs_against_signals();
    int status = kExitDone;
    bool usage_due = false;
    for (int i = 1; i < argc; ++i) {
        // Each name starts from the reader's start values, as a run of its own.
        if (i > 1) reset_bmp_reader();
        const NameResult result = convert_name(argv[i]);
        status = std::max(status, result.status);
        usage_due = usage_due || result.usage_due;
    }
    if (usage_due) usage();
    return status;
}

void reset_driver() {
    bmp_name_storage.clear();
    shp_name_storage.clear();
    bmp_name = "";
    shp_name = "";
}

}  // namespace talben
