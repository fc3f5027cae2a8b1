// A shape file worked out the plain way, from the rules of the format and apart from
// talben's shape writer: the header byte by byte, the row codes one cell at a time. The
// tests compare talben's writer with it, and the benchmark's talben_reference program writes
// its shape files with it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace reference {

using Bytes = std::vector<std::uint8_t>;

// The 40-byte header of a one-picture shape of `width` x `height` cells. W - 1 and H - 1
// wrap around in 32 bits; a 16-bit field holds their remainder and quotient of the signed
// division by 256.
Bytes plain_shape_header(std::int32_t width, std::int32_t height);

// The row codes of one row of cells, left to right, end-of-row code included, chosen as
// talben chooses them: 255 is transparent and goes into skips of up to 255 cells, a skip
// that reaches the row's end is dropped unless it is the row's first code; three equal
// cells start a fill run of up to 127; the rest goes into literal runs of up to 127. Cells
// right of the row count as 0.
Bytes plain_row_codes(std::span<const std::uint8_t> cells);

}  // namespace reference
