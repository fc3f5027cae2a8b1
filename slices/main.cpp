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
// | 0      | --help as the only argument                 | usage text, `More in the manual    |
// |        |                                             | page pg2-slices(1) (REFERENCE.txt  |
// |        |                                             | on Windows) and in README.md.`     |
// | 0      | --version as the only argument              | `pg2-slices <version>`             |
// | 0      | the outputs written                         | nothing                            |
// | 0      | the same, and a file at an output's name    | `Kept the edited <file> as         |
// |        | was kept (join, split, grid, check; one     | <edit>.`                           |
// |        | line each)                                  |                                    |
//
// These are the messages and statuses of the manual page's EXIT STATUS (man/pg2-slices.1.in);
// tests/docs checks that the two agree. <reason> and <what> are talben's
// and shp2bmp's.
//
// Every message goes to standard output. A run that fails leaves every output as it was:
// the outputs of a command are one set (common/io/output_set.h), and edited files are kept only
// by a run that succeeds (common/format/marked_bmp.h). On Windows, in a console window of its
// own, it asks for Enter before it ends, whatever the status (common/io/console_pause.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/format/file_name.h"
#include "common/format/marked_bmp.h"
#include "common/format/numbers.h"
#include "common/format/palette_matcher.h"
#include "common/format/slice_layout.h"
#include "common/io/bmp_colours.h"
#include "common/io/console_pause.h"
#include "common/io/file.h"
#include "common/io/output_set.h"
#include "common/io/own_picture.h"
#include "common/io/standard_options.h"
#include "slices/colour_check.h"
#include "slices/hex_grid.h"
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

// The program's name in the names of its temporaries (common/io/output_set.h), in --version
// and in its manual page's.
constexpr char kToolName[] = "pg2-slices";

void usage() {
    std::printf("\nPG2-SLICES puts the twelve slices of a map together into one\n");
    std::printf("1920 x 1920 picture for painting, in the game's colours,\n");
    std::printf("cuts it back into slices, and shows the twelve shape files\n");
    std::printf("of a map as one picture; grid numbers every hex, check shows\n");
    std::printf("the pixels TALBEN will change.\n");
    std::printf("USAGE:\n");
    std::printf("PG2-SLICES join NN    mapNN00.bmp ... mapNN23.bmp -> mapNN.bmp\n");
    std::printf("PG2-SLICES join --rgb NN   the same in the slices' own colours\n");
    std::printf("PG2-SLICES split NN   mapNN.bmp -> mapNN00.bmp ... mapNN23.bmp\n");
    std::printf("PG2-SLICES view NN    mapNN00.shp ... mapNN23.shp -> mapNN.view.bmp\n");
    std::printf("PG2-SLICES grid NN    mapNN00.bmp ... mapNN23.bmp -> mapNN.grid.bmp\n");
    std::printf("PG2-SLICES check NN   mapNN00.bmp ... mapNN23.bmp -> mapNN.check.bmp\n");
    std::printf("  NN is the PG2 map number (32-99) given to KORVEX\n\n");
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

// pg2-slices' verdicts on the files at its outputs' names: its own joined map, grid and check,
// and its own or korvex's slices, each unchanged since (each is made again from what it came
// from). Anything else, a grid annotated in a paint program say, is kept.
bool is_own_map(const char* name) {
    return pg2::is_own_picture(name, pg2::kMapSide, pg2::kMapSide, {pg2::BmpMark::kJoinedMap},
                               {8, 24});
}
bool is_own_grid(const char* name) {
    return pg2::is_own_picture(name, pg2::kMapSide, pg2::kMapSide, {pg2::BmpMark::kGridPicture},
                               {8});
}
bool is_own_check(const char* name) {
    return pg2::is_own_picture(name, pg2::kMapSide, pg2::kMapSide, {pg2::BmpMark::kCheckPicture});
}
bool is_own_slice(const char* name) {
    return pg2::is_own_picture(name, pg2::kSliceWidth, pg2::kSliceHeight,
                               {pg2::BmpMark::kKorvexSlice, pg2::BmpMark::kSplitSlice});
}

// Whether the file at output `output`'s name, which is not the program's own, holds no painting:
// a whole BMP of `width` x `height` whose every pixel has the game colour of the same pixel of
// `pixels`, the output's own (rows bottom row first). Such a file is replaced, not kept.
bool holds_no_painting(const pg2::OutputSet& set, int output, int width, int height,
                       std::span<const std::uint8_t> pixels, std::span<std::uint8_t> buffer) {
    return pg2::old_file(set, output).standing == pg2::Standing::kFile &&
           pg2::read_whole_bmp_pixels(set.outputs[output].name.c_str(), width, height, buffer) &&
           pg2::same_game_colours(buffer, pixels);
}

// The twelve slices of the map into `map`; kExitDone or the failure's status, its message
// printed.
int read_slices(int map_number, WholeMap& map) {
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        const int i = slice / pg2::kSlicesDown, j = slice % pg2::kSlicesDown;
        pg2::FileName name;
        pg2::name_slice(name, map_number, i, j);
        const int read = slices::read_picture(name.c_str(), slices::PictureKind::kSlice,
                                              pg2::kSliceWidth * i, pg2::kSliceHeight * j, map);
        if (read != slices::kRead) return reading_status(read);
    }
    return kExitDone;
}

