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
// The rows are encoded with the row codes of a shape file (common/shape_format.h): 0 ends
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

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "common/file.h"
#include "common/little_endian.h"
#include "common/shape_format.h"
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

// The `count` bytes of a run at `to`, from piece(at, i, size), which stores `size` bytes
// (8, 4 or 1) at `at` for the run's bytes from i on: the last 8 or 4 overlap those before,
// which they store again. Most runs hold 3 to 60 pixels; the compiler's inlined memset and
// memcpy take a string instruction for those, whose start-up cost made painting the sample
// map about 0.6 ms slower.
template <typename Piece>
void put_run(std::uint8_t* to, int count, Piece piece) {
    constexpr int kWord = 8;
    constexpr int kHalf = 4;
    if (count >= kWord) {
        for (int i = 0; i < count - kWord; i += kWord)
            piece(to + i, i, kWord);
        piece(to + count - kWord, count - kWord, kWord);
    } else if (count >= kHalf) {
        piece(to, 0, kHalf);
        piece(to + count - kHalf, count - kHalf, kHalf);
    } else {
        for (int i = 0; i < count; ++i)
            piece(to + i, i, 1);
    }
}

// One tile row on the canvas. A run is cut where the canvas ends on the right,
// and the pixels that remain are one stretch of the canvas row.
struct CanvasRow {
    int x0;
    std::uint8_t* row;  // the canvas row's first place

    // How many of `count` pixels from run position `position` on lie on the canvas.
    int on_canvas(int position, int count) const {
        return std::clamp(kCanvasSize - (x0 + position), 0, count);
    }
    void fill(int position, int count, std::uint8_t value) const {
        const std::uint64_t values = value * std::uint64_t{0x0101010101010101};
        if (const int shown = on_canvas(position, count); shown > 0)
            put_run(row + x0 + position, shown, [&values](std::uint8_t* at, int, int size) {
                std::memcpy(at, &values, static_cast<std::size_t>(size));
            });
    }
    void copy(int position, const std::uint8_t* values, int count) const {
        if (const int shown = on_canvas(position, count); shown > 0)
            put_run(row + x0 + position, shown, [values](std::uint8_t* at, int i, int size) {
                std::memcpy(at, values + i, static_cast<std::size_t>(size));
            });
    }
};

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

void paint_terrain_set(int set) {
    const int rows = std::min<int>(map_height, kGridRows);
    const int columns = std::min<int>(map_width, kGridColumns);
    const std::span<const std::uint8_t> block(block_buffer);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const MapCell& cell = map_cell_grid[column][row];
            if (cell[kFieldTerrainSet] != set) continue;
            const std::size_t data = tile_data_position(cell[kFieldTileNumber]);
            decode_tile(column, row, data < block.size() ? block.subspan(data) : block.last(0));
        }
    }
}

}  // namespace

const std::uint8_t (&hex_canvas)[kCanvasSize * kCanvasSize] = canvas;

void reset_hex_canvas() {
    std::memset(canvas, 0, static_cast<std::size_t>(first_unpainted_row) * kCanvasSize);
    first_unpainted_row = 0;
}

void decode_tile(int column, int row, std::span<const std::uint8_t> tile) {
    if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return;
    if (tile.size() < kTileHeaderSize) return;
    const int x0 = kColumnSpacing * column;
    const int y0 = kRowSpacing * row + (column % 2 == 1 ? kOddColumnDrop : 0);
    first_unpainted_row = std::max(first_unpainted_row, y0 + kTileRows);

    // A code whose bytes run past the end of `tile` ends the tile there.
    std::size_t at = kTileHeaderSize;
    int tile_row = 0;
    int position = 0;
    while (tile_row < kTileRows && at < tile.size()) {
        const CanvasRow canvas_row{x0, canvas + canvas_place(0, y0 + tile_row)};
        const std::uint8_t code = tile[at++];
        if (code == kEndOfRow) {
            ++tile_row;
            position = 0;
        } else if (code == kSkipCode) {
            if (at == tile.size()) return;
            position += tile[at++];
        } else if (code % 2 == 0) {  // fill run
            if (at == tile.size()) return;
            const std::uint8_t value = tile[at++];
            canvas_row.fill(position, code / 2, value);
            position += code / 2;
        } else {  // literal run, cut short where the data ends
            const int count = static_cast<int>(std::min<std::size_t>(code / 2, tile.size() - at));
            canvas_row.copy(position, tile.data() + at, count);
            position += count;
            at += static_cast<std::size_t>(count);
        }
    }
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
