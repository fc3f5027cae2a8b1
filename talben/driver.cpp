// Shape tool driver: arguments, file names, the two steps in order and the exit statuses.
//
// | Situation                           | Printed                                   | Status |
// |-------------------------------------|-------------------------------------------|--------|
// | no argument                         | usage text                                | 1      |
// | bitmap missing, unreadable, a       | "Error opening NAME.bmp", usage text      | 1      |
// | folder, a read error; a name longer |                                           |        |
// | than any file name                  |                                           |        |
// | wider than 640, more than 480 rows, | "Unsupported bitmap size W x H in         | 1      |
// | or no rows or columns (H negative   | NAME.bmp: at most 640 x 480.", usage text |        |
// | when stored top row first)          |                                           |        |
// | no "BM" at the start (an empty file | "NAME.bmp is not a BMP picture.",         | 1      |
// | too)                                | usage text                                |        |
// | no "BM", and the start is that of a | "NAME.bmp is not a BMP picture (it looks  | 1      |
// | PNG, GIF or JPEG picture            | like a PNG picture).", usage text         |        |
// | a BMP that is not read, or cut in   | "Unsupported bitmap NAME.bmp: REASON.",   | 1      |
// | its headers (reasons: bmp_reader)   | usage text                                |        |
// | shape file cannot be created        | "Could not open NAME.shp."                | 2      |
// | a write, close or rename fails      | "Could not write NAME.shp.", old one kept | 2      |
// | the old shape file write-protected, | "Could not write NAME.shp: REASON.", old  | 2      |
// | or open in another program          | one kept                                  |        |
// | shape file written                  | nothing                                   | 0      |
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
