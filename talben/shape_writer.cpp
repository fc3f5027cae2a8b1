// Shape file writer.
//
// Shape file (multi-byte values little-endian):
//
// | Offset | Width    | Content                                                    |
// |--------|----------|------------------------------------------------------------|
// | 0      | 4        | "1.10" (bytes 49, 46, 49, 48), no terminating zero         |
// | 4      | 4        | 1                                                          |
// | 8      | 4        | 16, the offset of the field after these four               |
// | 12     | 4        | 0                                                          |
// | 16     | 2        | H - 1 (height before width)                                |
// | 18     | 2        | W - 1                                                      |
// | 20     | 2        | 0                                                          |
// | 22     | 2        | 0                                                          |
// | 24     | 4        | 0, first column of the encoded area                        |
// | 28     | 4        | 0, first row                                               |
// | 32     | 4        | W - 1, last column (column before row)                     |
// | 36     | 4        | H - 1, last row                                            |
// | 40     | variable | H rows of row codes, top row first, each ending in code 0  |
//
// A 16-bit field holds the remainder and the quotient of the value divided by 256 (signed,
// truncating), each cut to a byte: plain little-endian for 0 to 65535, and -1 as 255, 0.
// W - 1 and H - 1 wrap around in 32 bits. The file ends after the last row's code 0.
//
// Row codes, code byte b then its bytes:
//
// | b              | Bytes after b       | Cells                          |
// |----------------|---------------------|--------------------------------|
// | 0              | none                | none: the row ends             |
// | 1              | count k (1 to 255)  | k transparent cells (255)      |
// | even, 2..254   | one value v         | b / 2 cells of v (fill run)    |
// | odd, 3..255    | (b - 1) / 2 values  | one cell per value (literal)   |
//
// A fill run starts only where three equal cells begin and then takes every further equal
// cell up to 127. Everything else goes into literal runs of up to 127 cells. A skip code that
// reaches the end of the row is dropped again, unless it is the row's first code, so a row
// that ends transparent simply ends early. The look-ahead for the last two cells of a row
// compares with cells right of the picture, which count as 0.
#include "talben/shape_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "talben/bmp_reader.h"
#include "talben/byte_masks.h"
#include "talben/driver.h"
#include "talben/output_file.h"

