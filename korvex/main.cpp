// korvex mapname n: converts a Tidemark ASCII map with the Pacific General terrain art in
// the working folder into a PG2 map file and twelve bitmap slices.
//
// The driver: the command line, the run order of the steps, the writing of the outputs, and
// every message and exit status.
//
// | Status | When                                           | Prints                              |
// |--------|------------------------------------------------|-------------------------------------|
// | 0      | --help as the only argument                    | usage text, `More in the manual     |
// |        |                                                | page korvex(1) (REFERENCE.txt on    |
// |        |                                                | Windows) and in README.md.`         |
// | 0      | --version as the only argument                 | `korvex <version>`                  |
// | 5      | fewer than two arguments                       | usage text                          |
// | 6      | n below 32 or above 99                         | usage text, `Map number must be     |
// |        |                                                | between 32 and 99.`                 |
// | 1      | the text map cannot be opened or read          | usage text, `Could not open map     |
// |        |                                                | file <mapname>`                     |
// | 7      | the text map has more than 44 x 39 hexes       | `Map <mapname> is <w> x <h> hexes;  |
// |        |                                                | at most 44 x 39 fit.`               |
// | 7      | the text map has no column or no row (an empty | `Map <mapname> is <w> x <h> hexes;  |
// |        | file, the game's Map45.map, random bytes)      | a map has at least one.`            |
// | 1      | the text map ends before its last hex          | usage text, `Map file <mapname>     |
// |        |                                                | ends after <read> of its <hexes>    |
// |        |                                                | hexes.`                             |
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
// | 0      | Map<n>.map, the twelve slices and the record   | nothing                             |
// |        | written                                        |                                     |
// | 0      | the same, and an edited slice merged with no   | `Carried the painting of <slice>    |
// |        | painting on a changed hex (one line each, in   | over to the new map.`               |
// |        | the order the slices are written)              |                                     |
// | 0      | the same, and the merge overwrote painted      | `Kept the edited <slice> as <edit>: |
// |        | pixels: the edited file kept too               | <count> painted pixel<s> lay on     |
// |        |                                                | changed hexes.`                     |
// | 0      | the same, and an edited slice that could not   | `Kept the edited <slice> as         |
// |        | be merged kept (no usable record, no 640 x 480 | <edit>.` (map4511.bmp,              |
// |        | BMP, cut short)                                | map4511.edit1.bmp)                  |
//
// These are the messages and statuses of the manual page's EXIT STATUS (man/korvex.1.in);
// tests/docs checks that the two agree.
//
// No output file exists before all three inputs have been read. The fourteen outputs are one
// output set (common/io/output_set.h): they replace the files of an earlier run all together
// or not at all, and an edited slice is kept under its edit name only by a run that succeeds.
// On Windows, in a console window of its own (korvex.exe double-clicked), it asks for Enter
// before it ends, whatever the status (common/io/console_pause.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/format/file_name.h"
#include "common/format/marked_bmp.h"
#include "common/format/numbers.h"
#include "common/format/palette_matcher.h"
#include "common/format/slice_layout.h"
#include "common/format/version.h"
#include "common/io/bmp_colours.h"
#include "common/io/console_pause.h"
#include "common/io/output_set.h"
#include "common/io/own_picture.h"
#include "common/io/standard_options.h"
#include "korvex/bitmap_slices.h"
#include "korvex/game_map.h"
#include "korvex/map_record.h"
#include "korvex/slice_merge.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"

