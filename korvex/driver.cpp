// KORVEX driver.
//
//   korvex mapname n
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
// | 0      | Map<n>.map and the twelve slices written       | nothing                             |
// | 0      | the same, and a file that stood at a slice's   | `Kept the edited <slice> as         |
// |        | name was no unchanged slice of korvex's (one   | <edit>.` (map4511.bmp,              |
// |        | line each, in the order the slices are written)| map4511.edit1.bmp)                  |
//
// These are the messages and statuses of the README's table (korvex, "Messages and exit
// statuses"); tests/docs checks that the two tables agree.
//
// No output file exists before all three inputs have been read. The outputs replace
// the files of an earlier run all together or not at all (common/io/output_file.h): a
// rename that fails part way puts the outputs renamed before it back. An edited slice is
// kept under its edit name (common/io/marked_bmp.h) only by a run that succeeds.
#include "korvex/driver.h"

#include <cstdio>

#include "common/format/slice_layout.h"
#include "common/format/version.h"
#include "common/io/marked_bmp.h"
#include "common/io/output_file.h"
#include "korvex/bitmap_slices.h"
#include "korvex/game_map.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"

namespace korvex {

namespace {

std::int32_t map_number_value;

// The first piece of the usage text names the project version (common/format/version.h).
constexpr const char kTitlePiece[] = "\nKORVEX\n  Version " PG2_VERSION;

constexpr const char* kUsagePieces[] = {
    kTitlePiece,
    "\nKORVEX converts a Pacific General map to a Panzer General 2\n",
    "map and generates bitmaps that can be edited and converted with\n",
    "TALBEN to shp files which are used by PG2 \n",
    "USAGE:\n",
    "KORVEX mapname n \n",
    "  mapname is the name of a Tidemark ascii map file\n",
    "  n is the map number of the PG2 file (32-99)\n",
    "     the output will be named pgmapxx etc.\n",
};

int report_output_failure() {
    pg2::print_write_failure(pg2::failed_output_name());
    return kStatusOutputFailed;
}

}  // namespace

const std::int32_t& map_number = map_number_value;

void usage() {
    for (const char* piece : kUsagePieces)
        std::fputs(piece, stdout);
}

bool take_map_number(const char* argument) {
    map_number_value = decimal_number(argument);
    return map_number_value >= pg2::kLowestMapNumber && map_number_value <= pg2::kHighestMapNumber;
}

int run_korvex(int argc, const char* const* argv) {
    if (argc < 3) {
        usage();
        return kStatusMissingArguments;
    }
    if (!take_map_number(argv[2])) {
        usage();
        std::printf("\nMap number must be between 32 and 99.\n");
        return kStatusBadMapNumber;
    }
    const char* map_file = argv[1];
    switch (read_text_map(map_file)) {
        case kTextMapRead:
            break;
        case kTextMapTooLarge:
            std::printf("\nMap %s is %d x %d hexes; at most 44 x 39 fit.\n", map_file,
                        static_cast<int>(map_width), static_cast<int>(map_height));
            return kStatusMapTooLarge;
        default:
            usage();
            std::printf("\nCould not open map file %s\n", map_file);
            return kStatusMapFileUnreadable;
    }
    if (read_tile_index() != kTileIndexRead) {
        std::printf("Problem with pfpdata.idx\n");
        return kStatusTileIndexProblem;
    }
    if (load_tile_library() == kTileLibraryUnreadable) {
        std::printf("Could not open til.pfp\n");
        return kStatusTileLibraryUnreadable;
    }
    // The thirteen outputs are one set (common/io/output_file.h).
    pg2::guard_outputs_against_signals();
    if (write_game_map() != pg2::kOutputWritten || write_bitmap_slices() != pg2::kOutputWritten) {
        pg2::discard_output_files();
        return report_output_failure();
    }
    if (pg2::commit_output_files() != pg2::kOutputWritten) return report_output_failure();
    pg2::print_kept_edits(kept_slices);  // in the order the slices were written
    return kStatusSuccess;
}

}  // namespace korvex
