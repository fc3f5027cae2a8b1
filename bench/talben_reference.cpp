// talben_reference: the plain algorithm of talben, as a separate program, the yardstick
// of the benchmark and of reference_program_test. It reads the bitmap one byte per call,
// compares every pixel with all 256 palette entries, encodes each row one cell at a time
// and writes the shape file one byte per call.
//
//   talben_reference bmp_name      reads bmp_name.bmp (name cut to 16 characters), writes
//                                  bmp_name.shp; exit status 0, 1 (bitmap) or 2 (shape)
//
// Bitmap: pixel data offset at byte 10, width at 18, height at 22 (little-endian, signed;
// a value the file holds only in part keeps 54, 0, 0). Rows bottom row first, 3 bytes a
// pixel (blue, green, red), padding up to a multiple of 4; a byte past the end of the file
// counts as -1 in the distance. A negative offset leaves reading where the header values
// end. The shape file format is laid out in common/format/shape_format.h; the matching and the
// encoding are those of reference/.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/format/little_endian.h"
#include "reference/palette_scan.h"
#include "reference/plain_shape.h"

namespace {

constexpr int kCanvasWidth = 640;
constexpr int kCanvasHeight = 480;
std::uint8_t canvas[kCanvasHeight][kCanvasWidth];

// A 4-byte little-endian value read byte by byte, or `start` when the file ends inside it.
std::int32_t read_le32(std::FILE* file, std::int32_t start) {
    std::uint8_t bytes[4];
    for (std::uint8_t& byte : bytes) {
        const int got = std::fgetc(file);
        if (got == EOF) return start;
        byte = static_cast<std::uint8_t>(got);
    }
    return static_cast<std::int32_t>(pg2::get_le32(bytes));
}

bool put(std::FILE* file, const reference::Bytes& bytes) {
    bool written = true;
    for (const std::uint8_t byte : bytes)
        written = std::fputc(byte, file) != EOF && written;
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: talben_reference bmp_name\n");
        return 1;
    }
    const std::string base = std::string(argv[1]).substr(0, 16);
    const std::string bmp_name = base + ".bmp", shp_name = base + ".shp";

    std::FILE* bmp = std::fopen(bmp_name.c_str(), "rb");
    if (bmp == nullptr || std::fseek(bmp, 10, SEEK_SET) != 0) {
        std::printf("Error opening %s\n", bmp_name.c_str());
        return 1;
    }
    const std::int32_t offset = read_le32(bmp, 54);
    read_le32(bmp, 0);  // information header size
    const std::int32_t width = read_le32(bmp, 0);
    const std::int32_t height = read_le32(bmp, 0);
    if (width > kCanvasWidth || (height > 0 && (width < 1 || height > kCanvasHeight))) {
        std::printf("Unsupported bitmap size %d x %d\n", static_cast<int>(width),
                    static_cast<int>(height));
        return 1;
    }
    if (offset >= 0) std::fseek(bmp, offset, SEEK_SET);
    const int padding = (4 - width * 3 % 4) % 4;
    for (int file_row = 0; file_row < height; ++file_row) {
        for (int x = 0; x < width; ++x) {
            const int blue = std::fgetc(bmp), green = std::fgetc(bmp), red = std::fgetc(bmp);
            canvas[height - 1 - file_row][x] =
                static_cast<std::uint8_t>(reference::scan_palette_index(red, green, blue));
        }
        for (int k = 0; k < padding; ++k)
            std::fgetc(bmp);
    }
    std::fclose(bmp);

    reference::Bytes shape = reference::plain_shape_header(width, height);
    for (int y = 0; y < std::clamp<int>(height, 0, kCanvasHeight); ++y) {
        const reference::Bytes codes =
            reference::plain_row_codes({canvas[y], static_cast<std::size_t>(width)});
        shape.insert(shape.end(), codes.begin(), codes.end());
    }

    std::FILE* shp = std::fopen(shp_name.c_str(), "wb");
    if (shp == nullptr) return 2;
    const bool written = put(shp, shape);
    if (std::fclose(shp) != 0 || !written) return 2;
    return 0;
}
