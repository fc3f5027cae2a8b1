/*
 * Turns a shape file back into a grid of cells and checks its form on the way. decode_shape checks
 * the header first, then calls decode_row once per row and moves on by the bytes that row used,
 * since a row's end is found only by decoding it. Faults in the input come back as text in
 * `error`, not as exceptions, so a caller must look there before it uses the cells.
 */
#include "support/shape_decoder.h"

#include <algorithm>

namespace shape_decoder {
namespace {

// Does no bounds check: the caller must know that at + 3 lies inside the span.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::int32_t signed_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(le32(bytes, at));
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

// The codes 1 5 give five transparent cells, 6 9 gives three cells of 9, 7 1 2 3 copies the cells
// 1, 2 and 3, and 0 ends the row. When the codes run out early, the row comes back unpadded and
// with bytes_used still 0.
DecodedRow decode_row(std::span<const std::uint8_t> codes, int width) {
    DecodedRow row;
    std::size_t at = 0;
    auto need = [&](std::size_t count) {
        if (at + count <= codes.size()) return true;
        row.error = "row codes run past the end of the file";
        return false;
    };
    for (;;) {
        if (!need(1)) return row;
        const std::uint8_t code = codes[at++];
        if (code == 0) break;
        if (code == 1) {
            if (!need(1)) return row;
            const std::uint8_t count = codes[at++];
            // Decoding goes on after this error, so bytes_used can still be set at the end code.
            if (count == 0) row.error = "skip code with count 0";
            row.cells.insert(row.cells.end(), count, kTransparentCell);
        } else if (code % 2 == 0) {
            if (!need(1)) return row;
            row.cells.insert(row.cells.end(), code / 2u, codes[at++]);
        } else {
            const std::size_t count = (code - 1u) / 2;
            if (!need(count)) return row;
            row.cells.insert(row.cells.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                             codes.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        }
    }
    row.bytes_used = at;
    // The width is checked after the end code; the resize below cuts a row that is too long, but
    // its error stays.
    if (row.cells.size() > static_cast<std::size_t>(width)) {
        row.error = "row holds " + std::to_string(row.cells.size()) + " cells, more than " +
                    std::to_string(width);
    }
    row.cells.resize(static_cast<std::size_t>(width), kTransparentCell);
    return row;
}

DecodedShape decode_shape(std::span<const std::uint8_t> file) {
    DecodedShape shape;
    // The unchecked reads below rely on this: the furthest takes bytes 36 to 39.
    if (file.size() < kHeaderSize) {
        shape.error = "file shorter than the 40-byte header";
        return shape;
    }
    constexpr std::uint8_t kFixedStart[] = {'1', '.', '1', '0', 1, 0, 0, 0,
                                            16,  0,   0,   0,   0, 0, 0, 0};
    if (!std::equal(std::begin(kFixedStart), std::end(kFixedStart), file.begin())) {
        shape.error = "header does not start with 1.10, 1, 16, 0";
    }
    shape.last_column = signed_le32(file, 32);
    shape.last_row = signed_le32(file, 36);
    if (signed_le32(file, 20) != 0 || signed_le32(file, 24) != 0 || signed_le32(file, 28) != 0) {
        shape.error = "header zero fields are not zero";
    }
    // The 16-bit fields hold the remainder and the quotient of a division by 256, each
    // cut to a byte: the low 16 bits for values from 0 up.
    auto size16 = [](std::int32_t value) {
        // For 639 the remainder is 127 and the quotient 2, so the field holds 2 x 256 + 127 = 639.
        // For -1 the remainder -1 is cut to 255 and the quotient is 0, so it holds 255, not 65535.
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(value % 256) |
                                          static_cast<std::uint8_t>(value / 256) << 8);
    };
    if (le16(file, 16) != size16(shape.last_row) || le16(file, 18) != size16(shape.last_column)) {
        shape.error = "16-bit size fields disagree with the last row and column";
    }
    if (!shape.error.empty()) return shape;

    // A picture without rows: the header alone, whatever its width says.
    if (shape.last_row < 0) {
        if (file.size() != kHeaderSize) shape.error = "rows follow a header without rows";
        return shape;
    }
    // Widened before adding, because 2147483647 + 1 would overflow 32 bits. A width of 0 passes,
    // and each row must then be a lone end code.
    const std::int64_t width = std::int64_t{shape.last_column} + 1;
    const std::int64_t height = std::int64_t{shape.last_row} + 1;
    if (width < 0 || width > kMaxWidth || height > kMaxHeight) {
        shape.error = "size out of range";
        return shape;
    }
    shape.picture = IndexPicture{static_cast<int>(width), static_cast<int>(height), {}};
    std::size_t at = kHeaderSize;
    for (int y = 0; y < height; ++y) {
        // `at` cannot pass the end of the file, as decode_row counts only bytes it has checked; a
        // missing row gives an empty span and so an error.
        const DecodedRow row = decode_row(file.subspan(at), static_cast<int>(width));
        if (!row.error.empty()) {
            shape.error = "row " + std::to_string(y) + ": " + row.error;
            return shape;
        }
        at += row.bytes_used;
        shape.picture.cells.insert(shape.picture.cells.end(), row.cells.begin(), row.cells.end());
    }
    if (at != file.size()) shape.error = "bytes follow the last row";
    return shape;
}

}  // namespace shape_decoder
