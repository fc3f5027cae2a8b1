// Fuzz target: talben's bitmap reader and shape file writer, for every BMP format.
//
// The input is a BMP file, fz.bmp. read_bmp reads it as talben does into a shape started
// as a picture of 0 x 0. A model of the reader, written here on its own (it looks at the
// whole file at once, where the reader goes through it front to back), says what read_bmp
// must do. Checked:
//   - the result: read, the size refused, or the file refused, as the model finds it; a
//     refused file leaves the shape as it was;
//   - an accepted picture's width and number of rows;
//   - the shape file that talben would write (shape_file_bytes) decodes (with the test side's own decoder) to a picture of that size
//     that holds for every pixel the nearest palette index (by the reference scan of all 256
//     entries) of the colour the model decodes, in every format (1, 4, 8, 16, 24, 32 bits,
//     RLE8, RLE4, bit fields; OS/2 and Windows headers; either row order).
// Inputs longer than kMaxInput are passed over: a file of a few pixel rows reaches every
// branch that a full slice does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "reference/palette_scan.h"
#include "support/shape_decoder.h"
#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"

namespace {

using fuzz_support::Bytes;

constexpr std::size_t kMaxInput = 32 * 1024;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// ---- The model's matcher ----------------------------------------------------------------

// talben's reference scan of all 256 entries, not the fast matcher the reader uses. Results
// are kept across inputs for every colour, components -1 to 255 (17 MB; 255 for "not yet":
// the matcher never gives 255).
int nearest(int red, int green, int blue) {
    static std::vector<std::uint8_t> known(std::size_t{257} * 257 * 257, 255);
    const auto at = static_cast<std::size_t>(((red + 1) * 257 + green + 1) * 257 + blue + 1);
    if (known[at] == 255)
        known[at] = static_cast<std::uint8_t>(reference::scan_palette_index(red, green, blue));
    return known[at];
}

// ---- The model of the reader ------------------------------------------------------------

struct Model {
    int result = talben::kBmpRefused;
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> cells;  // top row first
};

struct View {
    std::span<const std::uint8_t> file;
    bool has(std::uint64_t end) const { return end <= file.size(); }
    std::uint32_t u16(std::size_t at) const { return file[at] | file[at + 1] << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    // -1 past the end, as the 256-entry scan takes a missing byte (the reader reads 0, which
    // must find the same entry).
    int byte(std::uint64_t at) const { return at < file.size() ? file[at] : -1; }
};

bool one_run(std::uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1) == 0)
        mask >>= 1;
    return (mask & (mask + 1)) == 0;
}
int lowest(std::uint32_t mask) {
    int k = 0;
    while (mask != 0 && (mask >> k & 1) == 0)
        ++k;
    return k;
}
int ones(std::uint32_t mask) {
    int k = 0;
    for (int i = 0; i < 32; ++i)
        k += mask >> i & 1;
    return k;
}
int scaled(std::uint32_t pixel, std::uint32_t mask) {
    const int n = ones(mask);
    if (n == 0) return 0;
    const double most = std::ldexp(1.0, n) - 1;
    const double value = static_cast<double>((pixel & mask) >> lowest(mask));
    return static_cast<int>(std::floor(value * 255.0 / most + 0.5));
}

