// Bitmap reader: the rows of a BMP picture (common/bmp_decoder, every format it decodes), each
// matched with the PG2 map palette and handed to the shape writer. Colour table entries are
// matched once each; colours through a table of the colours matched before.
#include "talben/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/format/little_endian.h"
#include "common/format/palette_matcher.h"
#include "common/io/bmp_decoder.h"
#include "common/io/file.h"
#include "talben/byte_lanes.h"

namespace talben {
namespace {

// Colours are matched a stretch of 16 pixels at a time.
constexpr int kStretch = kLanes;
constexpr std::size_t kColourBytes = 3;

// The indices of the row being matched and of the row before it in the file, with room for
// the 16 cells that a run in the last stretch stores.
std::uint8_t row_cells[2][kMaxRowCells + kStretch];

// ---- Rows of colour table indices ------------------------------------------------------

// The palette index of every colour table entry, and black for the entries past the table,
// as black is what the pixels past the end of the file are.
using TableCells = std::array<std::uint8_t, 256>;

TableCells match_table(const pg2::BmpPicture& picture, std::uint8_t black_cell) {
    TableCells cells;
    cells.fill(black_cell);
    for (int i = 0; i < picture.table_entries; ++i) {
        const pg2::BmpColour& c = picture.table[i];
        cells[i] = static_cast<std::uint8_t>(pg2::nearest_palette_index(c.red, c.green, c.blue));
    }
    return cells;
}

void put_indexed_row(const pg2::BmpRow& row, int row_width, const TableCells& table_cells,
                     std::uint8_t black_cell, std::uint8_t* cells) {
    const std::uint8_t* const indices = row.indices;  // copied: see match_colour_row
    const int held = row.held;
    for (int x = 0; x < held; ++x)
        cells[x] = table_cells[indices[x]];
    std::fill(cells + held, cells + row_width, black_cell);
}

// ---- Rows of colours -------------------------------------------------------------------

// Colours matched before (palette_matcher.h): a picture repeats its colours far more often
// than next to each other. Matching every run's colour instead, talben's run takes 43 to 78 %
// more instructions on korvex's slices, 60 % on one edited by ImageMagick (callgrind).
pg2::NearestMemo known;

constexpr std::uint32_t kColourBits = 0xFFFFFF;

// The cell of the pixel at `at`, from its bytes and the byte after them, which is readable
// (bmp_decoder.h: kBmpRowSlack) and masked off.
std::uint8_t cell_at(const std::uint8_t* at) {
    return static_cast<std::uint8_t>(
        pg2::nearest_remembered(known, pg2::get_le32(at) & kColourBits));
}

// The pixel k whose colour begins at byte 3 k of a stretch: 3 k * 86 >> 8 is k for every k
// below 128. Divided by 3, talben's run on korvex's slices takes 1 to 3 % more instructions.
constexpr int pixel_at_byte(int byte) {
    return static_cast<int>(static_cast<unsigned>(byte) * 86 >> 8);
}
static_assert([] {
    for (int k = 0; k < kStretch; ++k) {
        if (pixel_at_byte(static_cast<int>(kColourBytes) * k) != k) return false;
    }
    return true;
}());

// The 16 pixels of a stretch, by its runs of one colour: where the colour changes is found
// for the 16 pixels at once, and each run takes the cell of its first pixel with one store
// (pixel by pixel, talben's run takes 2 to 17 % more instructions on korvex's slices). A
// stretch whose every pixel differs from the next is looked up in the table of colours matched
// before, and matched all 16 at once when one is not there (palette_matcher.h): through the
// runs, the picture of all colours different takes 29 % more instructions, and matched at
// once every time, korvex's slices, whose noise repeats its colours, 1 to 9 % more.
void match_stretch(const std::uint8_t* colours, std::uint8_t* cells) {
    const auto same_as_next_pixel = [colours](int at) {
        const Lanes same = equal(load_lanes(colours + at), load_lanes(colours + at + 3));
        return std::uint64_t{lane_bits(same)} << at;
    };
    // Bit b: byte b of the stretch differs from the same byte of the next pixel. The bits of
    // the last pixel, which would look at the stretch after, are left out.
    constexpr int kBytes = static_cast<int>(kColourBytes);
    constexpr std::uint64_t kBeforeLastPixel = (std::uint64_t{1} << (kBytes * 15)) - 1;
    const std::uint64_t differs =
        ~(same_as_next_pixel(0) | same_as_next_pixel(16) | same_as_next_pixel(32)) &
        kBeforeLastPixel;
    // Bit 3 k: pixel k differs from pixel k + 1, the last of its run.
    constexpr std::uint64_t kFirstBytes = 0x249249249249 & kBeforeLastPixel;
    std::uint64_t run_ends = (differs | differs >> 1 | differs >> 2) & kFirstBytes;
    if (run_ends == kFirstBytes) {
        std::uint32_t each[kStretch];
        bool all_known = true;
        for (int x = 0; x < kStretch; ++x) {
            each[x] = pg2::get_le32(colours + kColourBytes * x) & kColourBits;
            const std::uint32_t key = each[x] | pg2::NearestMemo::kTaken;
            const std::uint32_t slot = pg2::memo_slot(key);
            all_known = all_known && known.keys[slot] == key;
            cells[x] = known.entries[slot];
        }
        if (!all_known) pg2::nearest_palette_indices_of(each, kStretch, cells);
        return;
    }
    for (int start = 0;;) {
        const std::uint64_t cell = cell_at(colours + kColourBytes * start);
        const std::uint64_t eight = cell * 0x0101010101010101;
        std::memcpy(cells + start, &eight, sizeof eight);
        std::memcpy(cells + start + sizeof eight, &eight, sizeof eight);
        if (run_ends == 0) return;
        start = pixel_at_byte(std::countr_zero(run_ends)) + 1;
        run_ends &= run_ends - 1;
    }
}

// One row of colours, with the row the file holds before it and its cells. A stretch of 16
// pixels whose colours all equal those of the row before takes its cells at once: without
// that, talben's run on korvex's slices takes 10 to 21 % more instructions (callgrind).
void match_colour_row(const pg2::BmpRow& row, int row_width, std::uint8_t* cells,
                      const std::uint8_t* cells_before) {
    // Copied out of `row`, which the stores to the cells could change as far as the compiler knows.
    const std::uint8_t* const colours = row.colours;
    const std::uint8_t* const before = row.previous_colours;
    int start = 0;
    for (; start + kStretch <= row_width; start += kStretch) {
        const std::size_t at = kColourBytes * static_cast<std::size_t>(start);
        if (before != nullptr &&
            std::memcmp(colours + at, before + at, kStretch * kColourBytes) == 0) {
            std::memcpy(cells + start, cells_before + start, kStretch);
        } else {
            match_stretch(colours + at, cells + start);
        }
    }
    // The last pixels of a row whose width is no multiple of 16, one by one.
    for (; start < row_width; ++start)
        cells[start] = cell_at(colours + kColourBytes * static_cast<std::size_t>(start));
}

// ---- Messages --------------------------------------------------------------------------

int report_refusal(const char* file_name, pg2::BmpHeaders headers) {
    const pg2::BmpPicture& picture = pg2::bmp_picture;
    if (headers == pg2::BmpHeaders::kSizeRefused) {
        std::printf("Unsupported bitmap size %d x %d in %s: at most 640 x 480.\n",
                    static_cast<int>(picture.width), static_cast<int>(picture.height), file_name);
        return kBmpSizeRefused;
    }
    pg2::print_bmp_refusal(file_name, headers);
    return kBmpRefused;
}

int report_not_opened(const char* file_name) {
    std::printf("Error opening %s\n", file_name);
    return kBmpNotOpened;
}

}  // namespace

int read_bmp(const char* file_name, Shape& shape) {
    const pg2::File file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);
    const pg2::BmpHeaders headers = pg2::read_bmp_headers(file.get(), kMaxRowCells, kMaxShapeRows);
    if (headers == pg2::BmpHeaders::kReadFailed) return report_not_opened(file_name);
    if (headers != pg2::BmpHeaders::kAccepted) return report_refusal(file_name, headers);

    const pg2::BmpPicture& picture = pg2::bmp_picture;
    const int row_width = picture.width;
    start_shape(shape, row_width, picture.rows, picture.height < 0);
    const auto black_cell = static_cast<std::uint8_t>(pg2::nearest_palette_index(0, 0, 0));
    const TableCells table_cells = match_table(picture, black_cell);
    pg2::BmpRow row;
    for (int k = 0; pg2::next_bmp_row(row); ++k) {
        std::uint8_t* const cells = row_cells[k % 2];
        if (picture.indexed) {
            put_indexed_row(row, row_width, table_cells, black_cell, cells);
        } else {
            match_colour_row(row, row_width, cells, row_cells[(k + 1) % 2]);
        }
        add_shape_row(shape, std::span(cells, static_cast<std::size_t>(row_width)));
    }
    if (pg2::bmp_read_failed()) return report_not_opened(file_name);
    return kBmpRead;
}

}  // namespace talben
