// Shape file writer.
//
// The shape file and its row codes are laid out in common/shape_format.h. Cells of the
// transparent index 255 are written as skips; talben's own canvas never holds it, since
// that entry is black and black matches entry 0.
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

#include "common/little_endian.h"
#include "common/output_file.h"
#include "talben/bmp_reader.h"
#include "talben/driver.h"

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
    std::copy(std::begin(pg2::kShapeSignature), std::end(pg2::kShapeSignature), header);
    put_le32(header + pg2::kVersionAt, pg2::kShapeVersion);
    put_le32(header + pg2::kSizeFieldsOffsetAt, pg2::kSizeFieldsOffset);
    put_size16(header + pg2::kLastRow16At, last_of(height));
    put_size16(header + pg2::kLastColumn16At, last_of(width));
    put_le32(header + pg2::kLastColumnAt, last_of(width));
    put_le32(header + pg2::kLastRowAt, last_of(height));
}

bool write_bytes(std::FILE* file, const std::uint8_t* bytes, int count) {
    const auto wanted = static_cast<std::size_t>(count);
    return std::fwrite(bytes, 1, wanted, file) == wanted;
}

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
    // The row and the cells right of it that the look-ahead sees: two after the last cell,
    // three for an empty row.
    std::uint8_t row[kMaxRowCells + 3];
    std::copy(cells.begin(), cells.end(), row);
    std::fill(row + width, row + width + 3, kOutsideCell);
    auto three_equal = [&](int x) { return row[x + 1] == row[x] && row[x + 2] == row[x]; };
    int size = 0;
    int x = 0;
    do {
        const std::uint8_t value = row[x];
        int count = 0;
        if (value == kTransparentIndex) {
            for (; x < width && row[x] == kTransparentIndex && count < kMaxSkipCells; ++x)
                ++count;
            // A skip to the end of the row is dropped, unless it is the row's first code.
            if (x < width || size == 0) {
                codes[size] = kSkipCode;
                codes[size + 1] = static_cast<std::uint8_t>(count);
                size += 2;
            }
        } else if (three_equal(x)) {
            // At least the first cell, even when only the zeros right of the row follow it.
            for (count = 1, ++x; x < width && row[x] == value && count < kMaxRunCells; ++x)
                ++count;
            codes[size] = static_cast<std::uint8_t>(kFillRunStart + kRunStep * (count - 1));
            codes[size + 1] = value;
            size += 2;
        } else {
            // The first cell is never transparent and never begins three equal cells, so the
            // run holds at least one cell.
            const int code_at = size++;
            for (; x < width && !three_equal(x) && count < kMaxRunCells &&
                   row[x] != kTransparentIndex;
                 ++x)
                codes[size + count++] = row[x];
            codes[code_at] = static_cast<std::uint8_t>(kLiteralRunStart + kRunStep * count);
            size += count;
        }
    } while (x < width);
    codes[size] = kEndOfRow;
    return size + 1;
}

// The shape file is written under a temporary name and takes its own only when whole
// (common/output_file.h): a run that fails leaves an existing shape file as it was. A
// folder at the name is found before the temporary is made, so that it is told as a file
// that could not be opened.
int write_shape_file() {
    std::FILE* file =
        pg2::folder_at(shp_file_name) ? nullptr : pg2::open_output_file(shp_file_name, "talben");
    if (file == nullptr) {
        std::printf("Could not open %s.\n", shp_file_name);
        return kShapeNotCreated;
    }
    const bool written = write_header_and_rows(file);
    if (pg2::close_output_file(file, written) != pg2::kOutputWritten ||
        pg2::commit_output_files() != pg2::kOutputWritten) {
        pg2::print_write_failure(shp_file_name);
        return kShapeNotWritten;
    }
    return kShapeWritten;
}

}  // namespace talben
