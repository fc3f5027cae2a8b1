// pg2-slices driver.
//
//   pg2-slices join NN    mapNN00.bmp ... mapNN23.bmp  ->  mapNN.bmp
//   pg2-slices split NN   mapNN.bmp  ->  mapNN00.bmp ... mapNN23.bmp
//   pg2-slices view NN    mapNN00.shp ... mapNN23.shp  ->  mapNN.view.bmp
//
// | Status | When                                        | Prints                             |
// |--------|---------------------------------------------|------------------------------------|
// | 1      | no command, an unknown one, or no map       | usage text                         |
// |        | number                                      |                                    |
// | 1      | NN is not a number from 32 to 99            | usage text, `Map number must be    |
// |        |                                             | between 32 and 99.`                |
// | 2      | an input is missing or cannot be read       | `Could not open <file>.`           |
// | 3      | a slice is not 640 x 480                    | `Unsupported bitmap size <w> x <h> |
// |        |                                             | in <file>: a slice is 640 x 480.`  |
// | 3      | mapNN.bmp is not 1920 x 1920                | `Unsupported bitmap size <w> x <h> |
// |        |                                             | in <file>: the whole map is 1920 x |
// |        |                                             | 1920.`                             |
// | 3      | a picture does not begin as a BMP does      | `<file> is not a BMP picture.`     |
// | 3      | a picture is a PNG, GIF or JPEG one         | `<file> is not a BMP picture (it   |
// |        |                                             | looks like a <kind> picture).`     |
// | 3      | a BMP that is not read, or cut in its       | `Unsupported bitmap <file>:        |
// |        | headers                                     | <reason>.`                         |
// | 3      | a shape file is damaged or cut short        | `Damaged shape file <file> at byte |
// |        |                                             | <n>: <what>.`                      |
// | 3      | a shape is not 640 x 480                    | `Shape <file> is <w> x <h> pixels; |
// |        |                                             | a slice is 640 x 480.`             |
// | 4      | an output cannot be created, written or     | `Could not write <file>.`          |
// |        | renamed into place                          |                                    |
// | 4      | an existing output is write-protected       | `Could not write <file>: it is     |
// |        |                                             | write-protected.`                  |
// | 4      | an existing output is open in another       | `Could not write <file>: it is     |
// |        | program (Windows)                           | open in another program.`          |
// | 0      | the outputs written                         | nothing                            |
// | 0      | the same, and a file at an output's name    | `Kept the edited <file> as         |
// |        | was kept (join, split; one line each)       | <edit>.`                           |
//
// These are the messages and statuses of the README's table (pg2-slices, "Messages and exit
// statuses"); tests/docs checks that the two tables agree. <reason> and <what> are talben's
// and shp2bmp's.
//
// Every message goes to standard output. A run that fails leaves every output as it was:
// the outputs of a command are one set (common/io/output_file.h), and edited files are kept only
// by a run that succeeds (common/io/marked_bmp.h).
#include "slices/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/format/file_name.h"
#include "common/format/slice_layout.h"
#include "common/io/marked_bmp.h"
#include "common/io/output_file.h"
#include "slices/picture_reader.h"
#include "slices/shape_views.h"
#include "slices/slice_writer.h"
#include "slices/whole_map.h"

namespace slices {
namespace {

// The map number: decimal digits only, 32 to 99; -1 for anything else.
int map_number_of(const char* argument) {
    constexpr int kPastAnyNumber = 1000;
    if (*argument == '\0') return -1;
    int number = 0;
    for (const char* digit = argument; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return -1;
        number = std::min(number * 10 + (*digit - '0'), kPastAnyNumber);
    }
    return number >= pg2::kLowestMapNumber && number <= pg2::kHighestMapNumber ? number : -1;
}

int reading_status(int picture_result) {
    return picture_result == kPictureNotOpened ? kExitNotOpened : kExitRefused;
}

int report_output_failure() {
    pg2::print_write_failure(pg2::failed_output_name());
    return kExitNotWritten;
}

// Commits the set; on success prints one line for each edited file kept.
int commit(std::span<const pg2::KeptEdit> kept) {
    if (pg2::commit_output_files() != pg2::kOutputWritten) return report_output_failure();
    pg2::print_kept_edits(kept);
    return kExitDone;
}

int join(int map_number) {
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName slice;
            pg2::name_slice(slice, map_number, i, j);
            const int read = read_picture(slice.c_str(), PictureKind::kSlice, pg2::kSliceWidth * i,
                                          pg2::kSliceHeight * j);
            if (read != kPictureRead) return reading_status(read);
        }
    }
    pg2::FileName map;
    map.format("map%02d.bmp", map_number);
    pg2::guard_outputs_against_signals();
    static pg2::KeptEdit kept;
    if (write_joined_map(map.c_str(), kept) != kWritten) {
        pg2::discard_output_files();
        return report_output_failure();
    }
    return commit({&kept, 1});
}

int split(int map_number) {
    pg2::FileName map;
    map.format("map%02d.bmp", map_number);
    const int read = read_picture(map.c_str(), PictureKind::kWholeMap, 0, 0);
    if (read != kPictureRead) return reading_status(read);
    pg2::guard_outputs_against_signals();
    if (write_slices(map_number) != kWritten) {
        pg2::discard_output_files();
        return report_output_failure();
    }
    return commit(kept_slices);
}

int view(int map_number) {
    const int read = read_shapes(map_number);
    if (read != kShapesRead) return read == kShapeNotOpened ? kExitNotOpened : kExitRefused;
    pg2::FileName view_name;
    view_name.format("map%02d.view.bmp", map_number);
    pg2::guard_outputs_against_signals();
    if (write_map_view(view_name.c_str()) != kWritten) {
        pg2::discard_output_files();
        return report_output_failure();
    }
    return commit({});
}

struct Command {
    const char* name;
    int (*run)(int map_number);
};
constexpr Command kCommands[] = {{"join", join}, {"split", split}, {"view", view}};

}  // namespace

void usage() {
    std::printf("\nPG2-SLICES puts the twelve slices of a map together into one\n");
    std::printf("1920 x 1920 picture for painting, cuts it back into slices,\n");
    std::printf("and shows the twelve shape files of a map as one picture.\n");
    std::printf("USAGE:\n");
    std::printf("PG2-SLICES join NN    mapNN00.bmp ... mapNN23.bmp -> mapNN.bmp\n");
    std::printf("PG2-SLICES split NN   mapNN.bmp -> mapNN00.bmp ... mapNN23.bmp\n");
    std::printf("PG2-SLICES view NN    mapNN00.shp ... mapNN23.shp -> mapNN.view.bmp\n");
    std::printf("  NN is the PG2 map number (32-99) given to KORVEX\n\n");
}

int run_pg2_slices(int argc, const char* const argv[]) {
    const Command* command = nullptr;
    for (const Command& known : kCommands)
        if (argc >= 2 && std::strcmp(argv[1], known.name) == 0) command = &known;
    if (command == nullptr || argc < 3) {
        usage();
        return kExitUsage;
    }
    const int map_number = map_number_of(argv[2]);
    if (map_number < 0) {
        usage();
        std::printf("Map number must be between 32 and 99.\n");
        return kExitUsage;
    }
    return command->run(map_number);
}

}  // namespace slices