// Writes one output, `name`: whatever stands there is replaced, or with `own` kept unless it
// is the program's own.
int write_one(const char* name, std::span<const std::uint8_t> file, pg2::OwnFile own = nullptr) {
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set(kToolName);
    pg2::add_output(set, name, own);
    const bool started = pg2::start_outputs(set) == pg2::kOutputWritten;
    if (started) pg2::keep_unless_own(set, 0);
    return finish(set, started && pg2::write_output(set, 0, file));
}

// The twelve slices put together as mapNN.bmp: in the game's colours, or with `rgb` in the
// slices' own.
int join(int map_number, bool rgb, WholeMap& map) {
    const int read = read_slices(map_number, map);
    if (read != kExitDone) return read;
    static slices::IndexedMap indexed;
    std::span<const std::uint8_t> file = map.file;
    if (rgb) {
        slices::put_marked_map_header(map, pg2::BmpMark::kJoinedMap);
    } else {
        slices::index_whole_map(map, indexed);
        slices::put_indexed_map_file(indexed, pg2::BmpMark::kJoinedMap);
        file = indexed.file;
    }
    pg2::FileName name;
    name.format("map%02d.bmp", map_number);
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set(kToolName);
    pg2::add_output(set, name.c_str(), is_own_map);
    bool written = pg2::start_outputs(set) == pg2::kOutputWritten;
    if (written) pg2::keep_unless_own(set, 0);
    static WholeMap old;
    const std::span<const std::uint8_t> pixels(map.file + pg2::kBmpHeaderSize,
                                               pg2::kMapFileSize - pg2::kBmpHeaderSize);
    if (written && set.outputs[0].keep &&
        holds_no_painting(set, 0, pg2::kMapSide, pg2::kMapSide, pixels,
                          std::span(old.file).subspan(pg2::kBmpHeaderSize)))
        set.outputs[0].keep = false;
    return finish(set, written && pg2::write_output(set, 0, file));
}

int split(int map_number, bool, WholeMap& map) {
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
    // The twelve in the order 00, 01, ... 23; an edited slice at a name is kept, unless it
    // holds no painting.
    static std::uint8_t slice_file[pg2::kSliceFileSize];
    static std::uint8_t old[pg2::kSliceFileSize - pg2::kBmpHeaderSize];
    for (int slice = 0; written && slice < pg2::kSliceCount; ++slice) {
        slices::cut_slice(map, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown, slice_file);
        pg2::keep_unless_own(set, slice);
        if (set.outputs[slice].keep &&
            holds_no_painting(set, slice, pg2::kSliceWidth, pg2::kSliceHeight,
                              std::span(slice_file).subspan(pg2::kBmpHeaderSize), old))
            set.outputs[slice].keep = false;
        written = pg2::write_output(set, slice, slice_file);
    }
    return finish(set, written);
}

