// Tile library and hex canvas.
//
// til.pfp holds one tile block per terrain set, starting at the offset that
// pfpdata.idx gives. Within a block (positions from its first byte):
//
// | position | size | content                                                  |
// |----------|------|----------------------------------------------------------|
// | 0        | 8    | not interpreted                                          |
// | 8 + 8 t  | 8    | directory entry of tile number t (0 to 255): bytes 0-2   |
// |          |      | the tile's data position D, unsigned 24-bit LE; 3-7 unused |
// | D        | 24   | tile header, not interpreted                             |
// | D + 24   | ...  | encoded rows: the codes of tile rows 0 to 49             |
//
// The rows are encoded with the row codes of a shape file (common/format/shape_format.h): 0 ends
// the row (the next one starts at run position 0), 1 k skips k places, an even b paints
// b / 2 pixels of the value after it, an odd b the (b - 1) / 2 values after it.
// A tile is 50 rows tall; it ends right after its 50th end-of-row code.
//
// Hexes stand in vertical columns 45 pixels apart, rows 50 pixels apart, and odd
// columns stand half a hex (25 pixels) lower. Tiles are about 60 pixels wide, so
// neighbouring columns overlap: sets are painted in terrain set order, within a
// set row by row and column by column, and a later pixel covers an earlier one.
#include "korvex/tile_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "common/format/little_endian.h"
#include "common/format/shape_format.h"
#include "common/io/file.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"

