/*
 * Builds test pictures in memory as whole BMP files, header included, for benchmarks and tests to
 * convert. Two are generated from nothing: an empty picture is laid out, then filled row by row in
 * file order, bottom row first. The others start from a slice passed in, which is read at fixed
 * offsets without checking its header or length, so it must already be a 640 x 480, 24-bit,
 * bottom-up file. Drawing goes through helpers that count y from the top and turn it into the
 * stored row. Randomness comes from fixed seeds, so the order of the draws is part of each
 * picture.
 */
#include "bench_pictures.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>

#include "common/bmp_header.h"

namespace bench {
namespace {

constexpr int kHeaderSize = pg2::kBmpHeaderSize;
constexpr int kBytesPerPixel = 3;
constexpr int kRowSize = kPictureWidth * kBytesPerPixel;  // 1920, a multiple of 4
constexpr int kPixelCount = kPictureWidth * kPictureHeight;
// Keeping the low 24 bits is the reduction modulo 2^24 that the scatter multiplier relies on;
// 307200 pixels are far fewer than 16777216 colours, so none repeats.
constexpr std::uint32_t kColourMask = 0xFFFFFF;
// Multiplying by an odd number is a bijection modulo 2^24, so pixel numbers map to
// distinct colours; this one (Knuth's golden-ratio multiplier) scatters them.
constexpr std::uint32_t kScatter = 2654435761u;
constexpr int kRunPaletteSize = 256;
constexpr int kLongestRun = 48;
constexpr int kRowsChangedOneIn = 6;  // a row is drawn afresh, else it repeats the one below

Bytes empty_picture() {
    Bytes bmp(static_cast<std::size_t>(kHeaderSize) +
              static_cast<std::size_t>(kRowSize) * kPictureHeight);
    pg2::put_bmp_header(bmp.data(), {.file_size = static_cast<std::uint32_t>(bmp.size()),
                                     .width = kPictureWidth,
                                     .height = kPictureHeight});
    return bmp;
}

// `file_row` counts from the bottom, as rows are stored, unlike the y of `pixel_at`. Nothing is
// bounds checked.
void put_pixel(Bytes& bmp, int file_row, int x, std::uint32_t rgb) {
    const std::size_t at = kHeaderSize + static_cast<std::size_t>(file_row) * kRowSize +
                           static_cast<std::size_t>(x) * kBytesPerPixel;
    bmp[at] = static_cast<std::uint8_t>(rgb);            // blue
    bmp[at + 1] = static_cast<std::uint8_t>(rgb >> 8);   // green
    bmp[at + 2] = static_cast<std::uint8_t>(rgb >> 16);  // red
}

// A small linear congruential generator: the same pictures on every machine.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped, leaving 24 bits.
        return state >> 8;
    }
    // Gives 0 to n - 1; n must be positive, as 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct Rgb {
    int red, green, blue;
};

// Rows are stored bottom first, so y is flipped: (0, 479) lies at byte 54, right after the header,
// and (0, 0) at 54 + 479 * 1920 = 919734.
std::size_t pixel_at(int x, int y) {  // y from the top
    return kHeaderSize + static_cast<std::size_t>(kPictureHeight - 1 - y) * kRowSize +
           static_cast<std::size_t>(x) * kBytesPerPixel;
}

