#include "viewer_fixtures.h"

#include "reference/plain_shape.h"

namespace viewer_test {

void put_field(Bytes& bytes, std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes shape_file(std::int32_t width, std::int32_t height, const Bytes& rows) {
    Bytes file = reference::plain_shape_header(width, height);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

const Bytes& small_shape() {
    // Top row: a literal run 1, then a skip of 1, then a literal run 17.
    // Bottom row: a literal run of three values.
    static const Bytes shape = shape_file(3, 2, {3, 1, 1, 1, 3, 17, 0, 7, 0, 126, 232, 0});
    return shape;
}

const Bytes& small_view() {
    static const Bytes view = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,    // file size 54 + 2 rows of 12
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,  // 3 x 2, 1 plane, 24 bits
        0, 0, 0, 0, 24, 0, 0, 0,                           // no compression, 24 pixel bytes
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,                // 2835 pixels per metre
        0, 0, 0, 0, 0, 0, 0, 0,                            // colours used, important
        // bottom row: black (index 0), 212,48,4 (126), 252,252,252 (232), 3 padding bytes
        0, 0, 0, 4, 48, 212, 252, 252, 252, 0, 0, 0,
        // top row: 240,240,240 (1), magenta (transparent), 232,228,136 (17)
        240, 240, 240, 255, 0, 255, 136, 228, 232, 0, 0, 0};
    return view;
}

}  // namespace viewer_test