namespace talben {
namespace {

constexpr std::uint8_t kShapeSignature[] = {'1', '.', '1', '0'};
constexpr std::int32_t kShapeVersion = 1;
constexpr std::int32_t kSizeFieldsOffset = 16;
// Header field offsets.
constexpr int kVersionAt = 4;
constexpr int kSizeFieldsOffsetAt = 8;
constexpr int kLastRow16At = 16;
constexpr int kLastColumn16At = 18;
constexpr int kLastColumnAt = 32;
constexpr int kLastRowAt = 36;
constexpr int kFillRunStart = 2;
constexpr int kLiteralRunStart = 1;
constexpr int kRunStep = 2;               // a run's code byte grows by 2 per cell
constexpr std::uint8_t kOutsideCell = 0;  // what the look-ahead sees right of the row

// A row is encoded from a bit set of 64-bit words, bit x for cell x, of where a run of equal
// cells begins (cell x differs from cell x - 1). It is worked out sixteen cells at a time
// from a copy of the row that is followed by the zeros the look-ahead sees right of it, so
// that a run's end found in it is exactly where the look-ahead sees the run end. The run
// from x holds at least three equal cells, for the look-ahead, when no run begins at x + 1
// or x + 2. Transparent cells are looked for in the same way where a literal run needs them.
constexpr int kMaskWords = (kMaxRowCells + 3 + 63) / 64;  // bits up to 2 past the row
constexpr int kCopyLead = 16;                             // the copy of cell x is at kCopyLead + x

struct RowBits {
    std::uint64_t starts[kMaskWords + 1];  // a last word of 0 for the look one word on
};

// Bit i set where cell i differs from cell i - 1.
std::uint32_t starts16(const std::uint8_t* at) {
    return equal_sixteen(at, at - 1) ^ 0xFFFF;
}

// Bit i set where cell i is transparent.
std::uint32_t transparent16(const std::uint8_t* at) {
    return sixteen_equal_to(at, kTransparentIndex);
}

// Word w of a set, from 16-cell pieces of the copied row.
template <typename Piece>
std::uint64_t row_word(const std::uint8_t* copy, int w, Piece piece) {
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part)
        bits |= static_cast<std::uint64_t>(piece(copy + kCopyLead + 64 * w + 16 * part))
                << (16 * part);
    return bits;
}

// The run starts of every word that holds a cell of the row or one of the two after it; the
// words after those stay as they are and are never looked at. Transparent cells are only
// looked for when a literal run needs them.
void find_row_bits(const std::uint8_t* copy, int width, RowBits& bits) {
    const int words = (width + 3 + 63) / 64;
    for (int w = 0; w < words; ++w)
        bits.starts[w] = row_word(copy, w, starts16);
    bits.starts[words] = 0;
    bits.starts[0] |= 1;
}

// The first bit of `set` at or after `from` (before `width` + 3), or `width` + 3 if none is.
int next_bit(const std::uint64_t* set, int from, int width) {
    const int end = width + 3;
    int w = from >> 6;
    std::uint64_t word = set[w] >> (from & 63) << (from & 63);
    while (word == 0) {
        if (++w * 64 >= end) return end;
        word = set[w];
    }
    return std::min(w * 64 + __builtin_ctzll(word), end);
}

// Where a literal run from x stops: at the first later cell that is transparent or begins
// three equal cells (no run beginning at the two cells after it).
int literal_stop(const std::uint8_t* copy, const RowBits& bits, int x, int width) {
    const int end = width + 3;
    for (int w = (x + 1) >> 6;; ++w) {
        if (w * 64 >= end) return end;
        const std::uint64_t next = bits.starts[w] >> 1 | bits.starts[w + 1] << 63;
        const std::uint64_t after_next = bits.starts[w] >> 2 | bits.starts[w + 1] << 62;
        std::uint64_t stops = ~(next | after_next) | row_word(copy, w, transparent16);
        if (w == (x + 1) >> 6) stops = stops >> ((x + 1) & 63) << ((x + 1) & 63);
        if (stops != 0) return std::min(w * 64 + __builtin_ctzll(stops), end);
    }
}

void put_le32(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void put_size16(std::uint8_t* at, std::int32_t value) {
    at[0] = static_cast<std::uint8_t>(value % 256);
    at[1] = static_cast<std::uint8_t>(value / 256);
}

std::int32_t last_of(std::int32_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size) - 1u);
}

void build_header(std::int32_t width, std::int32_t height,
                  std::uint8_t (&header)[kShapeHeaderSize]) {
    std::fill(std::begin(header), std::end(header), std::uint8_t{0});
    std::copy(std::begin(kShapeSignature), std::end(kShapeSignature), header);
    put_le32(header + kVersionAt, kShapeVersion);
    put_le32(header + kSizeFieldsOffsetAt, kSizeFieldsOffset);
    put_size16(header + kLastRow16At, last_of(height));
    put_size16(header + kLastColumn16At, last_of(width));
    put_le32(header + kLastColumnAt, last_of(width));
    put_le32(header + kLastRowAt, last_of(height));
}

#ifdef TALBEN_REFERENCE_PATH
// talben_reference writes one byte per call, as the plain algorithm does.
bool write_bytes(std::FILE* file, const std::uint8_t* bytes, int count) {
    bool written = true;
    for (int i = 0; i < count; ++i)
        written = std::fputc(bytes[i], file) != EOF && written;
    return written;
}
#else
bool write_bytes(std::FILE* file, const std::uint8_t* bytes, int count) {
    const auto wanted = static_cast<std::size_t>(count);
    return std::fwrite(bytes, 1, wanted, file) == wanted;
}
#endif

// Writes the header and every row; the reader has limited the picture to the canvas, and the
// clamps only keep the loops inside it whatever the header values say.
bool write_header_and_rows(std::FILE* file) {
    std::uint8_t header[kShapeHeaderSize];
    build_header(bmp_width, bmp_height, header);
    if (!write_bytes(file, header, kShapeHeaderSize)) return false;

    const int rows = std::clamp<int>(bmp_height, 0, kCanvasHeight);
    const int row_cells = std::clamp<int>(bmp_width, 0, kCanvasWidth);
    std::uint8_t codes[kRowBufferSize];
    for (int y = 0; y < rows; ++y) {
        const std::span row(index_canvas + canvas_cell(0, y), static_cast<std::size_t>(row_cells));
        const int size = encode_row(row, codes);
        if (!write_bytes(file, codes, size)) return false;
    }
    return true;
}

}  // namespace

