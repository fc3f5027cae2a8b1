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
#include <memory>

#include "talben/bmp_reader.h"
#include "talben/driver.h"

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
constexpr int kRunStep = 2;              // a run's code byte grows by 2 per cell
constexpr int kLastFillGrowth = 253;     // a fill code byte may still grow up to here
constexpr int kLastLiteralGrowth = 254;  // a literal code byte stops once above this
constexpr std::uint8_t kOutsideCell = 0;  // what the look-ahead sees right of the row

// The cells of one row, with the look-ahead's view of the cells right of it.
struct Row {
    std::span<const std::uint8_t> cells;
    int width() const { return static_cast<int>(cells.size()); }
    std::uint8_t at(int x) const {
        return x < width() ? cells[static_cast<std::size_t>(x)] : kOutsideCell;
    }
    bool three_equal_from(int x) const {
        if (x + 2 < width()) {
            const std::uint8_t* cell = cells.data() + x;
            return cell[1] == cell[0] && cell[2] == cell[0];
        }
        return at(x + 1) == at(x) && at(x + 2) == at(x);
    }
};

struct CodeBuffer {
    std::span<std::uint8_t, kRowBufferSize> bytes;
    int size = 0;
    void append(int byte) {
        bytes[static_cast<std::size_t>(size++)] = static_cast<std::uint8_t>(byte);
    }
    void set(int at, int byte) {
        bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(byte);
    }
};

int append_skip(const Row& row, int x, CodeBuffer& out) {
    const int code_at = out.size;
    out.append(kSkipCode);
    out.append(0);
    int count = 0;
    while (x < row.width() && row.at(x) == kTransparentIndex && count < kMaxSkipCells) {
        ++count;
        ++x;
    }
    out.set(code_at + 1, count);
    if (x == row.width() && code_at > 0) out.size = code_at;
    return x;
}

// Eight cells at a time as one 64-bit word. In `word`, the lowest byte that is 0 is found
// exactly by the usual borrow test (bytes above it may be flagged wrongly; they are not
// looked at).
constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr int kWordCells = 8;

std::uint64_t load_word(const std::uint8_t* cells) {
    std::uint64_t word;
    std::memcpy(&word, cells, sizeof word);
    return word;  // little-endian: the first cell in the lowest byte
}

std::uint64_t zero_bytes(std::uint64_t word) {
    return (word - kEachByte) & ~word & (kEachByte << 7);
}

int first_flagged(std::uint64_t flags) {
    return __builtin_ctzll(flags) / 8;
}

// How many of the `limit` cells from `cells` on hold `value`, counted from the first.
int equal_cells(const std::uint8_t* cells, int limit, std::uint8_t value) {
    int n = 0;
    for (; n + kWordCells <= limit; n += kWordCells) {
        if (const std::uint64_t differ = load_word(cells + n) ^ (kEachByte * value); differ != 0)
            return n + first_flagged(differ);
    }
    while (n < limit && cells[n] == value)
        ++n;
    return n;
}

int append_fill(const Row& row, int x, CodeBuffer& out) {
    const std::uint8_t value = row.at(x);
    ++x;
    // The code byte starts at 2 and may still grow while it is at most 253: 126 more cells.
    const int more = equal_cells(
        row.cells.data() + x,
        std::min(row.width() - x, (kLastFillGrowth - kFillRunStart) / kRunStep + 1), value);
    out.append(kFillRunStart + kRunStep * more);
    out.append(value);
    return x + more;
}

int append_literal(const Row& row, int x, CodeBuffer& out) {
    const int code_at = out.size;
    int code = kLiteralRunStart;
    out.append(code);
    // Whole words of cells while the look-ahead can see real cells: a cell ends the run
    // where three equal cells begin there or where it is transparent.
    const std::uint8_t* cells = row.cells.data();
    while (x + kWordCells + 2 <= row.width() &&
           code + kRunStep * kWordCells <= kLastLiteralGrowth + kRunStep) {
        const std::uint64_t here = load_word(cells + x);
        const std::uint64_t three_equal =
            zero_bytes((here ^ load_word(cells + x + 1)) | (here ^ load_word(cells + x + 2)));
        const std::uint64_t stops = three_equal | zero_bytes(~here);
        const int taken = stops == 0 ? kWordCells : first_flagged(stops);
        std::memcpy(&out.bytes[static_cast<std::size_t>(out.size)], cells + x,
                    static_cast<std::size_t>(taken));
        out.size += taken;
        code += kRunStep * taken;
        x += taken;
        if (taken < kWordCells) break;
    }
    while (x < row.width() && !row.three_equal_from(x) && code <= kLastLiteralGrowth &&
           row.at(x) != kTransparentIndex) {
        code += kRunStep;
        out.append(row.at(x));
        ++x;
    }
    out.set(code_at, code);
    return x;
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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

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

int report_not_written() {
    std::remove(shp_file_name);
    std::printf("Could not write %s.\n", shp_file_name);
    return kShapeNotWritten;
}

}  // namespace

int encode_row(std::span<const std::uint8_t> cells, std::span<std::uint8_t, kRowBufferSize> codes) {
    if (cells.size() > static_cast<std::size_t>(kMaxRowCells)) return -1;
    const Row row{cells};
    CodeBuffer out{codes};
    int x = 0;
    do {
        if (row.at(x) == kTransparentIndex) {
            x = append_skip(row, x, out);
        } else if (row.three_equal_from(x)) {
            x = append_fill(row, x, out);
        } else {
            x = append_literal(row, x, out);
        }
    } while (x < row.width());
    out.append(kEndOfRow);
    return out.size;
}

int write_shape_file() {
    OutputFile file(std::fopen(shp_file_name, "wb"));
    if (!file) {
        std::printf("Could not open %s.\n", shp_file_name);
        return kShapeNotCreated;
    }
    if (!write_header_and_rows(file.get())) {
        file.reset();
        return report_not_written();
    }
    if (std::fclose(file.release()) != 0) return report_not_written();
    return kShapeWritten;
}

}  // namespace talben
