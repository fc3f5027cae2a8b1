// A PG2 shape file decoder of the test side: the header, then every row's codes back into
// cells. The tests and the fuzz targets use it to check that each shape file talben writes
// decodes to the index canvas it came from. It shares no code with talben and needs
// neither GoogleTest nor the talben library, so the fuzz build can link it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace shape_decoder {

// A picture as rows of cells, top row first: cells[y * width + x].
template <typename Cell>
struct Grid {
    int width = 0;
    int height = 0;
    std::vector<Cell> cells;
    Cell at(int x, int y) const { return cells[static_cast<std::size_t>(y * width + x)]; }
};
using IndexPicture = Grid<std::uint8_t>;

// What a skip code stands for in the decoded cells.
inline constexpr std::uint8_t kTransparentCell = 255;
// The largest picture a shape file of talben's can hold.
inline constexpr int kMaxWidth = 640;
inline constexpr int kMaxHeight = 480;
inline constexpr std::size_t kHeaderSize = 40;

struct DecodedRow {
    std::vector<std::uint8_t> cells;  // transparent cells as 255
    std::size_t bytes_used = 0;
    std::string error;  // empty when the codes were well formed
};
// Decodes the row codes at the start of `codes`, up to and with the end-of-row code; a row
// that ends early is filled up to `width` with transparent cells.
DecodedRow decode_row(std::span<const std::uint8_t> codes, int width);

struct DecodedShape {
    std::int32_t last_column = 0;
    std::int32_t last_row = 0;
    IndexPicture picture;
    std::string error;
};
// Checks the shape file header, decodes every row and checks that nothing follows them.
// A header whose last row is below -1 (a picture without rows) decodes to no rows.
DecodedShape decode_shape(std::span<const std::uint8_t> file);

}  // namespace shape_decoder
