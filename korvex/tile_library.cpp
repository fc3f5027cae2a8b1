// Tile library and hex canvas.
//
// til.pfp holds one tile block per terrain set, starting at the offset that
// pfpdata.idx gives; blocks may overlap or share bytes. Within a block (positions from its
// first byte):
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
// til.pfp is read once, front to back, as far as the last block reaches (with 24-bit offsets
// at most 16 MiB and a block), and each set's block is taken from memory: the 188416 bytes
// from its offset, those past the end of the file 255.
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

#include "common/format/hex_layout.h"
#include "common/format/little_endian.h"
#include "common/format/shape_format.h"
#include "common/io/file.h"

namespace korvex {

namespace {

using pg2::kTileRows;
constexpr int kTileNumbers = 256;
constexpr std::size_t kTileHeaderSize = 24;
constexpr std::size_t kDirectoryStart = 8;
constexpr std::size_t kDirectoryEntrySize = 8;
// Block places that the file cannot fill.
constexpr std::uint8_t kPastEndOfFile = 255;

using pg2::kEndOfRow;
using pg2::kSkipCode;

// ---- Tiles worked out into stretches ----------------------------------------------------

// A tile's row codes worked out into the stretches of pixels that it paints: runs that
// follow one another in a tile row join into one stretch, and pixels at run position
// kCanvasSize or beyond, which lie right of the canvas wherever the tile stands, are dropped.
// A terrain set's tiles are worked out once each, when first painted, and every hex is then
// painted stretch by stretch, most tile rows with one copy: decoding the codes for every hex,
// the sample map's painting took 1.6 ms instead of 0.4.
struct Stretch {
    std::uint16_t tile_row;
    std::uint16_t position;  // the run position of its first pixel
    std::uint16_t count;
    std::uint32_t pixels;  // where its pixels begin in the pool's pixels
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
struct Pool {
    std::uint8_t pixels[kPoolPixels];
    Stretch stretches[kPoolStretches];
    std::size_t pixels_used;
    std::size_t stretches_used;
};
// The painter's working memory: what is in it lasts only for one terrain set (or one tile).
Pool stretch_pool;

// Works `tile` out into the pool; false, with the pool too full for it, when it does not fit.
// A code whose bytes run past the end of `tile` ends the tile there.
bool work_out(std::span<const std::uint8_t> tile, Pool& pool, WorkedOut& worked_out) {
    worked_out = {tile.size() >= kTileHeaderSize, static_cast<std::uint32_t>(pool.stretches_used),
                  0};
    if (!worked_out.has_header) return true;
    std::size_t at = kTileHeaderSize;
    int tile_row = 0;
    int position = 0;
    Stretch* last = nullptr;  // the stretch a run that follows it joins
    // A run of `count` pixels at `position`: the value at `values` again and again (a fill
    // run), or the values from `values` on (a literal run).
    auto add_run = [&](int count, const std::uint8_t* values, bool literal) {
        const int shown = std::clamp(kCanvasSize - position, 0, count);
        if (shown > 0) {
            if (pool.pixels_used + static_cast<std::size_t>(shown) > kPoolPixels) return false;
            if (last == nullptr || last->tile_row != tile_row ||
                last->position + last->count != position) {
                if (pool.stretches_used == kPoolStretches) return false;
                last = &pool.stretches[pool.stretches_used++];
                *last = {static_cast<std::uint16_t>(tile_row), static_cast<std::uint16_t>(position),
                         0, static_cast<std::uint32_t>(pool.pixels_used)};
                ++worked_out.count;
            }
            std::uint8_t* const to = pool.pixels + pool.pixels_used;
            if (literal) {
                std::memcpy(to, values, static_cast<std::size_t>(shown));
            } else {
                std::memset(to, *values, static_cast<std::size_t>(shown));
            }
            pool.pixels_used += static_cast<std::size_t>(shown);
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
            fits = add_run(code / 2, &tile[at++], false);
        } else {  // literal run, cut short where the data ends
            const int count = static_cast<int>(std::min<std::size_t>(code / 2, tile.size() - at));
            fits = add_run(count, tile.data() + at, true);
            at += static_cast<std::size_t>(count);
        }
        if (!fits) return false;
    }
    return true;
}

// Copies `count` bytes through the C library's memcpy, out of the compiler's sight: knowing
// that a stretch holds at most 2000 pixels, the compiler puts in a string instruction of its
// own, whose start-up cost on the stretches of 3 to 60 pixels that most tile rows are made
// the sample map's painting about 0.3 ms longer.
[[gnu::noinline]] void copy_pixels(std::uint8_t* to, const std::uint8_t* from, int count) {
    std::memcpy(to, from, static_cast<std::size_t>(count));
}

// Paints a tile worked out at the place of the map cell (column, row); pixels right of the
// canvas are dropped.
void paint_worked_out(int column, int row, const WorkedOut& tile, const Pool& pool,
                      HexCanvas& canvas) {
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return;
    if (!tile.has_header) return;
    const int x0 = pg2::hex_anchor_x(column);
    const int y0 = pg2::hex_anchor_y(column, row);
    for (std::uint32_t i = tile.first; i < tile.first + tile.count; ++i) {
        const Stretch& stretch = pool.stretches[i];
        const int shown = std::min<int>(stretch.count, kCanvasSize - (x0 + stretch.position));
        if (shown > 0)
            copy_pixels(canvas.places + canvas_place(x0 + stretch.position, y0 + stretch.tile_row),
                        pool.pixels + stretch.pixels, shown);
    }
}

// Tile `number` of `block`, from its data position to the end of the block.
std::span<const std::uint8_t> tile_of(std::span<const std::uint8_t, kTileBlockSize> block,
                                      int number) {
    const std::size_t data =
        pg2::get_le24(block.data() + kDirectoryStart + kDirectoryEntrySize * number);
    return data < block.size() ? block.subspan(data) : block.last(0);
}

// Paints the map cells of terrain set `set`, each of its tiles worked out when first painted.
void paint_terrain_set(const TextMap& map, int set,
                       std::span<const std::uint8_t, kTileBlockSize> block, HexCanvas& canvas) {
    WorkedOut tiles[kTileNumbers];
    bool worked_out[kTileNumbers] = {};
    Pool& pool = stretch_pool;
    pool.pixels_used = pool.stretches_used = 0;
    const int rows = std::min<int>(map.height, kGridRows);
    const int columns = std::min<int>(map.width, kGridColumns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const MapCell& cell = map.cells[column][row];
            if (cell[kFieldTerrainSet] != set) continue;
            const int number = cell[kFieldTileNumber];
            if (!worked_out[number]) {
                const auto tile = tile_of(block, number);
                if (!work_out(tile, pool, tiles[number])) {
                    // The pool is full: it starts again with this tile, which then fits.
                    std::fill(std::begin(worked_out), std::end(worked_out), false);
                    pool.pixels_used = pool.stretches_used = 0;
                    work_out(tile, pool, tiles[number]);
                }
                worked_out[number] = true;
            }
            paint_worked_out(column, row, tiles[number], pool, canvas);
        }
    }
}

}  // namespace

int load_tile_library(const TileBlockOffsets& offsets, TileLibrary& library, ArtFile* read) {
    library.block_starts = {};
    const pg2::File file(std::fopen("til.pfp", "rb"));
    if (!file) return kTileLibraryUnreadable;
    // The blocks lie at offsets into the file: a pipe in its place is refused.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return kTileLibraryUnreadable;
    const auto last = static_cast<std::size_t>(
        std::clamp(*std::max_element(offsets.begin(), offsets.end()), 0, kLargestBlockOffset));
    const std::size_t got = std::fread(library.bytes, 1, last + kTileBlockSize, file.get());
    if (std::ferror(file.get())) return kTileLibraryUnreadable;
    if (read != nullptr) {
        *read = ArtFile{};
        take_art_bytes(*read, {library.bytes, got});
        const long end = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
        if (end >= 0) read->length = static_cast<std::uint64_t>(end);
    }
    // A block that starts past the end of the file is all 255, like the one that starts at
    // its end: each starts within the file or at its end, and 255 follows the file up to the
    // end of the last one.
    for (int set = 0; set < kTerrainSets; ++set)
        library.block_starts[set] = std::min(static_cast<std::size_t>(offsets[set]), got);
    const std::size_t end = std::min(last, got) + kTileBlockSize;
    if (end > got) std::memset(library.bytes + got, kPastEndOfFile, end - got);
    return kTileLibraryRead;
}

std::span<const std::uint8_t, kTileBlockSize> tile_block(const TileLibrary& library, int set) {
    return std::span<const std::uint8_t, kTileBlockSize>(library.bytes + library.block_starts[set],
                                                         kTileBlockSize);
}

void paint_hex_canvas(const TextMap& map, const TileLibrary& library, HexCanvas& canvas) {
    pg2::ask_for_huge_pages(&canvas, sizeof canvas);
    for (int set = 0; set < kTerrainSets; ++set)
        paint_terrain_set(map, set, tile_block(library, set), canvas);
}

// An empty pool holds any one tile, so that the work out always succeeds.
void decode_tile(int column, int row, std::span<const std::uint8_t> tile, HexCanvas& canvas) {
    WorkedOut worked_out;
    stretch_pool.pixels_used = stretch_pool.stretches_used = 0;
    work_out(tile, stretch_pool, worked_out);
    paint_worked_out(column, row, worked_out, stretch_pool, canvas);
}

}  // namespace korvex