Model model_of(std::span<const std::uint8_t> bytes) {
    const View in{bytes};
    Model model;
    if (!in.has(2) || bytes[0] != 'B' || bytes[1] != 'M') return model;
    if (!in.has(18)) return model;
    const std::uint32_t header = in.u32(14);
    const bool os2 = header == 12;
    if (!os2 && header < 40) return model;
    if (!in.has(os2 ? 26 : 54)) return model;
    std::int64_t width, height;
    int bits;
    std::uint32_t compression = 0;
    if (os2) {
        width = in.u16(18);
        height = in.u16(20);
        bits = static_cast<int>(in.u16(24));
    } else {
        width = static_cast<std::int32_t>(in.u32(18));
        height = static_cast<std::int32_t>(in.u32(22));
        bits = static_cast<int>(in.u16(28));
        compression = in.u32(30);
    }
    const bool top_first = height < 0;
    const std::int64_t rows = top_first ? -height : height;
    const bool rle = compression == 1 || compression == 2;
    const bool fields = compression == 3 || compression == 6;
    bool depth_ok = false;
    switch (compression) {
        case 0:
            depth_ok =
                bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
            break;
        case 1:
            depth_ok = bits == 8 && !top_first;
            break;
        case 2:
            depth_ok = bits == 4 && !top_first;
            break;
        case 3:
        case 6:
            depth_ok = bits == 16 || bits == 32;
            break;
        default:
            break;
    }
    if (!depth_ok) return model;
    if (width < 1 || width > kWidth || rows < 1 || rows > kHeight) {
        model.result = talben::kBmpSizeRefused;
        return model;
    }

    std::uint64_t end = 14 + std::uint64_t{header};
    std::uint64_t masks_at = 54;
    if (!in.has(end)) return model;
    if (!os2 && header < 52 && fields) {
        masks_at = end;
        end += compression == 6 ? 16 : 12;
        if (!in.has(end)) return model;
    }
    std::uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (fields) {
        for (int c = 0; c < 3; ++c)
            masks[c] = in.u32(static_cast<std::size_t>(masks_at) + 4 * static_cast<std::size_t>(c));
    }
    if (bits == 16 || bits == 32) {
        for (const std::uint32_t mask : masks) {
            if (!one_run(mask) || (bits == 16 && mask > 0xFFFF)) return model;
        }
    }
    const auto offset = static_cast<std::int32_t>(in.u32(10));
    constexpr std::int32_t kMaxPixelDataOffset = 16 << 20;  // pixels past it are refused
    if (offset < 0 || static_cast<std::uint64_t>(offset) < end || offset > kMaxPixelDataOffset)
        return model;

    // The colour table's cells; entries past it are black.
    std::vector<int> table(256, nearest(0, 0, 0));
    if (bits <= 8) {
        const std::uint64_t size = os2 ? 3 : 4;
        const std::uint32_t used = os2 ? 0 : in.u32(46);
        std::uint64_t count = used >= 1 && used <= (1u << bits) ? used : 1u << bits;
        count = std::min<std::uint64_t>(count, (static_cast<std::uint64_t>(offset) - end) / size);
        if (!in.has(end + count * size)) return model;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = end + i * size;
            table[i] = nearest(bytes[at + 2], bytes[at + 1], bytes[at]);
        }
    }

    model.result = talben::kBmpRead;
    model.width = static_cast<int>(width);
    model.rows = static_cast<int>(rows);
    model.cells.assign(static_cast<std::size_t>(width * rows), 0);
    auto cell = [&](std::int64_t x, std::int64_t file_row) -> std::uint8_t& {
        const std::int64_t y = top_first ? file_row : rows - 1 - file_row;
        return model.cells[static_cast<std::size_t>(y * width + x)];
    };

    if (rle) {
        // Every pixel takes entry 0 until a code reaches it.
        for (std::uint8_t& c : model.cells)
            c = static_cast<std::uint8_t>(table[0]);
        const bool four = compression == 2;
        std::uint64_t at = static_cast<std::uint64_t>(offset);
        std::int64_t x = 0, row = 0;
        auto paint = [&](int entry) {
            if (x < width && row < rows) cell(x, row) = static_cast<std::uint8_t>(table[entry]);
            if (x < width) ++x;
        };
        while (row < rows && in.has(at + 2)) {
            const int first = bytes[at], second = bytes[at + 1];
            at += 2;
            if (first != 0) {
                for (int i = 0; i < first; ++i)
                    paint(four ? (i % 2 == 0 ? second >> 4 : second & 15) : second);
            } else if (second == 0) {
                ++row;
                x = 0;
            } else if (second == 1) {
                break;
            } else if (second == 2) {
                if (!in.has(at + 2)) break;
                x = std::min<std::int64_t>(x + bytes[at], width);
                row += bytes[at + 1];
                at += 2;
            } else {
                const std::uint64_t length = four ? (second + 1) / 2 : second;
                for (int i = 0; i < second; ++i) {
                    const std::uint64_t byte_at = at + (four ? i / 2 : i);
                    if (!in.has(byte_at + 1)) break;
                    const int b = bytes[byte_at];
                    paint(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
                }
                at += length + length % 2;
                if (!in.has(at)) break;
            }
        }
        return model;
    }

    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint64_t row_at = static_cast<std::uint64_t>(offset) + r * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
            const std::uint64_t first = row_at + bit / 8;
            const std::uint64_t last = row_at + (bit + bits - 1) / 8;
            int index;
            if (bits == 24) {
                index = nearest(in.byte(first + 2), in.byte(first + 1), in.byte(first));
            } else if (!in.has(last + 1)) {
                index = nearest(0, 0, 0);
            } else if (bits <= 8) {
                index = table[bytes[first] >> (8 - bits - bit % 8) & ((1 << bits) - 1)];
            } else {
                const std::uint32_t pixel = bits == 16 ? in.u16(first) : in.u32(first);
                index = nearest(scaled(pixel, masks[0]), scaled(pixel, masks[1]),
                                scaled(pixel, masks[2]));
            }
            cell(x, r) = static_cast<std::uint8_t>(index);
        }
    }
    return model;
}

// ---- Checks -------------------------------------------------------------------------------

void check_shape(const talben::Shape& made, const Model& model) {
    const shape_decoder::DecodedShape shape =
        shape_decoder::decode_shape(talben::shape_file_bytes(made));
    if (!shape.error.empty()) std::fprintf(stderr, "shape file: %s\n", shape.error.c_str());
    FUZZ_CHECK(shape.error.empty());
    FUZZ_CHECK(shape.last_column == model.width - 1 && shape.last_row == model.rows - 1);
    FUZZ_CHECK(shape.picture.width == model.width && shape.picture.height == model.rows);
    if (shape.picture.cells != model.cells) {
        for (std::size_t i = 0; i < model.cells.size(); ++i) {
            if (shape.picture.cells[i] != model.cells[i])
                std::fprintf(stderr, "cell (%d, %d): %d, the model says %d\n",
                             static_cast<int>(i % model.width), static_cast<int>(i / model.width),
                             shape.picture.cells[i], model.cells[i]);
        }
        FUZZ_CHECK(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::default_max_len(argc, argv, kMaxInput);
    // talben's steps print their messages; the fuzzer's own go to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::span<const std::uint8_t> file(data, size);
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_file("fz.bmp", file);
    static talben::Shape shape;
    talben::start_shape(shape, 0, 0, true);

    const Model model = model_of(file);
    const int result = talben::read_bmp("fz.bmp", shape);
    if (result != model.result)
        std::fprintf(stderr, "read_bmp %d, the model says %d\n", result, model.result);
    FUZZ_CHECK(result == model.result);
    if (result != talben::kBmpRead) {
        FUZZ_CHECK(shape.width == 0 && shape.rows == 0 && shape.rows_added == 0);
        FUZZ_CHECK(talben::shape_file_bytes(shape).size() == pg2::kShapeHeaderSize);
        return 0;
    }
    FUZZ_CHECK(shape.width == model.width && shape.rows == model.rows);
    check_shape(shape, model);
    return 0;
}
