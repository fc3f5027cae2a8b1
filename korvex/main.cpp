// korvex mapname n: converts a Tidemark ASCII map with the Pacific General terrain art in
// the working folder into a PG2 map file and twelve bitmap slices.
//
// The driver: the command line, the run order of the steps, the writing of the outputs, and
// every message and exit status.
//
// | Status | When                                           | Prints                              |
// |--------|------------------------------------------------|-------------------------------------|
// | 5      | fewer than two arguments                       | usage text                          |
// | 6      | n below 32 or above 99                         | usage text, `Map number must be     |
// |        |                                                | between 32 and 99.`                 |
// | 1      | the text map cannot be opened or read          | usage text, `Could not open map     |
// |        |                                                | file <mapname>`                     |
// | 7      | the text map has more than 44 x 39 hexes       | `Map <mapname> is <w> x <h> hexes;  |
// |        |                                                | at most 44 x 39 fit.`               |
// | 2      | pfpdata.idx missing, unreadable, larger than   | `Problem with pfpdata.idx`          |
// |        | 1 MiB or lacking a terrain set                 |                                     |
// | 3      | til.pfp missing or unreadable                  | `Could not open til.pfp`            |
// | 4      | an output cannot be created, written or        | `Could not write <file>.`           |
// |        | renamed into place (full disk, ulimit -f, a    |                                     |
// |        | folder at its name)                            |                                     |
// | 4      | an existing output is write-protected          | `Could not write <file>: it is      |
// |        |                                                | write-protected.`                   |
// | 4      | on Windows, another program holds an existing  | `Could not write <file>: it is open |
// |        | output open                                    | in another program.`                |
// | 4      | an edited slice is to be kept and every edit   | `Could not write <file>: every edit |
// |        | name up to .edit9999.bmp is taken              | name up to <edit> is taken.`        |
// | 0      | Map<n>.map and the twelve slices written       | nothing                             |
// | 0      | the same, and a file that stood at a slice's   | `Kept the edited <slice> as         |
// |        | name was no unchanged slice of korvex's (one   | <edit>.` (map4511.bmp,              |
// |        | line each, in the order the slices are written)| map4511.edit1.bmp)                  |
//
// These are the messages and statuses of the README's table (korvex, "Messages and exit
// statuses"); tests/docs checks that the two tables agree.
//
// No output file exists before all three inputs have been read. The thirteen outputs are one
// output set (common/io/output_set.h): they replace the files of an earlier run all together
// or not at all, and an edited slice is kept under its edit name only by a run that succeeds.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/format/file_name.h"
#include "common/format/marked_bmp.h"
#include "common/format/slice_layout.h"
#include "common/format/version.h"
#include "common/io/output_set.h"
#include "common/io/own_picture.h"
#include "korvex/bitmap_slices.h"
#include "korvex/game_map.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"

