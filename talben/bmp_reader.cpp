// Bitmap reader: the rows of a BMP picture (common/bmp_decoder, every format it decodes), each
// matched with the PG2 map palette into the index canvas. Colour table entries are matched
// once each; colours through a table of the colours matched before.
#include "talben/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/bmp_decoder.h"
#include "common/file.h"
#include "common/little_endian.h"

namespace talben {
namespace {

constexpr std::int32_t kStartPixelDataOffset = 54;
constexpr std::int32_t kStartWidth = 0;
constexpr std::int32_t kStartHeight = 0;

std::int32_t pixel_data_offset = kStartPixelDataOffset;
std::int32_t width = kStartWidth;
std::int32_t height = kStartHeight;
std::uint8_t canvas[kCanvasCells];

std::uint8_t* canvas_row(int y) {
    return canvas + canvas_cell(0, y);
}

// ---- Rows of colour table indices ------------------------------------------------------

// The palette index of every colour table entry, and of black, which the entries past the
// table and the pixels past the end of the file are.
std::uint8_t table_cells[256];
std::uint8_t black_cell = 0;

void match_table(const pg2::BmpPicture& picture) {
    std::fill(std::begin(table_cells), std::end(table_cells), black_cell);
    for (int i = 0; i < picture.table_entries; ++i) {
        const pg2::BmpColour& c = picture.table[i];
        table_cells[i] = static_cast<std::uint8_t>(nearest_palette_index(c.red, c.green, c.blue));
    }
}

void put_indexed_row(const pg2::BmpRow& row, int row_width) {
    const std::uint8_t* const indices = row.indices;  // copied: see match_colour_row
    const int held = row.held;
    std::uint8_t* const cells = canvas_row(row.y);
    for (int x = 0; x < held; ++x)
        cells[x] = table_cells[indices[x]];
    std::fill(cells + held, cells + row_width, black_cell);
}

// ---- Rows of colours -------------------------------------------------------------------

// Colours matched before, by a hash of the colour: a picture repeats its colours far more
// often than next to each other. A slot holds the colour with bit 24 set, or 0 when empty.
constexpr int kKnownBits = 12;
std::uint32_t known_colour[1 << kKnownBits];
std::uint8_t known_cell[1 << kKnownBits];

// The cell of a colour given as red << 16 | green << 8 | blue.
std::uint8_t colour_cell(std::uint32_t colour) {
    const std::uint32_t key = colour | 1u << 24;
    const std::uint32_t slot = key * 2654435761u >> (32 - kKnownBits);
    if (known_colour[slot] != key) {
        known_colour[slot] = key;
        known_cell[slot] = static_cast<std::uint8_t>(nearest_palette_index(
            static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
            static_cast<int>(colour & 0xFF)));
    }
    return known_cell[slot];
}

// One row of colours, with the row the file holds before it. A stretch of 16 pixels whose
// colours all equal those of the row before takes its cells at once: on korvex's slices that
// saves 15 to 23 % of talben's instructions (callgrind). A pixel like the one before it takes
// its cell; the others are matched through the table of colours matched before.
void match_colour_row(const pg2::BmpRow& row, int row_width) {
    constexpr int kStretch = 16;
    constexpr std::size_t kColourBytes = 3;
    // Copied out of `row`, which the stores to the canvas could change for all the compiler
    // knows.
    const std::uint8_t* const colours = row.colours;
    const std::uint8_t* const before = row.previous_colours;
    std::uint8_t* const cells = canvas_row(row.y);
    const std::uint8_t* const cells_before =
        before != nullptr ? canvas_row(row.previous_y) : nullptr;
    bool have_last = false;
    std::uint32_t last = 0;
    std::uint8_t last_cell = 0;
    for (int start = 0; start < row_width; start += kStretch) {
        const int end = std::min(start + kStretch, row_width);
        const std::size_t at = kColourBytes * static_cast<std::size_t>(start);
        if (before != nullptr && end - start == kStretch &&
            std::memcmp(colours + at, before + at, kStretch * kColourBytes) == 0) {
            std::memcpy(cells + start, cells_before + start, kStretch);
            have_last = false;
            continue;
        }
        for (int x = start; x < end; ++x) {
            const std::uint32_t colour =
                pg2::get_le24(colours + kColourBytes * static_cast<std::size_t>(x));
            if (!have_last || colour != last) {
                last_cell = colour_cell(colour);
                last = colour;
                have_last = true;
            }
            cells[x] = last_cell;
        }
    }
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

const std::uint8_t (&index_canvas)[kCanvasCells] = canvas;
const std::int32_t& bmp_pixel_data_offset = pixel_data_offset;
const std::int32_t& bmp_width = width;
const std::int32_t& bmp_height = height;

int read_bmp(const char* file_name) {
    const pg2::File file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);
    const pg2::BmpHeaders headers = pg2::read_bmp_headers(file.get(), kCanvasWidth, kCanvasHeight);
    if (headers == pg2::BmpHeaders::kReadFailed) return report_not_opened(file_name);
    if (headers != pg2::BmpHeaders::kAccepted) return report_refusal(file_name, headers);

    const pg2::BmpPicture& picture = pg2::bmp_picture;
    std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
    black_cell = static_cast<std::uint8_t>(nearest_palette_index(0, 0, 0));
    pg2::BmpRow row;
    if (picture.indexed) {
        match_table(picture);
        while (pg2::next_bmp_row(row))
            put_indexed_row(row, picture.width);
    } else {
        while (pg2::next_bmp_row(row))
            match_colour_row(row, picture.width);
    }
    if (pg2::bmp_read_failed()) {
        std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
        return report_not_opened(file_name);
    }
    pixel_data_offset = picture.pixel_data_offset;
    width = picture.width;
    height = picture.rows;
    return kBmpRead;
}

void reset_bmp_reader() {
    std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
    pixel_data_offset = kStartPixelDataOffset;
    width = kStartWidth;
    height = kStartHeight;
}

}  // namespace talben
