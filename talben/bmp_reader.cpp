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

#include "talben/byte_masks.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

std::int32_t pixel_data_offset = kStartPixelDataOffset;
std::int32_t width = kStartWidth;
std::int32_t height = kStartHeight;

// The pixel rows as the file holds them, read and matched a band of rows at a time. The
// slack lets a row be compared 16 pixels (48 bytes) at a time up to its end, and a pixel be
// loaded as one 4-byte word.
constexpr int kBandRows = 32;
constexpr std::size_t kPixelSlack = 48;
// The slack takes cells written past a row.
constexpr int kCellSlack = 64;

// The reader's tables. On Linux they lie on one 2 MiB page that the kernel may back with a
// huge page: one page fault where small pages take about ninety.
struct ReaderTables {
    std::uint8_t canvas[kCanvasCells];
    // One more row in front holds the last row of the band before.
    std::uint8_t
        pixel_data[static_cast<std::size_t>(kMaxRowStride) * (kBandRows + 1) + kPixelSlack];
    // The cells of the row being matched and of the row below it, which the file holds just
    // before it; they go to the canvas once matched.
    std::uint8_t matched_rows[2][kCanvasWidth + kCellSlack];
};
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
static_assert(sizeof(ReaderTables) <= kHugePage);
struct alignas(kHugePage) ReaderStorage {
    ReaderTables tables;
    std::uint8_t up_to_the_page_end[kHugePage - sizeof(ReaderTables)];
};
void ask_for_huge_pages(ReaderStorage& storage) {
    madvise(&storage, sizeof storage, MADV_HUGEPAGE);  // only a hint: without it, small pages
}
#else
struct ReaderStorage {
    ReaderTables tables;
};
void ask_for_huge_pages(ReaderStorage&) {}
#endif
ReaderStorage storage;
std::uint8_t (&canvas)[kCanvasCells] = storage.tables.canvas;
auto& pixel_data = storage.tables.pixel_data;
auto& matched_rows = storage.tables.matched_rows;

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

// One pixel row to match: its bytes, of which `present` came from the file (every later
// byte counts as missing), and the row that the file holds just before it, the one below
// it in the picture, with its cells already matched (none for the bottom row).
struct PixelRow {
    const std::uint8_t* bytes;
    std::size_t present;
    const std::uint8_t* below_bytes;
    const std::uint8_t* below_cells;
};

// The pixels from x on that lie past the last whole pixel the file holds: their missing
// bytes count as -1.
void match_partial_pixels(const PixelRow& row, int x, int picture_width, std::uint8_t* cells) {
    for (; x < picture_width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * kBytesPerPixel;
        auto byte_at = [&](std::size_t i) { return i < row.present ? row.bytes[i] : kMissingByte; };
        cells[x] = static_cast<std::uint8_t>(
            nearest_palette_index(byte_at(at + 2), byte_at(at + 1), byte_at(at)));
    }
}

int whole_pixels(const PixelRow& row, int picture_width) {
    return static_cast<int>(std::min<std::size_t>(row.present / kBytesPerPixel, picture_width));
}

#ifdef TALBEN_REFERENCE_PATH
// talben_reference, the yardstick of the benchmarks: every pixel scans all 256 entries and
// the pixel data comes one byte per call, as the plain algorithm reads it.
std::size_t read_pixel_data(std::FILE* file, std::uint8_t* to, std::size_t wanted) {
    std::size_t got = 0;
    for (int byte; got < wanted && (byte = std::fgetc(file)) != EOF;)
        to[got++] = static_cast<std::uint8_t>(byte);
    return got;
}

void match_row(const PixelRow& row, int picture_width, std::uint8_t* cells) {
    const int whole = whole_pixels(row, picture_width);
    for (int x = 0; x < whole; ++x) {
        const std::uint8_t* pixel = row.bytes + x * kBytesPerPixel;
        cells[x] = static_cast<std::uint8_t>(scan_palette_index(pixel[2], pixel[1], pixel[0]));
    }
    match_partial_pixels(row, whole, picture_width, cells);
}
#else
std::size_t read_pixel_data(std::FILE* file, std::uint8_t* to, std::size_t wanted) {
    return std::fread(to, 1, wanted, file);
}

std::uint32_t packed_colour(const std::uint8_t* pixel) {
    std::uint32_t colour;
    std::memcpy(&colour, pixel, sizeof colour);  // the slack makes the fourth byte readable
    return colour & 0xFFFFFF;                    // red << 16 | green << 8 | blue
}

// Edited slices are made of runs of one colour and of rows much like the row below: the
// pixels whose bytes equal those of the pixel below take its cell.
// Which bytes of 16 pixels (48 bytes) from `a` equal the byte `offset` bytes away: bit i of
// the result for byte i.
std::uint64_t equal_48(const std::uint8_t* a, std::ptrdiff_t offset) {
    return static_cast<std::uint64_t>(equal_sixteen(a, a + offset)) |
           static_cast<std::uint64_t>(equal_sixteen(a + 16, a + 16 + offset)) << 16 |
           static_cast<std::uint64_t>(equal_sixteen(a + 32, a + 32 + offset)) << 32;
}
constexpr std::uint64_t kAll48 = (std::uint64_t{1} << 48) - 1;
constexpr int kLookPixels = 16;

