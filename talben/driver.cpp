// Shape tool driver: arguments, file names, the two steps in order and the exit statuses.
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
// |        | headers (reasons: bmp_reader)                | <reason>.`, usage text                |
// | 2      | shape file cannot be created                 | `Could not open <name>.shp.`          |
// | 2      | a write, close or rename fails               | `Could not write <name>.shp.`, old    |
// |        |                                              | one kept                              |
// | 2      | the old shape file write-protected           | `Could not write <name>.shp: it is    |
// |        |                                              | write-protected.`, old one kept       |
// | 2      | the old shape file open in another program   | `Could not write <name>.shp: it is    |
// |        | (Windows)                                    | open in another program.`, old one    |
// |        |                                              | kept                                  |
// | 0      | shape file written                           | nothing                               |
//
// These are the messages and statuses of the README's table (talben, "Messages and exit
// statuses"); tests/docs checks that the two tables agree.
//
// With status 1 no shape file is created and an existing one stays as it was.
#include "talben/driver.h"

#include <cstdio>

#include "common/file_name.h"
#include "common/output_file.h"
#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"

namespace talben {
namespace {

constexpr const char* kBmpExtension = ".bmp";
constexpr const char* kShpExtension = ".shp";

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
    reset_driver();
    if (!bmp_name_storage.set(base, kBmpExtension) || !shp_name_storage.set(base, kShpExtension)) {
        reset_driver();
        return false;
    }
    bmp_name = bmp_name_storage.c_str();
    shp_name = shp_name_storage.c_str();
    return true;
}

int run_talben(int argc, const char* const argv[]) {
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    if (!form_file_names(argv[1])) {
        // A name longer than any file name: no bitmap of that name can be opened.
        std::printf("Error opening %s.bmp\n", argv[1]);
        usage();
        return kExitUsage;
    }
    if (read_bmp(bmp_file_name) != kBmpRead) {
        usage();
        return kExitUsage;
    }
    pg2::guard_outputs_against_signals();
    if (write_shape_file() != kShapeWritten) return kExitShapeFailed;
    return kExitDone;
}

void reset_driver() {
    bmp_name_storage.clear();
    shp_name_storage.clear();
    bmp_name = "";
    shp_name = "";
}

}  // namespace talben