int encode_row(std::span<const std::uint8_t> cells, std::span<std::uint8_t, kRowBufferSize> codes) {
    if (cells.size() > static_cast<std::size_t>(kMaxRowCells)) return -1;
    const int width = static_cast<int>(cells.size());
    alignas(16) std::uint8_t copy[kCopyLead + kMaskWords * 64 + 16];
    copy[kCopyLead - 1] = 0;
    if (!cells.empty()) std::memcpy(copy + kCopyLead, cells.data(), cells.size());
    // The zeros right of the row, always the same number of bytes: the bits are worked out
    // up to the end of the 64-cell word that holds the cell 2 past the row, at most 66
    // cells past it.
    constexpr int kZerosAfter = 80;
    static_assert(kZerosAfter >= 66 && kCopyLead + kMaxRowCells + kZerosAfter <= sizeof copy);
    std::memset(copy + kCopyLead + width, kOutsideCell, kZerosAfter);
    RowBits bits;
    find_row_bits(copy, width, bits);

    std::uint8_t* const out = codes.data();
    int size = 0;
    int x = 0;
    for (;;) {
        // Fill runs of 3 to 127 cells that end inside the row, most of an edited slice, go
        // straight off the bits; everything else takes the way below, one code at a time.
        if (x < width) {
            const std::uint8_t* const row = copy + kCopyLead;
            int word_at = x & ~63;
            std::uint64_t later = bits.starts[x >> 6] & (~std::uint64_t{0} << (x & 63) << 1);
            for (;;) {
                while (later == 0 && word_at < width) {
                    word_at += 64;
                    later = bits.starts[word_at >> 6];
                }
                const int end = word_at + __builtin_ctzll(later | std::uint64_t{1} << 63);
                const int count = end - x;
                const std::uint8_t value = row[x];
                const bool plain = (static_cast<unsigned>(count - 3) <= kMaxRunCells - 3) &
                                   (end <= width) & (value != kTransparentIndex);
                if (!plain) break;
                out[size] = static_cast<std::uint8_t>(kFillRunStart + kRunStep * (count - 1));
                out[size + 1] = value;
                size += 2;
                x = end;
                later &= later - 1;
                if (x == width) break;
            }
        }
        if (x >= width && x > 0) break;

        const std::uint8_t value = copy[kCopyLead + x];
        const int run_end = next_bit(bits.starts, x + 1, width);
        if (value == kTransparentIndex) {
            // The zeros right of the row end a transparent run inside it.
            const int count = std::min(run_end - x, kMaxSkipCells);
            out[size] = kSkipCode;
            out[size + 1] = static_cast<std::uint8_t>(count);
            x += count;
            if (x != width || size == 0) size += 2;
        } else if (run_end - x >= 3) {
            // At least the first cell, even when only the zeros right of the row follow it.
            const int count = std::clamp(std::min(run_end, width) - x, 1, kMaxRunCells);
            out[size] = static_cast<std::uint8_t>(kFillRunStart + kRunStep * (count - 1));
            out[size + 1] = value;
            size += 2;
            x += count;
        } else {
            const int count =
                std::min(std::min(literal_stop(copy, bits, x, width), width) - x, kMaxRunCells);
            out[size] = static_cast<std::uint8_t>(kLiteralRunStart + kRunStep * count);
            std::memcpy(out + size + 1, copy + kCopyLead + x, static_cast<std::size_t>(count));
            size += 1 + count;
            x += count;
        }
        if (x >= width) break;
    }
    out[size] = kEndOfRow;
    return size + 1;
}

// The shape file is written under a temporary name and takes its own only when whole
// (talben/output_file.h): a run that fails leaves an existing shape file as it was.
int write_shape_file() {
    std::FILE* file = create_output(shp_file_name, "talben");
    if (file == nullptr) {
        std::printf("Could not open %s.\n", shp_file_name);
        return kShapeNotCreated;
    }
    const bool written = write_header_and_rows(file);
    if (replace_output(file, written) != kOutputReplaced) {
        std::printf("Could not write %s.\n", shp_file_name);
        return kShapeNotWritten;
    }
    return kShapeWritten;
}

}  // namespace talben
