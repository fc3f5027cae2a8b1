// Fuzz target: talben's bitmap reader and shape file writer.
//
// The input is a BMP file, fz.bmp. read_bmp reads it as talben does; when it accepts the
// picture, write_shape_file writes fz.shp. Checked:
//   - a refused size is one that talben refuses (wider than 640, taller than 480, or rows
//     without width), and then no shape file exists;
//   - an accepted picture's index canvas holds, for every pixel, the nearest palette index
//     of the three bytes a small model of the BMP layout finds for it (a byte past the end
//     of the file counting as -1), and 0 everywhere outside the picture;
//   - the shape file decodes (with the test side's own decoder) back to exactly that canvas
//     area; a picture without rows gives the 40-byte header alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "support/shape_decoder.h"
#include "talben/bmp_reader.h"
#include "talben/driver.h"
#include "talben/shape_writer.h"

namespace {

using fuzz_support::Bytes;

constexpr std::size_t kOffsetField = 10;
constexpr std::size_t kWidthField = 18;
constexpr std::size_t kHeightField = 22;
constexpr std::int64_t kAfterHeaderValues = 26;

// A header value that the file holds only in part keeps its start value.
std::int32_t header_value(std::span<const std::uint8_t> file, std::size_t at, std::int32_t start) {
    if (file.size() < at + 4) return start;
    const std::uint32_t bits = file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                               static_cast<std::uint32_t>(file[at + 3]) << 24;
    return static_cast<std::int32_t>(bits);
}

bool size_refused(std::int32_t width, std::int32_t height) {
    if (width > talben::kCanvasWidth) return true;
    if (height <= 0) return false;
    return width < 1 || height > talben::kCanvasHeight;
}

// The nearest palette index of the last colour asked for is kept: pictures are mostly runs.
int nearest(int red, int green, int blue) {
    static int last[3] = {-2, -2, -2};
    static int last_index = 0;
    if (red != last[0] || green != last[1] || blue != last[2]) {
        last[0] = red;
        last[1] = green;
        last[2] = blue;
        last_index = talben::nearest_palette_index(red, green, blue);
    }
    return last_index;
}

void check_canvas(std::span<const std::uint8_t> file, std::int32_t width, std::int32_t height) {
    const std::int32_t offset = header_value(file, kOffsetField, 54);
    const std::int64_t start = offset >= 0 ? offset : kAfterHeaderValues;
    const std::int64_t stride = (std::int64_t{width} * 3 + 3) / 4 * 4;
    auto byte_at = [&](std::int64_t at) {
        return at < static_cast<std::int64_t>(file.size()) ? int{file[static_cast<std::size_t>(at)]}
                                                           : -1;
    };
    for (int x = 0; x < talben::kCanvasWidth; ++x) {
        for (int y = 0; y < talben::kCanvasHeight; ++y) {
            int expected = 0;
            if (x < width && y < height) {
                const std::int64_t at = start + (height - 1 - y) * stride + 3 * x;
                expected = nearest(byte_at(at + 2), byte_at(at + 1), byte_at(at));
            }
            FUZZ_CHECK(talben::index_canvas[talben::canvas_cell(x, y)] == expected);
        }
    }
}

std::int32_t le32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::int32_t last_of(std::int32_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size) - 1u);
}

void check_shape(std::int32_t width, std::int32_t height) {
    Bytes shape_file;
    FUZZ_CHECK(fuzz_support::read_file("fz.shp", shape_file));
    // A picture without rows: the header alone. Its last row can read as a large number
    // (a height of -2147483648 gives 2147483647), so it is checked here, not decoded.
    if (height <= 0) {
        FUZZ_CHECK(shape_file.size() == shape_decoder::kHeaderSize);
        FUZZ_CHECK(le32_at(shape_file, 32) == last_of(width));
        FUZZ_CHECK(le32_at(shape_file, 36) == last_of(height));
        return;
    }
    const shape_decoder::DecodedShape shape = shape_decoder::decode_shape(shape_file);
    if (!shape.error.empty()) std::fprintf(stderr, "shape file: %s\n", shape.error.c_str());
    FUZZ_CHECK(shape.error.empty());
    FUZZ_CHECK(shape.last_column == width - 1 && shape.last_row == height - 1);
    FUZZ_CHECK(shape.picture.width == width && shape.picture.height == height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            FUZZ_CHECK(shape.picture.at(x, y) == talben::index_canvas[talben::canvas_cell(x, y)]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // talben's steps print their messages; the fuzzer's own go to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_file("fz.bmp", file);
    fuzz_support::remove_file("fz.shp");
    talben::reset_bmp_reader();
    talben::reset_driver();
    talben::form_file_names("fz");

    const std::int32_t width = header_value(file, kWidthField, 0);
    const std::int32_t height = header_value(file, kHeightField, 0);
    const int result = talben::read_bmp(talben::bmp_file_name);
    if (size_refused(width, height)) {
        FUZZ_CHECK(result == talben::kBmpSizeRefused);
        FUZZ_CHECK(fuzz_support::file_size("fz.shp") == -1);
        return 0;
    }
    FUZZ_CHECK(result == talben::kBmpRead);
    FUZZ_CHECK(talben::bmp_width == width && talben::bmp_height == height);
    check_canvas(file, width, height);

    FUZZ_CHECK(talben::write_shape_file() == talben::kShapeWritten);
    check_shape(width, height);
    return 0;
}
