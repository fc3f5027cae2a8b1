// talben: turns BMP pictures (any of the common formats) into PG2 shape files in the PG2 map
// palette. `talben bmp_name...` reads bmp_name.bmp and writes bmp_name.shp, for each name in
// turn.
//
// The driver: arguments, file names, the two steps in order, the shape file written and the
// exit statuses. Each name of the command line is converted in turn, as if on its own: a
// name that fails prints its message and the run goes on with the next. The status is the
// highest of the names' statuses, and the usage text, due after a status 1, is printed once,
// after the last name. The bitmap read is NAME.bmp, or where that is not there NAME itself when it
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
// | 0      | --help alone, and no bitmap of that name     | usage text, `More in the manual page  |
// |        | there (as the name forms find it)            | talben(1) (REFERENCE.txt on Windows)  |
// |        |                                              | and in README.md.`                    |
// | 0      | --version alone, and no bitmap of that name  | `talben <version>`                    |
// |        | there                                        |                                       |
//
// These are the messages and statuses of the manual page's EXIT STATUS (man/talben.1.in);
// tests/docs checks that the two agree.
//
// With status 1 no shape file is created and an existing one stays as it was. On Windows, in
// a console window of its own (a slice dropped onto talben.exe), it asks for Enter before it
// ends, whatever the status (common/io/console_pause.h).
#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "common/format/file_name.h"
#include "common/io/console_pause.h"
#include "common/io/name_forms.h"
#include "common/io/output_set.h"
#include "common/io/standard_options.h"
#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"

namespace talben {
namespace {

// Exit statuses; with several names, the highest of them.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;        // no argument, or the bitmap was not read
constexpr int kExitShapeFailed = 2;  // the shape file could not be created or written

// The program's name in the names of its temporaries (common/io/output_set.h), in --version
// and in its manual page's.
constexpr char kToolName[] = "talben";
constexpr pg2::Extension kBmpForms = {".bmp", ".BMP"};
constexpr std::string_view kShpExtension = ".shp";

void usage() {
    std::printf("\nTALBEN will convert a bmp image using the PG2 map palette\n");
    std::printf("to a PG2 .shp file \n");
    std::printf("The command line parameters are:\n");
    std::printf("TALBEN\n");
    std::printf("  bmp_name (name of bitmap without bmp extension)\n\n");
}

// The shape file, an output set of one (common/io/output_set.h): a run that fails leaves an
// existing shape file as it was. A name whose temporary cannot be made, or a folder at it, is
// a file that could not be opened. The file goes out in one write call: row by row through the
// stream, talben's run on korvex's slices took 3 to 7 % longer. Prints its own failure message;
// true when written.
bool write_shape_file(const char* shp_name, std::span<const std::uint8_t> bytes) {
    pg2::OutputSet set(kToolName);
    const bool started = pg2::add_output(set, shp_name) == 0 &&
                         pg2::start_outputs(set) == pg2::kOutputWritten &&
                         pg2::old_file(set, 0).standing != pg2::Standing::kFolder;
    std::FILE* file = started ? pg2::open_output(set, 0) : nullptr;
    if (file == nullptr) {
        std::printf("Could not open %s.\n", shp_name);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!pg2::close_output(set, 0, file, written) ||
        pg2::commit_outputs(set) != pg2::kOutputWritten) {
        pg2::print_write_failure(set);
        return false;
    }
    return true;
}

// The bitmap of one name read, and its shape file written; the name's exit status. The
// shape, 600 KiB, is one for the whole run; each bitmap read starts it again.
int convert_name(const char* typed) {
    static Shape shape;
    // The bitmap is the input name's base and ending, the shape file its base and ".shp".
    const pg2::InputName input = pg2::find_input_name(typed, kBmpForms);
    pg2::FileName bmp_name, shp_name;
    if (!bmp_name.set(input.base, input.ending) || !shp_name.set(input.base, kShpExtension)) {
        // A name longer than any file name, refused whole rather than cut to the name of some
        // other file: no bitmap of that name can be opened.
        std::printf("Error opening %s.bmp\n", typed);
        return kExitUsage;
    }
    if (read_bmp(bmp_name.c_str(), shape) != kBmpRead) return kExitUsage;
    if (!write_shape_file(shp_name.c_str(), shape_file_bytes(shape))) return kExitShapeFailed;
    return kExitDone;
}

int run_talben(int argc, const char* const argv[]) {
    // A picture saved as --help.bmp is converted as any other.
    if (pg2::answer_standard_option(argc, argv, {kToolName, kToolName, usage}, &kBmpForms))
        return kExitDone;
    if (argc < 2) {
        usage();
        return kExitUsage;
    }
    // Once for the whole run: every name's shape file is an output set of its own.
    pg2::guard_outputs_against_signals();
    int status = kExitDone;
    bool usage_due = false;  // a name's status was 1
    for (int i = 1; i < argc; ++i) {
        const int name_status = convert_name(argv[i]);
        status = std::max(status, name_status);
        usage_due = usage_due || name_status == kExitUsage;
    }
    if (usage_due) usage();
    return status;
}

}  // namespace
}  // namespace talben

int main(int argc, char* argv[]) {
    const int status = talben::run_talben(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