Rgb get(const Bytes& bmp, int x, int y) {
    const std::size_t at = pixel_at(x, y);
    return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

// Clamping lets callers compute colours that overshoot: in the noisy patch red can reach 90 + 197
// + 12 = 299, which is stored as 255 instead of wrapping to 43.
void set(Bytes& bmp, int x, int y, Rgb c) {
    const std::size_t at = pixel_at(x, y);
    bmp[at] = static_cast<std::uint8_t>(std::clamp(c.blue, 0, 255));
    bmp[at + 1] = static_cast<std::uint8_t>(std::clamp(c.green, 0, 255));
    bmp[at + 2] = static_cast<std::uint8_t>(std::clamp(c.red, 0, 255));
}

// `c` laid over the pixel with a cover of `alpha` in 256ths.
void blend(Bytes& bmp, int x, int y, Rgb c, int alpha) {
    const Rgb under = get(bmp, x, y);
    auto mix = [alpha](int over, int was) { return (over * alpha + was * (256 - alpha)) / 256; };
    set(bmp, x, y, {mix(c.red, under.red), mix(c.green, under.green), mix(c.blue, under.blue)});
}

// A round brush of radius `radius`, fully covering within half of it and fading to nothing
// at its rim, dabbed every two pixels along the line from (x0, y0) to (x1, y1).
void brush_stroke(Bytes& bmp, int x0, int y0, int x1, int y1, int radius, Rgb c) {
    // The added 1 keeps `steps` above zero when both ends coincide, since the loop divides by it.
    // From (20, 300) to (330, 220) it is 310 / 2 + 1 = 156, giving 157 dabs with both ends
    // included.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 2 + 1;
    for (int s = 0; s <= steps; ++s) {
        const int cx = x0 + (x1 - x0) * s / steps, cy = y0 + (y1 - y0) * s / steps;
        // The square around the dab is clipped to the picture, because `blend` would otherwise
        // touch bytes of other rows or outside the buffer.
        for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, kPictureHeight - 1); ++y)
            for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, kPictureWidth - 1);
                 ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const int r2 = radius * radius;
                if (d2 >= r2) continue;
                const int inner = r2 / 4;
                // With radius 9, r2 is 81 and inner 20: a squared distance of 20 gives 256, while
                // 21 gives 256 * 60 / 61 / 3 = 83. Neighbouring dabs overlap, so these partial
                // covers build up along the stroke.
                const int alpha = d2 <= inner ? 256 : 256 * (r2 - d2) / (r2 - inner) / 3;
                blend(bmp, x, y, c, alpha);
            }
    }
}

// The 54-byte header at the front of `bmp`, for its length, pixel data at `pixel_at` and the
// pixel data's size.
void put_header(Bytes& bmp, int bits, int compression, int colours, std::size_t pixel_at) {
    // Both sizes are taken from the buffer's current length, so `bmp` must have its final size
    // before this call.
    pg2::put_bmp_header(bmp.data(),
                        {.file_size = static_cast<std::uint32_t>(bmp.size()),
                         .pixel_data_at = static_cast<std::uint32_t>(pixel_at),
                         .width = kPictureWidth,
                         .height = kPictureHeight,
                         .bits_per_pixel = bits,
                         .compression = static_cast<std::uint32_t>(compression),
                         .image_size = static_cast<std::uint32_t>(bmp.size() - pixel_at),
                         .colours_used = static_cast<std::uint32_t>(colours)});
}

}  // namespace

Bytes make_edited_slice(const Bytes& slice) {
    Bytes bmp = slice;
    // A gradient over a stretch of the slice, as a map maker shades a region.
    for (int y = 40; y < 160; ++y)
        for (int x = 360; x < 620; ++x)
            set(bmp, x, y, {40 + (x - 360) * 3 / 4, 90 + (y - 40) / 2, 200 - (x - 360) / 2});
    // Soft brush strokes: roads and a river painted over the terrain.
    brush_stroke(bmp, 20, 300, 330, 220, 9, {150, 110, 60});
    brush_stroke(bmp, 330, 220, 600, 420, 9, {150, 110, 60});
    // Drawn after the first road, so the river covers it where they cross.
    brush_stroke(bmp, 100, 20, 180, 460, 14, {40, 90, 200});
    brush_stroke(bmp, 420, 250, 560, 300, 6, {230, 230, 220});
    // A photo-like patch: smooth shapes under per-pixel noise, nearly every pixel its own
    // colour.
    Random random{777};
    for (int y = 300; y < 420; ++y)
        for (int x = 200; x < 360; ++x) {
            const int base = ((x - 200) * (y - 300)) / 96;
            // The three calls sit in a braced list, which C++ evaluates left to right, so red,
            // green and blue take their noise, -12 to 12, in the same order with every compiler.
            auto noise = [&] { return random.below(25) - 12; };
            set(bmp, x, y, {90 + base + noise(), 120 + base / 2 + noise(), 60 + noise()});
        }
    return bmp;
}

Bytes to_32_bit(const Bytes& slice) {
    constexpr std::size_t kRow32 = kPictureWidth * 4;
    // The buffer starts zeroed and only three bytes per pixel are copied in, which leaves the
    // fourth at 0.
    Bytes bmp(kHeaderSize + kRow32 * kPictureHeight);
    put_header(bmp, 32, 0, 0, kHeaderSize);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            const std::size_t from = pixel_at(x, y);
            const std::size_t to = kHeaderSize +
                                   static_cast<std::size_t>(kPictureHeight - 1 - y) * kRow32 +
                                   static_cast<std::size_t>(x) * 4;
            std::copy(slice.begin() + static_cast<std::ptrdiff_t>(from),
                      slice.begin() + static_cast<std::ptrdiff_t>(from + 3),
                      bmp.begin() + static_cast<std::ptrdiff_t>(to));
        }
    return bmp;
}

