// shp2bmp: shows PG2 shape files as 24-bit BMP pictures in the PG2 map palette.
// `shp2bmp shp_name...` reads shp_name.shp and writes shp_name.view.bmp, for each name in
// turn: the arguments, the steps in order, the writing, messages and statuses.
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
// | 0      | --help alone, and no shape file of that    | usage text, `More in the manual page    |
// |        | name there (as the name forms find it)     | shp2bmp(1) (REFERENCE.txt on Windows)   |
// |        |                                            | and in README.md.`                      |
// | 0      | --version alone, and no shape file of that | `shp2bmp <version>`                     |
// |        | name there                                 |                                         |
//
// These are the messages and statuses of the manual page's EXIT STATUS (man/shp2bmp.1.in);
// tests/docs checks that the two agree.
//
// Every message ends with a line break and goes to standard output. A run that stops before
// writing leaves an existing view bitmap untouched. On Windows, in a console window of its
// own, it asks for Enter before it ends, whatever the status (common/io/console_pause.h).
//
// Each name of the command line is viewed in turn, as if on its own: a name that fails prints
// its message and the run goes on with the next; the status is the highest of the names'.
// The shape file read and the view's name follow the name forms of common/io/name_forms.h,
// with .shp in place of .bmp.
#include <algorithm>
#include <cstdio>
#include <span>

#include "common/format/bmp_header.h"
#include "common/format/file_name.h"
#include "common/format/shape_view.h"
#include "common/io/console_pause.h"
#include "common/io/file.h"
#include "common/io/name_forms.h"
#include "common/io/output_set.h"
#include "common/io/shape_reader.h"
#include "common/io/standard_options.h"
#include "viewer/view_bmp.h"

namespace {

// Exit statuses; with several names, the highest of them.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;        // no argument
constexpr int kExitNotOpened = 2;    // the shape file is missing or cannot be read
constexpr int kExitDamaged = 3;      // the shape file is damaged or cut short
constexpr int kExitSizeRefused = 4;  // its size lies outside 1 x 1 to 2048 x 2048
constexpr int kExitNotWritten = 5;   // the view bitmap cannot be written

// The program's name in the names of its temporaries (common/io/output_set.h), in --version
// and in its manual page's.
constexpr char kToolName[] = "shp2bmp";
constexpr pg2::Extension kShapeForms = {".shp", ".SHP"};
constexpr const char* kViewExtension = ".view.bmp";

void usage() {
    std::printf("\nSHP2BMP shows a PG2 .shp file as a 24-bit bmp picture\n");
    std::printf("in the PG2 map palette; transparent cells are magenta\n");
    std::printf("(red 255, green 0, blue 255), a colour the palette lacks.\n");
    std::printf("USAGE:\n");
    std::printf("SHP2BMP shp_name\n");
    std::printf("  shp_name is the name of the shape file without .shp\n");
    std::printf("  the picture is written to shp_name.view.bmp\n\n");
}

// Writes the header and rows of the view of the shape just decoded, `width` x `height`.
bool write_view_rows(std::FILE* file, int width, int height) {
    std::uint8_t header[pg2::kBmpHeaderSize];
    pg2::put_bmp_header(header, pg2::view_bmp_header(width, height));
    if (!pg2::write_all(file, header)) return false;
    static viewer::ViewRow row;
    for (int y = height - 1; y >= 0; --y)
        if (!pg2::write_all(file, viewer::view_row(pg2::view_canvas, y, width, row))) return false;
    return true;
}

// The view as an output set of one: on a failure, printed, an existing `view_name` stays as it
// was.
bool write_view(const char* view_name, int width, int height) {
    pg2::OutputSet set(kToolName);
    std::FILE* file =
        pg2::add_output(set, view_name) == 0 && pg2::start_outputs(set) == pg2::kOutputWritten
            ? pg2::open_output(set, 0)
            : nullptr;
    if (file != nullptr && pg2::close_output(set, 0, file, write_view_rows(file, width, height)) &&
        pg2::commit_outputs(set) == pg2::kOutputWritten)
        return true;
    pg2::print_write_failure(set);
    return false;
}

// The shape file of one name read, and its view bitmap written; returns the exit status.
int show_shape(const char* typed) {
    const pg2::InputName input = pg2::find_input_name(typed, kShapeForms);
    // A name too long to be held is longer than any file name: that file cannot be opened, or
    // written, and the message names it as typed.
    pg2::FileName shape_name;
    pg2::FileName view_name;
    std::span<const std::uint8_t> file;
    if (!shape_name.set(input.base, input.ending) ||
        pg2::load_shape_file(shape_name.c_str(), file) != pg2::kShapeLoaded) {
        std::printf("Could not open %.*s%.*s.\n", static_cast<int>(input.base.size()),
                    input.base.data(), static_cast<int>(input.ending.size()), input.ending.data());
        return kExitNotOpened;
    }
    const int decoded = pg2::decode_shape(file);
    if (decoded == pg2::kSizeRefused) {
        std::printf("Shape %s is %lld x %lld pixels; shp2bmp shows 1 x 1 up to %d x %d.\n",
                    shape_name.c_str(), pg2::shape_width, pg2::shape_height, pg2::kMaxShapeWidth,
                    pg2::kMaxShapeHeight);
        return kExitSizeRefused;
    }
    if (decoded != pg2::kShapeDecoded) {
        pg2::print_shape_damage(shape_name.c_str(), decoded);
        return kExitDamaged;
    }
    if (!view_name.set(input.base, kViewExtension)) {
        // A name too long to hold, named as typed.
        std::printf("Could not write %.*s%s.\n", static_cast<int>(input.base.size()),
                    input.base.data(), kViewExtension);
        return kExitNotWritten;
    }
    if (!write_view(view_name.c_str(), static_cast<int>(pg2::shape_width),
                    static_cast<int>(pg2::shape_height)))
        return kExitNotWritten;
    return kExitDone;
}

int run(int argc, const char* const argv[]) {
    // A shape file saved as --help.shp is shown as any other.
    if (pg2::answer_standard_option(argc, argv, {kToolName, kToolName, usage}, &kShapeForms))
        return kExitDone;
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

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