int view(int map_number, bool, WholeMap& map) {
    const int read = slices::read_shapes(map_number, map);
    if (read != slices::kRead) return reading_status(read);
    pg2::FileName name;
    name.format("map%02d.view.bmp", map_number);
    slices::put_map_view_header(map);
    return write_one(name.c_str(), map.file);
}

// The whole map in the game's colours with every hex outlined and numbered, mapNN.grid.bmp.
int grid(int map_number, bool, WholeMap& map) {
    const int read = read_slices(map_number, map);
    if (read != kExitDone) return read;
    static slices::IndexedMap indexed;
    slices::index_whole_map(map, indexed);
    slices::draw_hex_grid(indexed.indices);
    slices::put_indexed_map_file(indexed, pg2::BmpMark::kGridPicture);
    pg2::FileName name;
    name.format("map%02d.grid.bmp", map_number);
    return write_one(name.c_str(), indexed.file, is_own_grid);
}

// For each slice that holds pixels talben will change, one line; mapNN.check.bmp shows them.
int check(int map_number, bool, WholeMap& map) {
    const int read = read_slices(map_number, map);
    if (read != kExitDone) return read;
    static std::uint8_t slice_file[pg2::kSliceFileSize];
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        const int i = slice / pg2::kSlicesDown, j = slice % pg2::kSlicesDown;
        slices::cut_slice(map, i, j, slice_file);
        const slices::SliceCheck checked = slices::check_slice(
            slices::SliceColours(slice_file + pg2::kBmpHeaderSize, slices::SliceColours::extent));
        if (checked.changed_pixels == 0) continue;
        pg2::FileName name;
        pg2::name_slice(name, map_number, i, j);
        static slices::CheckLine line;
        slices::format_check_line(name.c_str(), checked, line);
        std::printf("%s\n", line.text);
    }
    slices::paint_check_picture(map);
    slices::put_marked_map_header(map, pg2::BmpMark::kCheckPicture);
    pg2::FileName name;
    name.format("map%02d.check.bmp", map_number);
    return write_one(name.c_str(), map.file, is_own_check);
}

struct Command {
    const char* name;
    int (*run)(int map_number, bool rgb, WholeMap& map);
    bool takes_rgb;  // --rgb may stand before the map number
};
constexpr Command kCommands[] = {{"join", join, true},
                                 {"split", split, false},
                                 {"view", view, false},
                                 {"grid", grid, false},
                                 {"check", check, false}};

// Only the command, its option and the map number are used.
int run(int argc, const char* const argv[]) {
    if (pg2::answer_standard_option(argc, argv, {kToolName, kToolName, usage})) return kExitDone;
    const Command* command = nullptr;
    for (const Command& known : kCommands)
        if (argc >= 2 && std::strcmp(argv[1], known.name) == 0) command = &known;
    const bool rgb =
        command != nullptr && command->takes_rgb && argc >= 3 && std::strcmp(argv[2], "--rgb") == 0;
    const int number_at = rgb ? 3 : 2;
    if (command == nullptr || argc <= number_at) {
        usage();
        return kExitUsage;
    }
    // Read as korvex reads it: `45x` is 45.
    const std::int32_t map_number = pg2::decimal_number(argv[number_at]);
    if (!pg2::is_map_number(map_number)) {
        usage();
        std::printf("Map number must be between 32 and 99.\n");
        return kExitUsage;
    }
    // The picture every command reads into and writes from.
    static WholeMap map;
    return command->run(map_number, rgb, map);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