Bytes to_rle8(const Bytes& slice) {
    std::map<std::uint32_t, int> table;  // colour (red << 16 | green << 8 | blue) -> index
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            const Rgb c = get(slice, x, y);
            table.emplace(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue), 0);
        }
    // An index must fit in one byte; callers have to check for the empty result.
    if (table.size() > 256) return {};
    Bytes colours;
    int next = 0;
    // The map is walked in ascending colour order, so each index equals its entry's position in
    // `colours`.
    for (auto& [colour, index] : table) {
        index = next++;
        colours.insert(colours.end(),
                       {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                        static_cast<std::uint8_t>(colour >> 16), 0});
    }
    Bytes codes;
    for (int y = kPictureHeight - 1; y >= 0; --y) {  // bottom row first
        int row[kPictureWidth];
        for (int x = 0; x < kPictureWidth; ++x) {
            const Rgb c = get(slice, x, y);
            row[x] = table[static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue)];
        }
        // Length of the run starting at x, capped at 255 because its count is stored in one byte.
        auto run_at = [&](int x) {
            int n = 1;
            while (x + n < kPictureWidth && n < 255 && row[x + n] == row[x])
                ++n;
            return n;
        };
        for (int x = 0; x < kPictureWidth;) {
            int singles = 0;
            while (x + singles < kPictureWidth && singles < 255 && run_at(x + singles) == 1)
                ++singles;
            // After a 0 byte, RLE8 reads 0, 1 and 2 as end of line, end of bitmap and a move, so
            // absolute mode needs at least three pixels. Indexes 7 8 9 4 4 become 0 3 7 8 9 0,
            // then 2 4; in 7 8 4 4 the singles are written as runs of one: 1 7, 1 8, 2 4.
            if (singles >= 3) {  // absolute mode, padded to an even length
                codes.insert(codes.end(), {0, static_cast<std::uint8_t>(singles)});
                for (int k = 0; k < singles; ++k)
                    codes.push_back(static_cast<std::uint8_t>(row[x + k]));
                if (singles % 2 == 1) codes.push_back(0);
                x += singles;
            } else {
                const int n = run_at(x);
                codes.insert(codes.end(),
                             {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(row[x])});
                x += n;
            }
        }
        // 0 0 ends a row; the top row, written last, gets 0 1, the end of the bitmap.
        codes.insert(codes.end(), {0, static_cast<std::uint8_t>(y == 0 ? 1 : 0)});  // row end
    }
    // The codes follow the colour table at four bytes a colour: 10 colours put them at 54 + 40 =
    // 94.
    const std::size_t pixels_at = kHeaderSize + colours.size();
    Bytes bmp(pixels_at);
    bmp.insert(bmp.end(), codes.begin(), codes.end());
    put_header(bmp, 8, 1, next, pixels_at);
    std::copy(colours.begin(), colours.end(), bmp.begin() + kHeaderSize);
    return bmp;
}

Bytes make_distinct_colour_picture() {
    Bytes bmp = empty_picture();
    for (int i = 0; i < kPixelCount; ++i) {
        const std::uint32_t rgb = (static_cast<std::uint32_t>(i) * kScatter) & kColourMask;
        put_pixel(bmp, i / kPictureWidth, i % kPictureWidth, rgb);
    }
    return bmp;
}

Bytes make_run_colour_picture() {
    Random random{12345};
    std::uint32_t colours[kRunPaletteSize];
    for (std::uint32_t& colour : colours)
        colour = random.next() & kColourMask;

    Bytes bmp = empty_picture();
    // Kept from row to row: entries a row leaves unchanged repeat the colour below.
    int row_colours[kPictureWidth] = {};
    for (int row = 0; row < kPictureHeight; ++row) {
        const bool fresh = row == 0 || random.below(kRowsChangedOneIn) == 0;
        for (int x = 0; x < kPictureWidth;) {
            // Run length and colour are drawn even when the run stays unchanged; skipping a draw
            // would alter everything after it.
            const int run = 1 + random.below(kLongestRun);
            const bool change = fresh || random.below(kRowsChangedOneIn) == 0;
            const int colour = random.below(kRunPaletteSize);
            // This inner loop advances x, and a run reaching past the right edge is cut there.
            for (int end = x + run; x < end && x < kPictureWidth; ++x) {
                if (change) row_colours[x] = colour;
            }
        }
        for (int x = 0; x < kPictureWidth; ++x)
            put_pixel(bmp, row, x, colours[row_colours[x]]);
    }
    return bmp;
}

}  // namespace bench
