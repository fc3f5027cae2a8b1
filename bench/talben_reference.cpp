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
// end. The shape file format is laid out in talben/shape_writer.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "talben/palette.h"
#include "tests/support/palette_scan.h"

namespace {

constexpr int kCanvasWidth = 640;
constexpr int kCanvasHeight = 480;
constexpr int kTransparent = 255;
std::uint8_t canvas[kCanvasHeight][kCanvasWidth];

// A 4-byte little-endian value read byte by byte, or `start` when the file ends inside it.
std::int32_t read_le32(std::FILE* file, std::int32_t start) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = std::fgetc(file);
        if (byte == EOF) return start;
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// Row codes of one row, one cell at a time; cells right of the row count as 0.
std::string encode_row(const std::uint8_t* cells, int width) {
    auto at = [&](int x) { return x < width ? int{cells[x]} : 0; };
    auto three_equal = [&](int x) { return at(x + 1) == at(x) && at(x + 2) == at(x); };
    std::string codes;
    int x = 0;
    do {
        if (at(x) == kTransparent) {
            const std::size_t code_at = codes.size();
            int count = 0;
            for (; x < width && at(x) == kTransparent && count < 255; ++x)
                ++count;
            codes += {char{1}, static_cast<char>(count)};
            if (x == width && code_at > 0) codes.resize(code_at);  // a skip to the row's end
        } else if (three_equal(x)) {
            const int value = at(x);
            int count = 1;
            for (++x; x < width && at(x) == value && count < 127; ++x)
                ++count;
            codes += {static_cast<char>(2 * count), static_cast<char>(value)};
        } else {
            const std::size_t code_at = codes.size();
            int count = 0;
            codes += char{1};
            for (; x < width && !three_equal(x) && count < 127 && at(x) != kTransparent; ++x) {
                ++count;
                codes += static_cast<char>(at(x));
            }
            codes[code_at] = static_cast<char>(1 + 2 * count);
        }
    } while (x < width);
    codes += char{0};
    return codes;
}

bool put(std::FILE* file, const std::string& bytes) {
    bool written = true;
    for (const char byte : bytes)
        written = std::fputc(static_cast<unsigned char>(byte), file) != EOF && written;
    return written;
}

std::string le32(std::int32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    return bytes;
}

std::string size16(std::int32_t value) {
    return {static_cast<char>(value % 256), static_cast<char>(value / 256)};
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
                static_cast<std::uint8_t>(palette_scan::scan_palette_index(red, green, blue));
        }
        for (int k = 0; k < padding; ++k)
            std::fgetc(bmp);
    }
    std::fclose(bmp);

    const std::int32_t last_column = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) - 1u);
    const std::int32_t last_row = static_cast<std::int32_t>(static_cast<std::uint32_t>(height) - 1u);
    std::string shape = std::string("1.10") + le32(1) + le32(16) + le32(0) + size16(last_row) +
                        size16(last_column) + le32(0) + le32(0) + le32(0) + le32(last_column) +
                        le32(last_row);
    for (int y = 0; y < std::clamp<int>(height, 0, kCanvasHeight); ++y)
        shape += encode_row(canvas[y], width);

    std::FILE* shp = std::fopen(shp_name.c_str(), "wb");
    if (shp == nullptr) return 2;
    const bool written = put(shp, shape);
    if (std::fclose(shp) != 0 || !written) return 2;
    return 0;
}
