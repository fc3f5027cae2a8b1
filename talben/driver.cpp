// Shape tool driver: arguments, file names, the two steps in order and the exit statuses.
//
// | Situation                        | Printed                                        | Status |
// |----------------------------------|------------------------------------------------|--------|
// | no argument                      | usage text                                     | 1      |
// | bitmap missing or unreadable     | "Error opening NAME.bmp", usage text           | 1      |
// | bitmap larger than 640 x 480     | "Unsupported bitmap size ...", usage text      | 1      |
// | shape file cannot be created     | "Could not open NAME.shp."                     | 2      |
// | a write, close or rename fails   | "Could not write NAME.shp.", old one kept      | 2      |
// | shape file written               | nothing                                        | 0      |
#include "talben/driver.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "talben/bmp_reader.h"
#include "talben/output_file.h"
#include "talben/shape_writer.h"

namespace talben {
namespace {

constexpr std::string_view kBmpExtension = ".bmp";
constexpr std::string_view kShpExtension = ".shp";

char bmp_name_storage[kFileNameSize];
char shp_name_storage[kFileNameSize];

void set_name(char (&name)[kFileNameSize], std::string_view base, std::string_view extension) {
    std::fill(std::begin(name), std::end(name), '\0');
    std::copy(base.begin(), base.end(), name);
    std::copy(extension.begin(), extension.end(), name + base.size());
}

}  // namespace

const char (&bmp_file_name)[kFileNameSize] = bmp_name_storage;
const char (&shp_file_name)[kFileNameSize] = shp_name_storage;

void usage() {
    std::printf("\nTALBEN will convert a bmp image using the PG2 map palette\n");
    std::printf("to a PG2 .shp file \n");
    std::printf("The command line parameters are:\n");
    std::printf("TALBEN\n");
    std::printf("  bmp_name (name of bitmap without bmp extension)\n\n");
}

void form_file_names(const char* bmp_name) {
    const std::string_view base = std::string_view(bmp_name).substr(0, kBaseNameLength);
    set_name(bmp_name_storage, base, kBmpExtension);
    set_name(shp_name_storage, base, kShpExtension);
}

int run_talben(int argc, const char* const argv[]) {
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    form_file_names(argv[1]);
    if (read_bmp(bmp_file_name) != kBmpRead) {
        usage();
        return kExitUsage;
    }
    guard_output_against_signals();
    if (write_shape_file() != kShapeWritten) return kExitShapeFailed;
    return kExitDone;
}

void reset_driver() {
    std::fill(std::begin(bmp_name_storage), std::end(bmp_name_storage), '\0');
    std::fill(std::begin(shp_name_storage), std::end(shp_name_storage), '\0');
}

}  // namespace talben
