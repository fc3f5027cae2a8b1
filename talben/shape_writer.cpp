// Shape file writer.
//
// The shape file and its row codes are laid out in common/format/shape_format.h. Cells of the
// transparent index 255 are written as skips; talben's own rows never hold it, since that
// entry is black and black matches entry 0.
//
// A fill run starts only where three equal cells begin and then takes every further equal
// cell up to 127. Everything else goes into literal runs of up to 127 cells. A skip code that
// reaches the end of the row is dropped again, unless it is the row's first code, so a row
// that ends transparent simply ends early. The look-ahead for the last two cells of a row
// compares with cells right of the picture, which count as 0.
#include "talben/shape_writer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "common/format/little_endian.h"
#include "talben/byte_lanes.h"

namespace talben {
namespace {

using pg2::kEndOfRow;
using pg2::kMaxRunCells;
using pg2::kMaxSkipCells;
using pg2::kShapeHeaderSize;
using pg2::kSkipCode;
using pg2::kTransparentIndex;
using pg2::put_le32;

constexpr int kFillRunStart = 2;
constexpr int kLiteralRunStart = 1;
constexpr int kRunStep = 2;               // a run's code byte grows by 2 per cell
constexpr std::uint8_t kOutsideCell = 0;  // what the look-ahead sees right of the row

// The runs are found from bit masks of the row, one bit a cell, made from the cells that
// equal the next and the transparent cells, compared 16 at a time: where a literal run must
// stop, where a run of equal cells ends and which cells are not transparent. A run's end is
// then the next set bit, found a 64-bit word at a time. With the codes found one cell at a
// time (the plain encoder of reference/plain_shape.cpp in its place), talben's run on
// korvex's slices and on the edited one took 43 to 51 % longer.
constexpr int kWordCells = 64;
constexpr int kMaskWords = (kMaxRowCells + kWordCells - 1) / kWordCells;
constexpr int kChunkCells = kLanes;
// The row is copied with zeros after it, for the look-ahead and for whole words of masks.
constexpr int kPaddedRow = kMaskWords * kWordCells + kChunkCells + 2;

// Bit x of a mask is cell x. The bits right of the row end every search, so that a run's end
// needs no comparison with the width: the zeros there stop a literal run (three equal cells)
// and a skip (not transparent), and the last cell of the row ends its run of equal cells. A
// word after the last whole one holds the bits of the cells right of a row of whole words.
// With the width compared at every run, talben's run on korvex's slices took 1 to 2 % more
// instructions (callgrind).
struct RowMasks {
    std::uint64_t stops_literal[kMaskWords + 1];  // three equal cells begin at x, or x is
                                                  // transparent
    std::uint64_t ends_equal[kMaskWords + 1];     // cell x + 1 differs from cell x
    std::uint64_t opaque[kMaskWords + 1];         // cell x is not transparent
    std::uint64_t starts_fill[kMaskWords + 1];    // three equal cells begin at x, which is
                                                  // not transparent: a fill run, the most
                                                  // common, told by one bit (1 to 2 % of
                                                  // talben's instructions on korvex's slices)
};

// The masks of a row of `width` cells, whole words of them: at least one, for an empty row's
// look-ahead at cell 0.
void find_runs(const std::uint8_t* row, int width, RowMasks& masks) {
    const Lanes transparent = Lanes{} + kTransparentIndex;
    // talben's own rows hold no transparent cell (palette entry 255 is black, and black
    // matches entry 0): their bits are found only in a row that holds one.
    const bool any_transparent =
        std::memchr(row, kTransparentIndex, static_cast<std::size_t>(width)) != nullptr;
    const int words = std::max(1, (width + kWordCells - 1) / kWordCells);
    for (int word = 0; word < words; ++word) {
        // The word's bits of each comparison first, then the masks from whole words: made a
        // chunk at a time, the masks cost 8 to 11 % more of talben's instructions on
        // korvex's slices (callgrind).
        std::uint64_t same = 0, clear = 0;
        for (int chunk = 0; chunk < kWordCells / kChunkCells; ++chunk) {
            const std::uint8_t* at = row + word * kWordCells + chunk * kChunkCells;
            const Lanes cells = load_lanes(at);
            const int shift = chunk * kChunkCells;
            same |= std::uint64_t{lane_bits(equal(cells, load_lanes(at + 1)))} << shift;
            if (any_transparent)
                clear |= std::uint64_t{lane_bits(equal(cells, transparent))} << shift;
        }
        // Three equal cells begin at x where x + 1 equals x and x + 2 equals x + 1; the first
        // cell of the next word is compared here again.
        const std::uint8_t* next = row + (word + 1) * kWordCells;
        const std::uint64_t three = same & (same >> 1 | std::uint64_t{next[0] == next[1]} << 63);
        masks.stops_literal[word] = three | clear;
        masks.ends_equal[word] = ~same;
        masks.opaque[word] = ~clear;
        masks.starts_fill[word] = three & ~clear;
    }
    masks.stops_literal[words] = masks.opaque[words] = ~std::uint64_t{0};
    const int last = std::max(width - 1, 0);
    masks.ends_equal[last / kWordCells] |= std::uint64_t{1} << (last % kWordCells);
}

// The bits of a mask from cell x on.
std::uint64_t bits_from(const std::uint64_t* mask, int x) {
    const auto at = static_cast<unsigned>(x);
    return mask[at / kWordCells] >> (at % kWordCells);
}

// The first x from `from` on with its bit set; the bits right of the row end the search.
int next_set(const std::uint64_t* mask, int from) {
    std::uint64_t bits = bits_from(mask, from);
    if (bits != 0) return from + std::countr_zero(bits);
    int word = from / kWordCells;
    while ((bits = mask[++word]) == 0) {
    }
    return word * kWordCells + std::countr_zero(bits);
}

}  // namespace

// Each run's end from the masks.
int encode_row(std::span<const std::uint8_t> cells,
               std::span<std::uint8_t, kMostRowBytes> row_codes) {
    if (cells.size() > static_cast<std::size_t>(kMaxRowCells)) return -1;
    std::uint8_t* const codes = row_codes.data();
    const int width = static_cast<int>(cells.size());
    std::uint8_t row[kPaddedRow];
    std::copy(cells.begin(), cells.end(), row);
    std::fill(row + width, row + kPaddedRow, kOutsideCell);
    RowMasks masks;
    find_runs(row, width, masks);
    std::uint8_t* out = codes;
    int x = 0;
    do {
        const int start = x;
        if ((bits_from(masks.starts_fill, start) & 1) != 0) {
            x = std::min(next_set(masks.ends_equal, start) + 1, start + kMaxRunCells);
            out[0] = static_cast<std::uint8_t>(kFillRunStart + kRunStep * (x - start - 1));
            out[1] = row[start];
            out += 2;
        } else if ((bits_from(masks.stops_literal, start) & 1) == 0) {
            x = std::min(next_set(masks.stops_literal, start + 1), start + kMaxRunCells);
            const int count = x - start;
            *out = static_cast<std::uint8_t>(kLiteralRunStart + kRunStep * count);
            std::memcpy(out + 1, row + start, static_cast<std::size_t>(count));
            out += 1 + count;
        } else {
            x = std::min(next_set(masks.opaque, start), start + kMaxSkipCells);
            // A skip to the end of the row is dropped, unless it is the row's first code.
            if (x < width || out == codes) {
                out[0] = kSkipCode;
                out[1] = static_cast<std::uint8_t>(x - start);
                out += 2;
            }
        }
    } while (x < width);
    *out = kEndOfRow;
    return static_cast<int>(out - codes) + 1;
}

// ---- The shape file ---------------------------------------------------------------------

namespace {

void put_size16(std::uint8_t* at, std::int32_t value) {
    at[0] = static_cast<std::uint8_t>(value % 256);
    at[1] = static_cast<std::uint8_t>(value / 256);
}

std::int32_t last_of(std::int32_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size) - 1u);
}