// The first pixel from x on, before `end`, whose bytes differ from those `offset` bytes away,
// 16 pixels at a time: the first byte that differs is in that pixel. The slack behind the
// pixel rows keeps the last look inside the buffer.
int first_unequal(const std::uint8_t* bytes, std::ptrdiff_t offset, int x, int end) {
    for (; x < end; x += kLookPixels) {
        const std::uint64_t differ = ~equal_48(bytes + x * kBytesPerPixel, offset) & kAll48;
        if (differ != 0) return std::min(x + __builtin_ctzll(differ) / kBytesPerPixel, end);
    }
    return end;
}

// The first pixel from x on, before `end`, that differs from the pixel below.
int first_unlike_below(const PixelRow& row, int x, int end) {
    return first_unequal(row.bytes, row.below_bytes - row.bytes, x, end);
}

// The end of the run of pixels of pixel x's colour that begins at x: the first pixel after
// it whose bytes differ from those of the pixel before. Most runs of a picture of scattered
// colours end at once.
int run_end(const std::uint8_t* bytes, int x, int whole) {
    const std::uint8_t* pixel = bytes + x * kBytesPerPixel;
    if (x + 1 == whole || packed_colour(pixel + kBytesPerPixel) != packed_colour(pixel))
        return x + 1;
    return first_unequal(bytes, -kBytesPerPixel, x + 2, whole);
}

// A row's cells are put together in a row buffer, 16 at a time, each stretch written whole
// from its start even where that runs past its end: the next stretch writes over the rest,
// and the slack takes what runs past the row.
constexpr int kPiece = 16;

// One row in stretches: each either takes the cells below or is a run of one colour, whose
// index the matcher gives; a stretch ends where the next begins.
struct Stretches {
    std::uint16_t first[kCanvasWidth + 1];
    std::int16_t run[kCanvasWidth];  // the run's place in `colour`, or kBelow
    std::uint32_t colour[kCanvasWidth];
    int count = 0;
    int runs = 0;
    static constexpr std::int16_t kBelow = -1;
    void add_below(int x) {
        first[count] = static_cast<std::uint16_t>(x);
        run[count++] = kBelow;
    }
    void add_run(int x, std::uint32_t run_colour) {
        first[count] = static_cast<std::uint16_t>(x);
        run[count++] = static_cast<std::int16_t>(runs);
        colour[runs++] = run_colour;
    }
};

// The cells of one row: first the stretches of pixels like those below and the runs of the
// other pixels, then the colours of all runs from the matcher in one call, then the cells.
void match_row(const PixelRow& row, int picture_width, std::uint8_t* cells) {
    const int whole = whole_pixels(row, picture_width);
    Stretches stretches;
    for (int x = 0; x < whole;) {
        if (row.below_bytes != nullptr && packed_colour(row.bytes + x * kBytesPerPixel) ==
                                              packed_colour(row.below_bytes + x * kBytesPerPixel)) {
            stretches.add_below(x);
            x = first_unlike_below(row, x + 1, whole);
            if (x == whole) break;
        }
        stretches.add_run(x, packed_colour(row.bytes + x * kBytesPerPixel));
        x = run_end(row.bytes, x, whole);
    }
    stretches.first[stretches.count] = static_cast<std::uint16_t>(whole);

    std::uint8_t indices[kCanvasWidth];
    for (int r = 0; r < stretches.runs; ++r) {
        const std::uint32_t c = stretches.colour[r];
        indices[r] = static_cast<std::uint8_t>(nearest_palette_index(
            static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)));
    }
    for (int s = 0; s < stretches.count; ++s) {
        const int begin = stretches.first[s];
        const int end = stretches.first[s + 1];
        if (stretches.run[s] == Stretches::kBelow) {
            for (int x = begin; x < end; x += kPiece)
                std::memcpy(cells + x, row.below_cells + x, kPiece);
        } else {
            std::uint8_t piece[kPiece];
            std::memset(piece, indices[stretches.run[s]], kPiece);
            for (int x = begin; x < end; x += kPiece)
                std::memcpy(cells + x, piece, kPiece);
        }
    }
    match_partial_pixels(row, whole, picture_width, cells);
}
#endif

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
            const int file_row = first + k;
            const int y = values.height - 1 - file_row;
            std::uint8_t* const cells = matched_rows[file_row % 2];
            const bool has_below = file_row > 0;
            const PixelRow row{band + row_start, got > row_start ? got - row_start : 0,
                               has_below ? band + row_start - stride : nullptr,
                               has_below ? matched_rows[(file_row + 1) % 2] : nullptr};
            match_row(row, values.width, cells);
            std::memcpy(canvas + canvas_cell(0, y), cells, static_cast<std::size_t>(values.width));
        }
    }
    return true;
}

int report_not_opened(const char* file_name) {
    std::printf("Error opening %s\n", file_name);
    return kBmpNotOpened;
}

}  // namespace

const std::uint8_t (&index_canvas)[kCanvasCells] = canvas;
const std::int32_t& bmp_pixel_data_offset = pixel_data_offset;
const std::int32_t& bmp_width = width;
const std::int32_t& bmp_height = height;

int read_bmp(const char* file_name) {
    ask_for_huge_pages(storage);
    const InputFile file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);
#ifndef TALBEN_REFERENCE_PATH
    // The reads are few and large (the header values, then whole bands of rows straight into
    // the band buffer), so a stream buffer would only add reads.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
#endif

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