namespace korvex {

namespace {

constexpr int kColumnSpacing = 45;
constexpr int kRowSpacing = 50;
constexpr int kOddColumnDrop = 25;
constexpr int kTileRows = 50;
constexpr std::size_t kTileHeaderSize = 24;
constexpr std::size_t kDirectoryStart = 8;
constexpr std::size_t kDirectoryEntrySize = 8;
// Block buffer places that the file cannot fill.
constexpr std::uint8_t kPastEndOfFile = 255;

using pg2::kEndOfRow;
using pg2::kSkipCode;

constexpr std::size_t kCanvasBytes = std::size_t{kCanvasSize} * kCanvasSize;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The canvas is painted almost all over, so on Linux it is laid on whole 2 MiB pages that
// the kernel may back with huge pages: two page faults instead of about a thousand, which
// take about 2 ms, a tenth of the run.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
struct alignas(kHugePage) CanvasStorage {
    std::uint8_t cells[kCanvasBytes];
    std::uint8_t
        up_to_whole_pages[(kCanvasBytes + kHugePage - 1) / kHugePage * kHugePage - kCanvasBytes];
};
void ask_for_huge_pages(CanvasStorage& storage) {
    madvise(&storage, sizeof storage, MADV_HUGEPAGE);  // only a hint: without it, small pages
}
#else
struct CanvasStorage {
    std::uint8_t cells[kCanvasBytes];
};
void ask_for_huge_pages(CanvasStorage&) {}
#endif
CanvasStorage canvas_storage;
std::uint8_t (&canvas)[kCanvasBytes] = canvas_storage.cells;
// Only decode_tile paints, each tile within its own 50 rows: the canvas rows from this one
// down have been 0 since the program started or the canvas was last reset.
int first_unpainted_row = 0;
std::uint8_t block_buffer[kBlockBufferSize];

// ---- Tiles worked out into stretches ----------------------------------------------------

// A tile's row codes worked out into the stretches of pixels that it paints: runs that
// follow one another in a tile row join into one stretch, and pixels at run position
// kCanvasSize or beyond, which lie right of the canvas wherever the tile stands, are dropped.
// A terrain set's tiles are worked out once each, when first painted, and every hex is then
// painted stretch by stretch, most tile rows with one copy: decoding the codes for every hex,
// the sample map's painting took 2.5 ms instead of 1.4.
struct Stretch {
    std::uint16_t tile_row;
    std::uint16_t position;  // the run position of its first pixel
    std::uint16_t count;
    std::uint32_t pixels;  // where its pixels begin in stretch_pixels
};

// The stretches of one tile in the pool; none for a tile cut short inside its header.
struct WorkedOut {
    bool has_header = false;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The pool of the stretches worked out, for one terrain set at a time. A tile has at most
// kTileRows x kCanvasSize pixels on the canvas, so each of the two holds at least the largest
// tile.
constexpr std::size_t kMostTilePixels = std::size_t{kTileRows} * kCanvasSize;
constexpr std::size_t kPoolPixels = 4 * kMostTilePixels;
constexpr std::size_t kPoolStretches = kMostTilePixels;
std::uint8_t stretch_pixels[kPoolPixels];
Stretch stretches[kPoolStretches];
std::size_t pixels_used = 0;
std::size_t stretches_used = 0;

void empty_pool() {
    pixels_used = 0;
    stretches_used = 0;
}

// Works `tile` out into the pool; false, with the pool too full for it, when it does not fit.
// A code whose bytes run past the end of `tile` ends the tile there.
bool work_out(std::span<const std::uint8_t> tile, WorkedOut& worked_out) {
    worked_out = {tile.size() >= kTileHeaderSize, static_cast<std::uint32_t>(stretches_used), 0};
    if (!worked_out.has_header) return true;
    std::size_t at = kTileHeaderSize;
    int tile_row = 0;
    int position = 0;
    Stretch* last = nullptr;  // the stretch a run that follows it joins
    // A run of `count` pixels at `position`, put into the pool by put(to, shown).
    auto add_run = [&](int count, auto put) {
        const int shown = std::clamp(kCanvasSize - position, 0, count);
        if (shown > 0) {
            if (pixels_used + static_cast<std::size_t>(shown) > kPoolPixels) return false;
            if (last == nullptr || last->tile_row != tile_row ||
                last->position + last->count != position) {
                if (stretches_used == kPoolStretches) return false;
                last = &stretches[stretches_used++];
                *last = {static_cast<std::uint16_t>(tile_row), static_cast<std::uint16_t>(position),
                         0, static_cast<std::uint32_t>(pixels_used)};
                ++worked_out.count;
            }
            put(stretch_pixels + pixels_used, shown);
            pixels_used += static_cast<std::size_t>(shown);
            last->count = static_cast<std::uint16_t>(last->count + shown);
        }
        position += count;
        return true;
    };
    while (tile_row < kTileRows && at < tile.size()) {
        const std::uint8_t code = tile[at++];
        bool fits = true;
        if (code == kEndOfRow) {
            ++tile_row;
            position = 0;
        } else if (code == kSkipCode) {
            if (at == tile.size()) break;
            position += tile[at++];
        } else if (code % 2 == 0) {  // fill run
            if (at == tile.size()) break;
            const std::uint8_t value = tile[at++];
            fits = add_run(code / 2, [value](std::uint8_t* to, int shown) {
                std::memset(to, value, static_cast<std::size_t>(shown));
            });
        } else {  // literal run, cut short where the data ends
            const int count = static_cast<int>(std::min<std::size_t>(code / 2, tile.size() - at));
            const std::uint8_t* const values = tile.data() + at;
            fits = add_run(count, [values](std::uint8_t* to, int shown) {
                std::memcpy(to, values, static_cast<std::size_t>(shown));
            });
            at += static_cast<std::size_t>(count);
        }
        if (!fits) return false;
    }
    return true;
}

// Copies `count` bytes through the C library's memcpy, out of the compiler's sight: knowing
// that a stretch holds at most 2000 pixels, the compiler puts in a string instruction of its
// own, whose start-up cost on the stretches of 3 to 60 pixels that most tile rows are made
// the sample map's painting about 0.65 ms longer.
[[gnu::noinline]] void copy_pixels(std::uint8_t* to, const std::uint8_t* from, int count) {
    std::memcpy(to, from, static_cast<std::size_t>(count));
}

// Paints a tile worked out at the place of the map cell (column, row); pixels right of the
// canvas are dropped.
void paint_worked_out(int column, int row, const WorkedOut& tile) {
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return;
    if (!tile.has_header) return;
    const int x0 = kColumnSpacing * column;
    const int y0 = kRowSpacing * row + (column % 2 == 1 ? kOddColumnDrop : 0);
    first_unpainted_row = std::max(first_unpainted_row, y0 + kTileRows);
    for (std::uint32_t i = tile.first; i < tile.first + tile.count; ++i) {
        const Stretch& stretch = stretches[i];
        const int shown = std::min<int>(stretch.count, kCanvasSize - (x0 + stretch.position));
        if (shown > 0)
            copy_pixels(canvas + canvas_place(x0 + stretch.position, y0 + stretch.tile_row),
                        stretch_pixels + stretch.pixels, shown);
    }
}

// Reads the block at `offset` into the block buffer, padding past the end of
// the file with 255. Returns false when the file cannot be read.
bool read_tile_block(std::FILE* file, std::int32_t offset) {
    if (std::fseek(file, offset, SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(block_buffer, 1, sizeof block_buffer, file);
    if (std::ferror(file)) return false;
    std::clearerr(file);  // the end of the file here says nothing about the next block
    std::memset(block_buffer + got, kPastEndOfFile, sizeof block_buffer - got);
    return true;
}

std::size_t tile_data_position(int tile_number) {
    return static_cast<std::size_t>(
        pg2::get_le24(block_buffer + kDirectoryStart + kDirectoryEntrySize * tile_number));
}

// Paints the map cells of terrain set `set`, whose block is in the block buffer, each of
// its tiles worked out when first painted.
void paint_terrain_set(int set) {
    constexpr int kTileNumbers = 256;
    WorkedOut tiles[kTileNumbers];
    bool worked_out[kTileNumbers] = {};
    empty_pool();
    const int rows = std::min<int>(map_height, kGridRows);
    const int columns = std::min<int>(map_width, kGridColumns);
    const std::span<const std::uint8_t> block(block_buffer);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const MapCell& cell = map_cell_grid[column][row];
            if (cell[kFieldTerrainSet] != set) continue;
            const int number = cell[kFieldTileNumber];
            if (!worked_out[number]) {
                const std::size_t data = tile_data_position(number);
                const auto tile = data < block.size() ? block.subspan(data) : block.last(0);
                if (!work_out(tile, tiles[number])) {
                    // The pool is full: it starts again with this tile, which then fits.
                    std::fill(std::begin(worked_out), std::end(worked_out), false);
                    empty_pool();
                    work_out(tile, tiles[number]);
                }
                worked_out[number] = true;
            }
            paint_worked_out(column, row, tiles[number]);
        }
    }
}

}  // namespace

const std::uint8_t (&hex_canvas)[kCanvasSize * kCanvasSize] = canvas;

void reset_hex_canvas() {
    std::memset(canvas, 0, static_cast<std::size_t>(first_unpainted_row) * kCanvasSize);
    first_unpainted_row = 0;
}

// An empty pool holds any one tile, so that the work out always succeeds.
void decode_tile(int column, int row, std::span<const std::uint8_t> tile) {
    WorkedOut worked_out;
    empty_pool();
    work_out(tile, worked_out);
    paint_worked_out(column, row, worked_out);
}

int load_tile_library() {
    const pg2::File file(std::fopen("til.pfp", "rb"));
    if (!file) return kTileLibraryUnreadable;
    ask_for_huge_pages(canvas_storage);
    for (int set = 0; set < kTerrainSets; ++set) {
        if (!read_tile_block(file.get(), tile_block_offsets[set])) return kTileLibraryUnreadable;
        paint_terrain_set(set);
    }
    return kTileLibraryPainted;
}

}  // namespace korvex
