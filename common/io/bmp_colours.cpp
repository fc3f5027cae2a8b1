/*
 * Runs the BMP decoder row by row and puts each row's colours at its place in the caller's buffer;
 * the decoder's state is shared, so one picture is read at a time.
 */
#include "common/io/bmp_colours.h"

#include <cstring>

#include "common/io/file.h"

namespace pg2 {
namespace {

constexpr int kPixelBytes = 3;

void put_row(const BmpRow& row, int width, std::uint8_t* pixel) {
    const BmpPicture& picture = bmp_picture;
    if (!picture.indexed) {
        std::memcpy(pixel, row.colours, static_cast<std::size_t>(kPixelBytes) * width);
        return;
    }
    for (int x = 0; x < width; ++x, pixel += kPixelBytes) {
        // Indices from `held` on may be left over from an earlier row, so they are not looked up.
        const BmpColour colour = x < row.held ? picture.table[row.indices[x]] : BmpColour{};
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
    }
}

}  // namespace

BmpHeaders read_bmp_colours(std::FILE* file, int width, int height, std::uint8_t* top_left,
                            std::ptrdiff_t row_stride) {
    const BmpHeaders headers = read_bmp_headers(file, width, height);
    if (headers != BmpHeaders::kAccepted) return headers;
    // The decoder takes the size as an upper limit: with 640 x 480 asked, a 320 x 240 picture is
    // refused only here.
    if (bmp_picture.width != width || bmp_picture.rows != height) return BmpHeaders::kSizeRefused;
    BmpRow row;
    while (next_bmp_row(row))
        put_row(row, width, top_left + row_stride * row.y);
    return BmpHeaders::kAccepted;
}

bool read_whole_bmp_pixels(const char* name, int width, int height,
                           std::span<std::uint8_t> pixels) {
    const std::ptrdiff_t row = kPixelBytes * static_cast<std::ptrdiff_t>(width);
    if (pixels.size() != static_cast<std::size_t>(row) * static_cast<std::size_t>(height))
        return false;
    const File file(std::fopen(name, "rb"));
    // The negative stride puts row y at (height - 1 - y) * row: of 480 rows, row 0 lands last, row
    // 479 first.
    return file &&
           read_bmp_colours(file.get(), width, height, pixels.data() + (height - 1) * row, -row) ==
               BmpHeaders::kAccepted &&
           !bmp_pixels_cut_short() && !bmp_read_failed();
}

}  // namespace pg2