namespace {

using namespace korvex;

// The program's name in the names of its temporaries (common/io/output_set.h), in --version
// and in its manual page's.
constexpr char kToolName[] = "korvex";

// Exit statuses.
constexpr int kStatusSuccess = 0;
constexpr int kStatusMapFileUnreadable = 1;  // cannot be opened or read, or cut short
constexpr int kStatusTileIndexProblem = 2;
constexpr int kStatusTileLibraryUnreadable = 3;
constexpr int kStatusOutputFailed = 4;
constexpr int kStatusMissingArguments = 5;
constexpr int kStatusBadMapNumber = 6;
constexpr int kStatusMapSizeRefused = 7;  // more than 44 x 39 hexes, or none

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

// Reads the three inputs into `map` and `library`, noting what it read of the terrain art in
// `art`, and paints `canvas` (all 0 before); kStatusSuccess or the failure's status, its
// message printed.
int read_inputs(const char* map_file, TextMap& map, TileLibrary& library, HexCanvas& canvas,
                TerrainArt& art) {
    std::int32_t hexes_read = 0;
    switch (read_text_map(map_file, map, &hexes_read)) {
        case kTextMapRead:
            break;
        case kTextMapTooLarge:
            std::printf("\nMap %s is %d x %d hexes; at most 44 x 39 fit.\n", map_file,
                        static_cast<int>(map.width), static_cast<int>(map.height));
            return kStatusMapSizeRefused;
        case kTextMapEmpty:
            std::printf("\nMap %s is %d x %d hexes; a map has at least one.\n", map_file,
                        static_cast<int>(map.width), static_cast<int>(map.height));
            return kStatusMapSizeRefused;
        case kTextMapCutShort:
            // Both sizes are 1 to 44 and 1 to 39 here.
            usage();
            std::printf("\nMap file %s ends after %d of its %d hexes.\n", map_file,
                        static_cast<int>(hexes_read), static_cast<int>(map.width * map.height));
            return kStatusMapFileUnreadable;
        default:
            usage();
            std::printf("\nCould not open map file %s\n", map_file);
            return kStatusMapFileUnreadable;
    }
    TileBlockOffsets offsets;
    if (read_tile_index(offsets, &art.index) != kTileIndexRead) {
        std::printf("Problem with pfpdata.idx\n");
        return kStatusTileIndexProblem;
    }
    if (load_tile_library(offsets, library, &art.library) != kTileLibraryRead) {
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

// The outputs of a run: the map file, the twelve slices in the order 00, 01, ... 23, and the
// record of the map painted.
constexpr int kMapFileOutput = 0;
constexpr int kFirstSliceOutput = 1;
constexpr int kRecordOutput = kFirstSliceOutput + pg2::kSliceCount;

// What became of the file at a slice's name, for the line the run prints about it.
struct SliceFate {
    bool carried = false;  // its painting was carried over to the new map
    int overwritten = 0;   // painted pixels that lay on changed hexes
};

// The new map, and the previous one painted again from its record when an edited slice asks
// for it.
struct Maps {
    const TextMap& map;
    const TileLibrary& library;
    const HexCanvas& canvas;
    const TerrainArt& art;
    HexCanvas& previous_canvas;
    int previous = -1;  // kRecordUsable or another result of read_map_record; -1: not read yet
};

// Whether the previous map can be painted again: the record at the record output's name is
// whole and of this art. Read and painted once, when the first edited slice asks.
bool previous_map_painted(const pg2::OutputSet& set, Maps& maps) {
    if (maps.previous < 0) {
        static TextMap previous_map;
        const bool a_file = pg2::old_file(set, kRecordOutput).standing == pg2::Standing::kFile;
        maps.previous = a_file ? read_map_record(set.outputs[kRecordOutput].name.c_str(), maps.art,
                                                 previous_map)
                               : kNoRecord;
        if (maps.previous == kRecordUsable)
            paint_hex_canvas(previous_map, maps.library, maps.previous_canvas);
    }
    return maps.previous == kRecordUsable;
}

// Slice `slice` of the new map into the set, `file` holding it as fill_slice_file made it. A
// file at its name that is not korvex's own is the map maker's: where its painting can be
// carried over to the new map, the merged slice is written instead, and the edit is kept only
// where the new map overwrote painted pixels; without the previous map, it is kept unless it
// holds no painting; a file that is no whole slice is kept.
bool write_slice(pg2::OutputSet& set, int slice, Maps& maps,
                 std::span<std::uint8_t, pg2::kSliceFileSize> file, SliceFate& fate) {
    const int output = kFirstSliceOutput + slice;
    const int i = slice / pg2::kSlicesDown, j = slice % pg2::kSlicesDown;
    pg2::keep_unless_own(set, output);
    const char* name = set.outputs[output].name.c_str();
    if (!set.outputs[output].keep || pg2::old_file(set, output).standing != pg2::Standing::kFile)
        return pg2::write_output(set, output, file);
    // The edited slice, its rows as the file holds them: bottom row first.
    static std::uint8_t edited[kSlicePixelBytes];
    if (!pg2::read_whole_bmp_pixels(name, pg2::kSliceWidth, pg2::kSliceHeight, edited))
        return pg2::write_output(set, output, file);
    const SlicePixels pixels(edited, kSlicePixelBytes);
    if (!previous_map_painted(set, maps)) {
        if (pg2::same_game_colours(pixels, file.subspan(pg2::kBmpHeaderSize)))
            set.outputs[output].keep = false;
        return pg2::write_output(set, output, file);
    }
    static std::array<std::uint8_t, pg2::kSliceFileSize> merged;
    std::copy(file.begin(), file.end(), merged.begin());
    const MergeCounts counts = merge_slice(maps.previous_canvas, maps.canvas, i, j, pixels, merged);
    if (!counts.painted) {
        set.outputs[output].keep = false;
        return pg2::write_output(set, output, file);
    }
    set.outputs[output].keep = counts.overwritten > 0;
    fate = {counts.overwritten == 0, counts.overwritten};
    return pg2::write_output(set, output, merged);
}

// The outputs, written under their temporary names; false at the first that cannot be written,
// no later one written then.
bool write_outputs(pg2::OutputSet& set, int map_number, Maps& maps,
                   std::span<SliceFate, pg2::kSliceCount> fates) {
    pg2::FileName name;
    name.format("Map%d.map", map_number);
    pg2::add_output(set, name.c_str());
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        pg2::name_slice(name, map_number, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown);
        pg2::add_output(set, name.c_str(), is_own_slice);
    }
    name.format("map%02d.korvex", map_number);
    pg2::add_output(set, name.c_str());
    if (pg2::start_outputs(set) != pg2::kOutputWritten) return false;
    std::array<std::uint8_t, kGameMapSize> game_map;
    build_game_map(maps.map, map_number, game_map);
    if (!pg2::write_output(set, kMapFileOutput, game_map)) return false;
    // A slice is made whole in memory, then written with one write call.
    static std::array<std::uint8_t, pg2::kSliceFileSize> slice_file;
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        fill_slice_file(maps.canvas, slice / pg2::kSlicesDown, slice % pg2::kSlicesDown,
                        slice_file);
        if (!write_slice(set, slice, maps, slice_file, fates[slice])) return false;
    }
    std::array<std::uint8_t, kMostRecordSize> record;
    const std::size_t size = build_map_record(maps.map, maps.art, record);
    return pg2::write_output(set, kRecordOutput, std::span(record).first(size));
}

// One line for each slice whose painting was carried over or whose edit was kept, in the
// order of the slices.
void print_slice_lines(const pg2::OutputSet& set, std::span<const SliceFate> fates) {
    for (int slice = 0; slice < pg2::kSliceCount; ++slice) {
        const char* name = set.outputs[kFirstSliceOutput + slice].name.c_str();
        const char* edit = pg2::kept_as(set, kFirstSliceOutput + slice);
        const int overwritten = fates[slice].overwritten;
        if (edit != nullptr && overwritten > 0) {
            std::printf("Kept the edited %s as %s: %d painted pixel%s lay on changed hexes.\n",
                        name, edit, overwritten, overwritten == 1 ? "" : "s");
        } else if (edit != nullptr) {
            std::printf("Kept the edited %s as %s.\n", name, edit);
        } else if (fates[slice].carried) {
            std::printf("Carried the painting of %s over to the new map.\n", name);
        }
    }
}

// `argv[1]` is the text map, `argv[2]` the map number.
int run_korvex(int argc, const char* const argv[]) {
    if (pg2::answer_standard_option(argc, argv, {kToolName, kToolName, usage}))
        return kStatusSuccess;
    if (argc < 3) {
        usage();
        return kStatusMissingArguments;
    }
    const std::int32_t map_number = pg2::decimal_number(argv[2]);
    if (!pg2::is_map_number(map_number)) {
        usage();
        std::printf("\nMap number must be between 32 and 99.\n");
        return kStatusBadMapNumber;
    }
    // Megabytes each (the canvases, the library), held once for the process.
    static TextMap text_map;
    static TileLibrary tile_library;
    static HexCanvas hex_canvas, previous_canvas;
    TerrainArt art;
    const int status = read_inputs(argv[1], text_map, tile_library, hex_canvas, art);
    if (status != kStatusSuccess) return status;
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set(kToolName);
    Maps maps = {text_map, tile_library, hex_canvas, art, previous_canvas};
    SliceFate fates[pg2::kSliceCount];
    if (!write_outputs(set, map_number, maps, fates) ||
        pg2::commit_outputs(set) != pg2::kOutputWritten) {
        pg2::print_write_failure(set);
        return kStatusOutputFailed;
    }
    print_slice_lines(set, fates);
    return kStatusSuccess;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run_korvex(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