void build_header(std::int32_t width, std::int32_t height, std::uint8_t* header) {
    std::fill(header, header + kShapeHeaderSize, std::uint8_t{0});
    std::copy(std::begin(pg2::kShapeSignature), std::end(pg2::kShapeSignature), header);
    put_le32(header + pg2::kVersionAt, pg2::kShapeVersion);
    put_le32(header + pg2::kSizeFieldsOffsetAt, pg2::kSizeFieldsOffset);
    put_size16(header + pg2::kLastRow16At, last_of(height));
    put_size16(header + pg2::kLastColumn16At, last_of(width));
    put_le32(header + pg2::kLastColumnAt, last_of(width));
    put_le32(header + pg2::kLastRowAt, last_of(height));
}

}  // namespace

void start_shape(Shape& shape, int width, int rows, bool top_row_first) {
    shape.width = std::clamp(width, 0, kMaxRowCells);
    shape.rows = std::clamp(rows, 0, kMaxShapeRows);
    shape.top_row_first = top_row_first;
    shape.rows_added = 0;
    shape.rows_begin = shape.rows_end =
        top_row_first ? kShapeHeaderSize : static_cast<int>(sizeof shape.bytes);
    build_header(shape.width, shape.rows, shape.bytes + shape.rows_begin - kShapeHeaderSize);
}

// The buffer has room for the most bytes of kMaxShapeRows rows.
void add_shape_row(Shape& shape, std::span<const std::uint8_t> cells) {
    if (shape.rows_added == shape.rows) return;
    std::uint8_t codes[kMostRowBytes];
    const int size = encode_row(cells, codes);
    if (size < 0) return;
    ++shape.rows_added;
    if (shape.top_row_first) {
        std::memcpy(shape.bytes + shape.rows_end, codes, static_cast<std::size_t>(size));
        shape.rows_end += size;
        return;
    }
    // The header moves down ahead of the row, which takes its place.
    std::uint8_t* const header = shape.bytes + shape.rows_begin - kShapeHeaderSize;
    std::memmove(header - size, header, kShapeHeaderSize);
    shape.rows_begin -= size;
    std::memcpy(shape.bytes + shape.rows_begin, codes, static_cast<std::size_t>(size));
}

std::span<const std::uint8_t> shape_file_bytes(const Shape& shape) {
    return std::span(shape.bytes + shape.rows_begin - kShapeHeaderSize,
                     shape.bytes + shape.rows_end);
}

}  // namespace talben
