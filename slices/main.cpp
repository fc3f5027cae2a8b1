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
// | 4      | an edited file is to be kept and every edit | `Could not write <file>: every     |
// |        | name up to .edit9999.bmp is taken           | edit name up to <edit> is taken.`  |
// | 0      | the outputs written                         | nothing                            |
// | 0      | the same, and a file at an output's name    | `Kept the edited <file> as         |
// |        | was kept (join, split; one line each)       | <edit>.`                           |
//
// These are the messages and statuses of the README's table (pg2-slices, "Messages and exit
// statuses"); tests/docs checks that the two tables agree. <reason> and <what> are talben's
// and shp2bmp's.
//
// Every message goes to standard output. A run that fails leaves every output as it was:
// the outputs of a command are one set (common/io/output_set.h), and edited files are kept only
// by a run that succeeds (common/format/marked_bmp.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/format/file_name.h"
#include "common/format/marked_bmp.h"
#include "common/format/slice_layout.h"
#include "common/io/file.h"
#include "common/io/output_set.h"
#include "common/io/own_picture.h"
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

// The program's name in the names of its temporaries (common/io/output_set.h).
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

// Commits the command's output set when every output was written (`written`), then prints one
// line for each edited file kept; otherwise leaves every file as it was.
int finish(pg2::OutputSet& set, bool written) {
    if (!written || pg2::commit_outputs(set) != pg2::kOutputWritten) {
        pg2::print_write_failure(set);
        return kExitNotWritten;
    }
    for (int i = 0; i < set.count; ++i)
        if (const char* edit = pg2::kept_as(set, i))
            std::printf("Kept the edited %s as %s.\n", set.outputs[i].name.c_str(), edit);
    return kExitDone;
}

// pg2-slices' verdicts on the files at its outputs' names: its own joined map, and its own or
// korvex's slices, each unchanged since (both are made again from what they came from).
bool is_own_map(const char* name) {
    return pg2::is_own_picture(name, pg2::kMapSide, pg2::kMapSide, {pg2::BmpMark::kJoinedMap});
}
bool is_own_slice(const char* name) {
    return pg2::is_own_picture(name, pg2::kSliceWidth, pg2::kSliceHeight,
                               {pg2::BmpMark::kKorvexSlice, pg2::BmpMark::kSplitSlice});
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
    pg2::OutputSet set(kToolName);
    pg2::add_output(set, name.c_str(), is_own_map);
    bool written = pg2::start_outputs(set) == pg2::kOutputWritten;
    if (written) pg2::keep_unless_own(set, 0);
    return finish(set, written && pg2::write_output(set, 0, map.file));
}

int split(int map_number, WholeMap& map) {
    pg2::FileName name;
    name.format("map%02d.bmp", map_number);
    const int read = slices::read_picture(name.c_str(), slices::PictureKind::kWholeMap, 0, 0, map);
    if (read != slices::kRead) return reading_status(read);
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set(kToolName);
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        pg2::name_slice(name, map_number, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown);
        pg2::add_output(set, name.c_str(), is_own_slice);
    }
    bool written = pg2::start_outputs(set) == pg2::kOutputWritten;
    // The twelve in the order 00, 01, ... 23; an edited slice at a name is kept.
    static std::uint8_t slice_file[pg2::kSliceFileSize];
    for (int slice = 0; written && slice < pg2::kSliceCount; ++slice) {
        pg2::keep_unless_own(set, slice);
        slices::cut_slice(map, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown, slice_file);
        written = pg2::write_output(set, slice, slice_file);
    }
    return finish(set, written);
}

int view(int map_number, WholeMap& map) {
    const int read = slices::read_shapes(map_number, map);
    if (read != slices::kRead) return reading_status(read);
    pg2::FileName name;
    name.format("map%02d.view.bmp", map_number);
    pg2::guard_outputs_against_signals();
    slices::put_map_view_header(map);
    pg2::OutputSet set(kToolName);
    pg2::add_output(set, name.c_str());
    return finish(
        set, pg2::start_outputs(set) == pg2::kOutputWritten && pg2::write_output(set, 0, map.file));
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
