// Fuzz target: the tile library painter and the bitmap slicer.
//
// The input (laid out in library_input.h) gives a map of terrain set and tile numbers,
// where a valid pfpdata.idx puts each terrain set, and the bytes of til.pfp. The target
// writes the three files and runs korvex's steps on them: read_text_map, read_tile_index,
// load_tile_library (reads every tile block and paints the hex canvas), then
// write_bitmap_slices. Checked:
//   - every step succeeds (the index is valid, til.pfp is a readable file);
//   - no hex paints below its own 50 rows: the canvas is 0 below the map's last row of tiles;
//   - all twelve slices are written, each 921654 bytes with the 54-byte BMP header.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "korvex/bitmap_slices.h"
#include "korvex/driver.h"
#include "korvex/output_file.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"
#include "library_input.h"

namespace {

constexpr int kRowSpacing = 50;
constexpr int kOddColumnDrop = 25;
constexpr int kTileRows = 50;

// The BMP header korvex writes for a 640 x 480 slice.
constexpr std::uint8_t kSliceHeader[korvex::kBmpHeaderSize] = {
    'B',  'M', 0x36, 0x10, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
    0x80, 2,   0,    0,    0xE0, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
    0,    0,   0,    0,    0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};

void check_nothing_painted_below_the_map(int width, int height) {
    using namespace korvex;
    const int drop = width > 1 ? kOddColumnDrop : 0;
    const int first_clear_y = kRowSpacing * (height - 1) + drop + kTileRows;
    for (int y = first_clear_y; y < kCanvasSize; ++y) {
        for (int x = 0; x < kCanvasSize; ++x)
            FUZZ_CHECK(hex_canvas[canvas_place(x, y)] == 0);
    }
}

void check_slices() {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            char name[32];
            std::snprintf(name, sizeof name, "map45%d%d.bmp", i, j);
            FUZZ_CHECK(fuzz_support::file_size(name) == korvex::kSliceFileSize);
            std::FILE* file = std::fopen(name, "rb");
            FUZZ_CHECK(file != nullptr);
            std::uint8_t header[korvex::kBmpHeaderSize];
            const bool got = std::fread(header, 1, sizeof header, file) == sizeof header;
            std::fclose(file);
            FUZZ_CHECK(got && std::memcmp(header, kSliceHeader, sizeof header) == 0);
            fuzz_support::remove_file(name);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(korvex::take_map_number("45"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    const fuzz_support::LibraryInput input = fuzz_support::parse_library_input({data, size});
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_library_files(input, "map.txt");

    reset_text_map();
    reset_tile_index();
    reset_hex_canvas();
    FUZZ_CHECK(read_text_map("map.txt") == kTextMapRead);
    FUZZ_CHECK(map_width == input.width && map_height == input.height);
    FUZZ_CHECK(read_tile_index() == kTileIndexRead);
    FUZZ_CHECK(load_tile_library() == kTileLibraryPainted);
    check_nothing_painted_below_the_map(input.width, input.height);

    FUZZ_CHECK(write_bitmap_slices() == kOutputWritten);
    FUZZ_CHECK(commit_output_files() == kOutputWritten);
    check_slices();
    return 0;
}
