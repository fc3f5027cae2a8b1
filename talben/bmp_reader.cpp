// Bitmap reader and palette matcher.
//
// The parts of a BMP file that the reader uses (multi-byte values little-endian):
//
// | Offset            | Width          | Use                                               |
// |-------------------|----------------|---------------------------------------------------|
// | 10                | 4              | pixel data offset, signed, from the start of file |
// | 14                | 4              | read and discarded (information header size)      |
// | 18                | 4              | width in pixels, signed                           |
// | 22                | 4              | height in pixels, signed; rows stored bottom first |
// | pixel data offset | height x stride | pixel rows, bottom row first; each row holds its  |
// |                   |                | pixels left to right as blue, green, red, then    |
// |                   |                | padding up to the stride (width x 3 rounded up to |
// |                   |                | a multiple of 4)                                  |
//
// Nothing else is read or checked: signature, bit depth and compression are taken on trust,
// and every pixel is 3 bytes. A file that ends early is no error: each missing byte counts
// as -1 in the colour distance, so a pixel wholly past the end becomes black (index 0).
// A header value that the file supplies only in part keeps its start value.
#include "talben/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

namespace talben {
namespace {

constexpr long kHeaderValuesOffset = 10;
constexpr std::size_t kHeaderValuesSize = 16;  // four 4-byte values
constexpr std::size_t kPixelDataOffsetField = 0;
constexpr std::size_t kWidthField = 8;
constexpr std::size_t kHeightField = 12;
constexpr std::size_t kFieldSize = 4;
// Where reading goes on when the pixel data offset is negative: right after the header values.
constexpr long kAfterHeaderValues = kHeaderValuesOffset + static_cast<long>(kHeaderValuesSize);

constexpr std::int32_t kStartPixelDataOffset = 54;
constexpr std::int32_t kStartWidth = 0;
constexpr std::int32_t kStartHeight = 0;

constexpr int kBytesPerPixel = 3;
constexpr int kRowAlignment = 4;
constexpr int kMaxRowStride = kCanvasWidth * kBytesPerPixel;  // 1920, already aligned
constexpr int kMissingByte = -1;
constexpr int kNoDistanceYet = 100000;  // above any real distance (at most 3 x 256)

std::uint8_t canvas[kCanvasCells];
std::int32_t pixel_data_offset = kStartPixelDataOffset;
std::int32_t width = kStartWidth;
std::int32_t height = kStartHeight;

// The pixel rows as the file holds them, read and matched a band of rows at a time. The
// slack lets a pixel be loaded as one 4-byte word.
constexpr int kBandRows = 32;
constexpr std::size_t kPixelSlack = 1;
constexpr int kRunPixels = 8;
constexpr std::size_t kRunBytes = kRunPixels * 3;
// One more row in front holds the last row of the band before.
std::uint8_t pixel_data[static_cast<std::size_t>(kMaxRowStride) * (kBandRows + 1) + kPixelSlack];

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

struct HeaderValues {
    std::int32_t pixel_data_offset;
    std::int32_t width;
    std::int32_t height;
};

std::int32_t signed_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                                static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

// Reads the four header values from byte 10 on; a value the file holds only in part, or
// not at all, keeps its start value.
HeaderValues read_header_values(std::FILE* file) {
    HeaderValues values{kStartPixelDataOffset, kStartWidth, kStartHeight};
    std::uint8_t bytes[kHeaderValuesSize];
    std::fseek(file, kHeaderValuesOffset, SEEK_SET);
    const std::size_t got = std::fread(bytes, 1, kHeaderValuesSize, file);
    if (got >= kPixelDataOffsetField + kFieldSize) {
        values.pixel_data_offset = signed_le32(bytes, kPixelDataOffsetField);
    }
    if (got >= kWidthField + kFieldSize) values.width = signed_le32(bytes, kWidthField);
    if (got >= kHeightField + kFieldSize) values.height = signed_le32(bytes, kHeightField);
    return values;
}

// The canvas holds 640 x 480 places. A picture with no rows (height 0 or less, as in a
// top-down BMP) writes none, so only its width is limited there.
bool size_supported(std::int32_t picture_width, std::int32_t picture_height) {
    if (picture_width > kCanvasWidth) return false;
    if (picture_height <= 0) return true;
    return picture_width >= 1 && picture_height <= kCanvasHeight;
}

// Only for pictures with rows, whose width the size check has limited to 1 to 640.
std::size_t row_stride(int picture_width) {
    const int stride =
        (picture_width * kBytesPerPixel + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    return static_cast<std::size_t>(stride);
}

#ifdef TALBEN_REFERENCE_PATH
// talben_reference, the yardstick of the benchmarks: every pixel scans all 256 entries and
// the pixel data comes one byte per call, as the plain algorithm reads it.
int match_colour(int red, int green, int blue) {
    return scan_palette_index(red, green, blue);
}

int match_packed(std::uint32_t colour) {
    return scan_palette_index(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                              static_cast<int>(colour & 0xFF));
}

std::size_t read_pixel_data(std::FILE* file, std::uint8_t* to, std::size_t wanted) {
    std::size_t got = 0;
    for (int byte; got < wanted && (byte = std::fgetc(file)) != EOF;)
        to[got++] = static_cast<std::uint8_t>(byte);
    return got;
}
#else
int match_colour(int red, int green, int blue) {
    return nearest_palette_index(red, green, blue);
}

int match_packed(std::uint32_t colour) {
    return nearest_palette_index_packed(colour);
}

std::size_t read_pixel_data(std::FILE* file, std::uint8_t* to, std::size_t wanted) {
    return std::fread(to, 1, wanted, file);
}
#endif

// One pixel row to match: its bytes, of which `present` came from the file (every later
// byte counts as missing), and the row that the file holds just before it, the one below
// it in the picture, with its cells already matched (none for the bottom row).
struct PixelRow {
    const std::uint8_t* bytes;
    std::size_t present;
    const std::uint8_t* below_bytes;
    const std::uint8_t* below_cells;
};

std::uint32_t packed_colour(const std::uint8_t* pixel) {
    std::uint32_t colour;
    std::memcpy(&colour, pixel, sizeof colour);  // the slack makes the fourth byte readable
    return colour & 0xFFFFFF;                    // red << 16 | green << 8 | blue
}

bool same_run_bytes(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, kRunBytes) == 0;
}

// Matches the cells of one row. Edited slices are made of runs of one colour and of rows
// much like the row below: eight pixels whose bytes equal those of the eight below take
// their cells, a pixel like the one before it takes its index, and runs go on eight pixels
// at a time; only other pixels ask the matcher.
void match_row(const PixelRow& row, int picture_width, std::uint8_t* cells) {
    const int whole =
        static_cast<int>(std::min<std::size_t>(row.present / kBytesPerPixel, picture_width));
    std::uint32_t last_colour = 0xFFFFFFFF;
    int last_index = 0;
    for (int x = 0; x < whole;) {
        const std::uint8_t* pixel = row.bytes + x * kBytesPerPixel;
        const std::uint32_t colour = packed_colour(pixel);
        if (row.below_bytes != nullptr && x % kRunPixels == 0 && x + kRunPixels <= whole &&
            colour == packed_colour(row.below_bytes + x * kBytesPerPixel) &&
            same_run_bytes(pixel, row.below_bytes + x * kBytesPerPixel)) {
            do {
                std::memcpy(cells + x, row.below_cells + x, kRunPixels);
                x += kRunPixels;
            } while (x + kRunPixels <= whole &&
                     same_run_bytes(row.bytes + x * kBytesPerPixel,
                                    row.below_bytes + x * kBytesPerPixel));
            last_colour = packed_colour(row.bytes + (x - 1) * kBytesPerPixel);
            last_index = cells[x - 1];
            continue;
        }
        if (colour != last_colour) {
            last_colour = colour;
            last_index = match_packed(colour);
            cells[x++] = static_cast<std::uint8_t>(last_index);
            continue;
        }
        cells[x++] = static_cast<std::uint8_t>(last_index);
        while (x + kRunPixels <= whole && same_run_bytes(row.bytes + x * kBytesPerPixel,
                                                         row.bytes + (x - 1) * kBytesPerPixel)) {
            std::memset(cells + x, last_index, kRunPixels);
            x += kRunPixels;
        }
    }
    for (int x = whole; x < picture_width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * kBytesPerPixel;
        auto byte_at = [&](std::size_t i) { return i < row.present ? row.bytes[i] : kMissingByte; };
        cells[x] =
            static_cast<std::uint8_t>(match_colour(byte_at(at + 2), byte_at(at + 1), byte_at(at)));
    }
}

// Reads the pixel rows of a picture that has rows and matches them, a band of rows at a
// time; false when the file cannot be read, in which case the canvas is left as it was
// at the start. The first row of the file is the bottom row. The last row of a band is
// kept just in front of the next band, as the row below that band's first row.
bool read_pixel_rows(std::FILE* file, const HeaderValues& values) {
    const long start =
        values.pixel_data_offset >= 0 ? values.pixel_data_offset : kAfterHeaderValues;
    std::fseek(file, start, SEEK_SET);
    const std::size_t stride = row_stride(values.width);
    std::uint8_t* const band = pixel_data + kMaxRowStride;
    bool file_ended = false;
    for (int first = 0; first < values.height; first += kBandRows) {
        const int rows = std::min(kBandRows, values.height - first);
        if (first > 0) std::memcpy(band - stride, band + (kBandRows - 1) * stride, stride);
        const std::size_t wanted = static_cast<std::size_t>(rows) * stride;
        const std::size_t got = file_ended ? 0 : read_pixel_data(file, band, wanted);
        if (std::ferror(file)) {
            std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
            return false;
        }
        file_ended = got < wanted;
        for (int k = 0; k < rows; ++k) {
            const std::size_t row_start = static_cast<std::size_t>(k) * stride;
            const int y = values.height - 1 - (first + k);
            const bool has_below = first + k > 0;
            const PixelRow row{band + row_start, got > row_start ? got - row_start : 0,
                               has_below ? band + row_start - stride : nullptr,
                               has_below ? canvas + canvas_cell(0, y + 1) : nullptr};
            match_row(row, values.width, canvas + canvas_cell(0, y));
        }
    }
    return true;
}

int report_not_opened(const char* file_name) {
    std::printf("Error opening %s\n", file_name);
    return kBmpNotOpened;
}

}  // namespace

const PaletteColour (&pg2_map_palette)[kPaletteSize] = kPg2MapPalette;
const std::uint8_t (&index_canvas)[kCanvasCells] = canvas;
const std::int32_t& bmp_pixel_data_offset = pixel_data_offset;
const std::int32_t& bmp_width = width;
const std::int32_t& bmp_height = height;

int scan_palette_index(int red, int green, int blue) {
    int best_distance = kNoDistanceYet;
    int best_index = 0;
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteColour& entry = kPg2MapPalette[i];
        const int distance =
            std::abs(red - entry.red) + std::abs(green - entry.green) + std::abs(blue - entry.blue);
        if (distance < best_distance) {
            best_distance = distance;
            best_index = i;
        }
    }
    return best_index;
}

int read_bmp(const char* file_name) {
    const InputFile file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);

    const HeaderValues values = read_header_values(file.get());
    // A path that opens but cannot be read, such as a directory, cannot be used either.
    if (std::ferror(file.get())) return report_not_opened(file_name);
    if (!size_supported(values.width, values.height)) {
        std::printf("Unsupported bitmap size %d x %d in %s: at most 640 x 480.\n",
                    static_cast<int>(values.width), static_cast<int>(values.height), file_name);
        return kBmpSizeRefused;
    }

    if (values.height > 0 && !read_pixel_rows(file.get(), values)) {
        return report_not_opened(file_name);
    }
    pixel_data_offset = values.pixel_data_offset;
    width = values.width;
    height = values.height;
    return kBmpRead;
}

void reset_bmp_reader() {
    std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
    pixel_data_offset = kStartPixelDataOffset;
    width = kStartWidth;
    height = kStartHeight;
}

}  // namespace talben