namespace {

using namespace korvex;

// The program's name in the names of its temporaries (common/io/output_set.h).
constexpr char kToolName[] = "korvex";

// Exit statuses.
constexpr int kStatusSuccess = 0;
constexpr int kStatusMapFileUnreadable = 1;
constexpr int kStatusTileIndexProblem = 2;
constexpr int kStatusTileLibraryUnreadable = 3;
constexpr int kStatusOutputFailed = 4;
constexpr int kStatusMissingArguments = 5;
constexpr int kStatusBadMapNumber = 6;
constexpr int kStatusMapTooLarge = 7;

// The usage text; its title names the project version (common/format/version.h).
constexpr char kUsage[] = "\nKORVEX\n  Version " PG2_VERSION
                          "\nKORVEX converts a Pacific General map to a Panzer General 2\n"
                          "map and generates bitmaps that can be edited and converted with\n"
                          "TALBEN to shp files which are used by PG2 \n"
                          "USAGE:\n"
                          "KORVEX mapname n \n"
                          "  mapname is the name of a Tidemark ascii map file\n"
                          "  n is the map number of the PG2 file (32-99)\n"
                          "     the output will be named pgmapxx etc.\n";

void usage() {
    std::fputs(kUsage, stdout);
}

// Reads the three inputs into `map` and `library` and paints `canvas` (all 0 before);
// kStatusSuccess or the failure's status, its message printed.
int read_inputs(const char* map_file, TextMap& map, TileLibrary& library, HexCanvas& canvas) {
    switch (read_text_map(map_file, map)) {
        case kTextMapRead:
            break;
        case kTextMapTooLarge:
            std::printf("\nMap %s is %d x %d hexes; at most 44 x 39 fit.\n", map_file,
                        static_cast<int>(map.width), static_cast<int>(map.height));
            return kStatusMapTooLarge;
        default:
            usage();
            std::printf("\nCould not open map file %s\n", map_file);
            return kStatusMapFileUnreadable;
    }
    TileBlockOffsets offsets;
    if (read_tile_index(offsets) != kTileIndexRead) {
        std::printf("Problem with pfpdata.idx\n");
        return kStatusTileIndexProblem;
    }
    if (load_tile_library(offsets, library) != kTileLibraryRead) {
        std::printf("Could not open til.pfp\n");
        return kStatusTileLibraryUnreadable;
    }
    paint_hex_canvas(map, library, canvas);
    return kStatusSuccess;
}

// korvex's verdict on a file at a slice's name: its own slice, unchanged since.
bool is_own_slice(const char* name) {
    return pg2::is_own_picture(name, pg2::kSliceWidth, pg2::kSliceHeight,
                               {pg2::BmpMark::kKorvexSlice});
}

// The outputs, Map<n>.map, then map<n><i><j>.bmp for i = 0 to 2 and j = 0 to 3, written under
// their temporary names; a file at a slice's name that is not korvex's own is to be kept.
// False at the first output that cannot be written; no later one is written then.
bool write_outputs(pg2::OutputSet& set, int map_number, const TextMap& map,
                   const HexCanvas& canvas) {
    pg2::FileName name;
    name.format("Map%d.map", map_number);
    pg2::add_output(set, name.c_str());
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        pg2::name_slice(name, map_number, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown);
        pg2::add_output(set, name.c_str(), is_own_slice);
    }
    if (pg2::start_outputs(set) != pg2::kOutputWritten) return false;
    std::array<std::uint8_t, kGameMapSize> game_map;
    build_game_map(map, map_number, game_map);
    if (!pg2::write_output(set, 0, game_map)) return false;
    // A slice is made whole in memory, then written with one write call.
    static std::array<std::uint8_t, pg2::kSliceFileSize> slice_file;
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        pg2::keep_unless_own(set, 1 + slice);
        fill_slice_file(canvas, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown, slice_file);
        if (!pg2::write_output(set, 1 + slice, slice_file)) return false;
    }
    return true;
}

}  // namespace

// `argv[1]` is the text map, `argv[2]` the map number.
int main(int argc, char** argv) {
    if (argc < 3) {
        usage();
        return kStatusMissingArguments;
    }
    const std::int32_t map_number = decimal_number(argv[2]);
    if (map_number < pg2::kLowestMapNumber || map_number > pg2::kHighestMapNumber) {
        usage();
        std::printf("\nMap number must be between 32 and 99.\n");
        return kStatusBadMapNumber;
    }
    // Megabytes each (the canvas, the library), held once for the process.
    static TextMap text_map;
    static TileLibrary tile_library;
    static HexCanvas hex_canvas;
    const int status = read_inputs(argv[1], text_map, tile_library, hex_canvas);
    if (status != kStatusSuccess) return status;
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set(kToolName);
    if (!write_outputs(set, map_number, text_map, hex_canvas) ||
        pg2::commit_outputs(set) != pg2::kOutputWritten) {
        pg2::print_write_failure(set);
        return kStatusOutputFailed;
    }
    for (int slice = 1; slice < set.count; ++slice)  // in the order the slices were written
        if (const char* edit = pg2::kept_as(set, slice))
            std::printf("Kept the edited %s as %s.\n", set.outputs[slice].name.c_str(), edit);
    return kStatusSuccess;
}
