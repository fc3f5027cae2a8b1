/*
 * Encodes a shape as a 40-byte header and, separately, one row of cells as run codes. The two
 * encoders share no state. A row's codes follow from its cells alone, with 255 taken as a skipped
 * place.
 */
#include "reference/plain_shape.h"

namespace reference {
namespace {

void append_le32(Bytes& bytes, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// Division rounds toward zero, so -1 becomes the bytes 255, 0, while append_le32 writes it as four
// 255s.
void append_size16(Bytes& bytes, std::int32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value % 256));
    bytes.push_back(static_cast<std::uint8_t>(value / 256));
}

// Subtracts as unsigned so that the lowest value wraps instead of overflowing; 0 gives -1.
std::int32_t last_of(std::int32_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size) - 1u);
}

}  // namespace

Bytes plain_shape_header(std::int32_t width, std::int32_t height) {
    Bytes header = {'1', '.', '1', '0'};
    append_le32(header, 1);
    append_le32(header, 16);
    append_le32(header, 0);
    append_size16(header, last_of(height));
    append_size16(header, last_of(width));
    for (int i = 0; i < 3; ++i)
        append_le32(header, 0);
    append_le32(header, last_of(width));
    append_le32(header, last_of(height));
    return header;
}

Bytes plain_row_codes(std::span<const std::uint8_t> cells) {
    const int width = static_cast<int>(cells.size());
    // Cells past the end read as 0, so a lone 0 that ends the row passes three_equal and becomes a
    // fill run.
    auto at = [&](int x) { return x < width ? int{cells[static_cast<std::size_t>(x)]} : 0; };
    auto three_equal = [&](int x) { return at(x + 1) == at(x) && at(x + 2) == at(x); };
    Bytes codes;
    int x = 0;
    // Runs once even for an empty row, which gives 2, 0, 0.
    do {
        if (at(x) == 255) {
            const std::size_t code_at = codes.size();
            int count = 0;
            for (; x < width && at(x) == 255 && count < 255; ++x)
                ++count;
            codes.insert(codes.end(), {1, static_cast<std::uint8_t>(count)});
            // A skip that is the row's first code stays: four cells of 255 give 1, 4, 0.
            if (x == width && code_at > 0) codes.resize(code_at);  // a skip to the row's end
        } else if (three_equal(x)) {
            const int value = at(x);
            int count = 1;
            for (++x; x < width && at(x) == value && count < 127; ++x)
                ++count;
            codes.insert(codes.end(),
                         {static_cast<std::uint8_t>(2 * count), static_cast<std::uint8_t>(value)});
        } else {
            const std::size_t code_at = codes.size();
            int count = 0;
            codes.push_back(1);
            for (; x < width && !three_equal(x) && count < 127 && at(x) != 255; ++x) {
                ++count;
                codes.push_back(static_cast<std::uint8_t>(at(x)));
            }
            // The count is 1 to 127 here, so the code is odd, 3 to 255, and cannot be mistaken for
            // the skip code 1.
            codes[code_at] = static_cast<std::uint8_t>(1 + 2 * count);
        }
    } while (x < width);
    codes.push_back(0);
    return codes;
}

}  // namespace reference
