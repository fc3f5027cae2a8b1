// Shape tool driver: arguments, file names, the two steps in order and the exit statuses.
// Each name of the command line is converted in turn, as if on its own: a name that fails
// prints its message and the run goes on with the next. The status is the highest of the
// names' statuses, and the usage text, due after a status 1, is printed once, after the
// last name. The bitmap read is NAME.bmp, or where that is not there NAME itself when it
// ends in .bmp (then the shape file is NAME with .shp in place of .bmp), or NAME.BMP
// (common/name_forms.h). For each name:
//
// | Situation                           | Printed                                   | Status |
// |-------------------------------------|-------------------------------------------|--------|
// | no argument                         | usage text                                | 1      |
// | bitmap missing, unreadable, a       | "Error opening NAME.bmp", usage text      | 1      |
// | folder, a read error; no memory for |                                           |        |
// | the names                           |                                           |        |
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
// | shape file written                  | nothing                                   | 0      |
//
// With status 1 no shape file is created and an existing one stays as it was.
#include "talben/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "talben/bmp_reader.h"
#include "talben/output_file.h"
#include "talben/shape_writer.h"

namespace talben {
namespace {

constexpr std::string_view kBmpExtension = ".bmp";
constexpr pg2::Extension kBmpForms = {kBmpExtension, ".BMP"};
constexpr std::string_view kShpExtension = ".shp";

// One file name, sized by the argument: the argument and the extension. Held in memory from
// malloc, so that talben needs no C++ runtime library.
struct FileName {
    char* text = nullptr;
    FileName() = default;
    FileName(const FileName&) = delete;
    FileName& operator=(const FileName&) = delete;
    ~FileName() { std::free(text); }
    // False when there is no memory for the name.
    bool set(std::string_view base, std::string_view extension) {
        std::free(text);
        text = static_cast<char*>(std::malloc(base.size() + extension.size() + 1));
        if (text == nullptr) return false;
        std::memcpy(text, base.data(), base.size());
        std::memcpy(text + base.size(), extension.data(), extension.size());
        text[base.size() + extension.size()] = '\0';
        return true;
    }
    void clear() {
        std::free(text);
        text = nullptr;
    }
};
FileName bmp_name_storage;
FileName shp_name_storage;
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
    bmp_name = bmp_name_storage.text;
    shp_name = shp_name_storage.text;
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
        // No memory even for the names: the bitmap cannot be opened.
        std::printf("Error opening %s.bmp\n", typed);
        return {kExitUsage, true};
    }
    if (read_bmp(bmp_file_name) != kBmpRead) return {kExitUsage, true};
    guard_output_against_signals();
    if (write_shape_file() != kShapeWritten) return {kExitShapeFailed, false};
    return {kExitDone, false};
}

}  // namespace

int run_talben(int argc, const char* const argv[]) {
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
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
