// Fuzz target: the tile library painter and the bitmap slicer.
//
// The input (laid out in library_input.h) gives a window of up to 4 x 2 map cells of
// terrain set and tile numbers anywhere up to column 43, where a valid pfpdata.idx puts
// each terrain set, the bytes of til.pfp, and a band of one slice. The target writes the
// three files (each only when it changed) and runs korvex's steps on them: read_text_map,
// read_tile_index, load_tile_library (til.pfp into memory) and paint_hex_canvas (every hex
// onto the canvas). Then fill_slice_file makes the chosen slice file in memory. Checked:
//   - every step succeeds (the index is valid, til.pfp is a readable file);
//   - no hex paints below its own 50 rows: the canvas is 0 below the map's last row of
//     tiles; and none paints left of its own column: the canvas is 0 left of the window;
//   - the slice is a whole BMP: korvex's 54-byte header for 640 x 480 with the check value
//     of its pixels, and the chosen band of 16 of its rows, from the bottom one up, holds
//     the source palette colour of each canvas place as blue, green, red.
// Making all twelve slices would cost about eight times the rest of a run and add nothing: the
// slicer turns every canvas value into its colour alike, whatever the canvas holds, and
// korvex's tests check every slice.
//
// Inputs are capped at 32 KiB: a few tile blocks; tile positions past the end of a block,
// codes that run to its end and a til.pfp that ends inside a block are all reachable in
// far less. The canvas is kept from input to input: the target clears the rows that the
// input's map could paint, which the first check has shown to be all that it painted.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"
#include "common/format/marked_bmp.h"
#include "fuzz_support.h"
#include "korvex/bitmap_slices.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"
#include "library_input.h"

