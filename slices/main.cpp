// pg2-slices: puts the twelve slices of a map together into one picture for painting, cuts
// the painted map back into slices, and shows the twelve shape files of a map as one picture:
// the arguments, the steps of each command in order, the writing, messages and statuses.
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
// | 3      | split: mapNN.bmp ends inside its pixel data | `Could not read <file>: it is cut  |
// |        | (a failed save, a full disk); nothing       | short.`                            |
// |        | written                                     |                                    |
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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/format/file_name.h"
#include "common/format/slice_layout.h"
#include "common/io/file.h"
#include "common/io/marked_bmp.h"
#include "common/io/output_file.h"
#include "slices/picture_reader.h"
#include "slices/shape_views.h"
#include "slices/slice_cutter.h"
#include "slices/whole_map.h"

namespace {

using slices::WholeMap;

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;       // no command, an unknown one, or no map number
constexpr int kExitNotOpened = 2;   // an input is missing or cannot be read
constexpr int kExitRefused = 3;     // an input is no picture or shape that is read
constexpr int kExitNotWritten = 4;  // an output cannot be written

// The program's name in the names of its temporaries (common/io/output_file.h).
constexpr char kToolName[] = "pg2-slices";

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

// The status of a reading step's failure, whose message it has printed.
int reading_status(int read) {
    return read == slices::kNotOpened ? kExitNotOpened : kExitRefused;
}

// Ends the command's output set: commits it when every output was written (`written`), and
// then prints one line for each edited file kept; otherwise leaves every file as it was.
int finish(int written, std::span<const pg2::KeptEdit> kept) {
    if (written != pg2::kOutputWritten) pg2::discard_output_files();
    if (written != pg2::kOutputWritten || pg2::commit_output_files() != pg2::kOutputWritten) {
        pg2::print_write_failure(pg2::failed_output_name());
        return kExitNotWritten;
    }
    pg2::print_kept_edits(kept);
    return kExitDone;
}

int join(int map_number, WholeMap& map) {
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName slice;
            pg2::name_slice(slice, map_number, i, j);
            const int read = slices::read_picture(slice.c_str(), slices::PictureKind::kSlice,
                                                  pg2::kSliceWidth * i, pg2::kSliceHeight * j, map);
            if (read != slices::kRead) return reading_status(read);
        }
    }
    pg2::FileName name;
    name.format("map%02d.bmp", map_number);
    pg2::guard_outputs_against_signals();
    slices::put_joined_map_header(map);
    static pg2::KeptEdit kept;
    const int written = pg2::write_marked_output(
        name.c_str(), kToolName, pg2::kMapSide, pg2::kMapSide, {pg2::BmpMark::kJoinedMap}, kept,
        [&](std::FILE* file) { return pg2::write_all(file, map.file); });
    return finish(written, {&kept, 1});
}

// The twelve slices in the order 00, 01, ... 23, each into the output set; an edited slice at
// a name is to be kept (`kept`, in the order written). Stops at the first that fails.
int write_slices(const WholeMap& map, int map_number, pg2::KeptEdit (&kept)[pg2::kSliceCount]) {
    static std::uint8_t slice[pg2::kSliceFileSize];
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName name;
            pg2::name_slice(name, map_number, i, j);
            const int written = pg2::write_marked_output(
                name.c_str(), kToolName, pg2::kSliceWidth, pg2::kSliceHeight,
                {pg2::BmpMark::kKorvexSlice, pg2::BmpMark::kSplitSlice},
                kept[i * pg2::kSlicesDown + j], [&](std::FILE* file) {
                    slices::cut_slice(map, i, j, slice);
                    return pg2::write_all(file, slice);
                });
            if (written != pg2::kOutputWritten) return written;
        }
    }
    return pg2::kOutputWritten;
}

int split(int map_number, WholeMap& map) {
    pg2::FileName name;
    name.format("map%02d.bmp", map_number);
    const int read = slices::read_picture(name.c_str(), slices::PictureKind::kWholeMap, 0, 0, map);
    if (read != slices::kRead) return reading_status(read);
    pg2::guard_outputs_against_signals();
    static pg2::KeptEdit kept[pg2::kSliceCount];
    return finish(write_slices(map, map_number, kept), kept);
}

int view(int map_number, WholeMap& map) {
    const int read = slices::read_shapes(map_number, map);
    if (read != slices::kRead) return reading_status(read);
    pg2::FileName name;
    name.format("map%02d.view.bmp", map_number);
    pg2::guard_outputs_against_signals();
    slices::put_map_view_header(map);
    const int written = pg2::write_output_file(
        name.c_str(), kToolName, [&](std::FILE* file) { return pg2::write_all(file, map.file); });
    return finish(written, {});
}

struct Command {
    const char* name;
    int (*run)(int map_number, WholeMap& map);
};
constexpr Command kCommands[] = {{"join", join}, {"split", split}, {"view", view}};

}  // namespace

// Only argv[1] and argv[2] are used.
int main(int argc, char* argv[]) {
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
    // The picture every command reads into and writes from.
    static WholeMap map;
    return command->run(map_number, map);
}