namespace {

constexpr std::size_t kMaxInput = 32 * 1024;
constexpr int kRowSpacing = 50;
constexpr int kOddColumnDrop = 25;
constexpr int kTileRows = 50;
constexpr int kColumnSpacing = 45;

// Where the slices lie on the canvas: slice (i, j) shows x from 640 i + 45 and y from
// 480 j + 23 on.
constexpr int kFirstSliceX = 45;
constexpr int kFirstSliceY0 = 22;
using pg2::kSliceFileSize;
using pg2::kSliceHeight;
using pg2::kSlicesDown;
using pg2::kSliceWidth;
constexpr int kBandRows = fuzz_support::kLibraryBandRows;
constexpr int kBytesPerPixel = pg2::kPixelBytes;
constexpr std::size_t kSliceRowSize = pg2::kSliceRowBytes;  // no padding

// The BMP header korvex writes for a slice: file length, sizes, planes and bits per pixel;
// every other field 0 but bytes 6 to 9, the check value (compared apart).
constexpr auto kSliceHeader = [] {
    std::array<std::uint8_t, pg2::kBmpHeaderSize> header{};
    pg2::put_bmp_header(
        header.data(),
        {.file_size = pg2::kSliceFileSize, .width = pg2::kSliceWidth, .height = pg2::kSliceHeight});
    return header;
}();

// The first canvas row that no tile of the map reaches.
int first_clear_row(int width, int height) {
    const int drop = width > 1 ? kOddColumnDrop : 0;
    return kRowSpacing * (height - 1) + drop + kTileRows;
}

// Whether the canvas is 0 at x from 0 to `width` - 1 in rows `from` to `to` - 1. Most
// inputs have all 4 MB looked at here, so it goes by machine words, without the address
// checks (every place read lies on the canvas; the bounds are checked first).
__attribute__((no_sanitize("address", "undefined"))) bool canvas_is_zero(
    const korvex::HexCanvas& canvas, int from, int to, int width) {
    using korvex::kCanvasSize;
    FUZZ_CHECK(0 <= from && from <= to && to <= kCanvasSize && 0 <= width && width <= kCanvasSize);
    const auto bytes = static_cast<std::size_t>(width);
    std::uint64_t seen = 0;
    for (int y = from; y < to; ++y) {
        const std::uint8_t* row = canvas.places + korvex::canvas_place(0, y);
        std::size_t x = 0;
        for (; x + 8 <= bytes; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            seen |= word;
        }
        for (; x < bytes; ++x)
            seen |= row[x];
    }
    return seen == 0;
}

// Whether the band's rows, from the bottom one up, hold the colour of every canvas place
// of rows y0 + 16 down to y0 + 1, x from x0 on, as blue, green, red. Like canvas_is_zero
// it compares every place of every input, so it runs without the address checks: the band
// lies on the canvas (the slices do) and `rows` holds the band.
__attribute__((no_sanitize("address", "undefined"))) bool band_matches_canvas(
    const korvex::HexCanvas& canvas, const std::uint8_t* rows, int x0, int y0) {
    using namespace korvex;
    unsigned differ = 0;
    for (int r = 0; r < kBandRows; ++r) {
        const std::uint8_t* pixel = rows + r * kSliceRowSize;
        const std::uint8_t* values = canvas.places + canvas_place(x0, y0 + kBandRows - r);
        for (int x = 0; x < kSliceWidth; ++x, pixel += kBytesPerPixel) {
            const std::uint8_t* colour = source_palette[values[x]];
            differ |= (pixel[0] ^ colour[2]) | (pixel[1] ^ colour[1]) | (pixel[2] ^ colour[0]);
        }
    }
    return differ == 0;
}

void check_slice_band(const korvex::HexCanvas& canvas, int slice, int band) {
    using namespace korvex;
    const int i = slice / kSlicesDown;
    const int j = slice % kSlicesDown;
    const int x0 = kSliceWidth * i + kFirstSliceX;
    // The band shows canvas rows y0 + 1 to y0 + 16, file rows 464 - 16 band and on.
    const int y0 = kSliceHeight * j + kFirstSliceY0 + kBandRows * band;
    const int first_file_row = kSliceHeight - kBandRows * (band + 1);
    // One byte more than the slice file, so that a slice written too long shows there.
    static std::array<std::uint8_t, kSliceFileSize + 1> file;
    constexpr std::uint8_t kGuard = 0xA5;
    file.back() = kGuard;
    fill_slice_file(canvas, i, j, std::span(file).first<kSliceFileSize>());
    FUZZ_CHECK(file.back() == kGuard);
    FUZZ_CHECK(
        std::equal(kSliceHeader.begin(), kSliceHeader.begin() + pg2::kCheckValueAt, file.begin()));
    FUZZ_CHECK(std::equal(kSliceHeader.begin() + pg2::kCheckValueAt + 4, kSliceHeader.end(),
                          file.begin() + pg2::kCheckValueAt + 4));
    FUZZ_CHECK(pg2::get_le32(file.data() + pg2::kCheckValueAt) ==
               pg2::check_value(std::span(file).subspan(pg2::kBmpHeaderSize,
                                                        kSliceFileSize - pg2::kBmpHeaderSize),
                                pg2::BmpMark::kKorvexSlice));
    FUZZ_CHECK(band_matches_canvas(
        canvas, file.data() + pg2::kBmpHeaderSize + first_file_row * kSliceRowSize, x0, y0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::default_max_len(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    static TextMap map;
    static TileBlockOffsets offsets;
    static TileLibrary library;
    static HexCanvas canvas;
    const fuzz_support::LibraryInput input = fuzz_support::parse_library_input({data, size});
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_library_files(input, "map.txt");

    FUZZ_CHECK(read_text_map("map.txt", map) == kTextMapRead);
    FUZZ_CHECK(map.width == input.map_width() && map.height == input.height);
    FUZZ_CHECK(read_tile_index(offsets) == kTileIndexRead);
    FUZZ_CHECK(load_tile_library(offsets, library) == kTileLibraryRead);
    paint_hex_canvas(map, library, canvas);
    const int clear_from = first_clear_row(input.map_width(), input.height);
    FUZZ_CHECK(canvas_is_zero(canvas, clear_from, kCanvasSize, kCanvasSize));
    FUZZ_CHECK(canvas_is_zero(canvas, 0, clear_from, kColumnSpacing * input.window_left));

    check_slice_band(canvas, input.checked_slice, input.checked_band);
    std::memset(canvas.places, 0, static_cast<std::size_t>(clear_from) * kCanvasSize);
    return 0;
}
