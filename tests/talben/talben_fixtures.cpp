#include "talben_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"

namespace talben_test {

// The file size field is left 0.
Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
    Bytes bytes(pg2::kBmpHeaderSize);
    pg2::put_bmp_header(bytes.data(), {.width = width, .height = height});
    return bytes;
}

Bytes bmp_file(const ColourPicture& picture, const BmpLayout& layout) {
    const auto stride = static_cast<std::size_t>(pg2::bmp_row_size(picture.width, 24));
    Bytes bytes(layout.pixel_data_at + stride * static_cast<std::size_t>(picture.height),
                layout.filler);
    const Bytes header = bmp_header_only(picture.width, picture.height);
    // A layout may place the pixels so early that the whole file is shorter than the header, so
    // the copy is cut to fit.
    std::copy_n(header.begin(), std::min(header.size(), bytes.size()), bytes.begin());
    // These two fields are written after the header copy so that the layout's values win, even
    // when they disagree with where the pixels really lie. The file must have at least 18 bytes
    // for them.
    pg2::put_le32(&bytes[10], layout.pixel_data_offset_field);
    pg2::put_le32(&bytes[14], layout.info_header_size);
    for (int row = 0; row < picture.height; ++row) {
        const int y = picture.height - 1 - row;  // bottom row first
        // Each row starts at a whole stride, so padding after the last pixel keeps the filler
        // value. A 4 x 2 picture has a stride of 12: y = 1 goes to byte 54 and y = 0 to byte 66.
        std::size_t at = layout.pixel_data_at + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < picture.width; ++x) {
            const pg2::PaletteColour c = picture.at(x, y);
            bytes[at++] = c.blue;
            bytes[at++] = c.green;
            bytes[at++] = c.red;
        }
    }
    return bytes;
}

Bytes with_le32(Bytes bytes, std::size_t at, std::uint32_t value) {
    pg2::put_le32(&bytes[at], value);
    return bytes;
}

const std::vector<std::uint8_t>& exact_indices() {
    static const std::vector<std::uint8_t> indices = [] {
        std::vector<std::uint8_t> found{0};
        for (int i = 1; i < pg2::kPaletteSize; ++i) {
            // Only black is tested for, so the result relies on all other palette entries being
            // distinct.
            const pg2::PaletteColour c = pg2::kPg2MapPalette[i];
            if (c.red != 0 || c.green != 0 || c.blue != 0) {
                found.push_back(static_cast<std::uint8_t>(i));
            }
        }
        return found;
    }();
    return indices;
}

ColourPicture colours_of(const IndexPicture& picture) {
    ColourPicture colours{picture.width, picture.height, {}};
    for (std::uint8_t index : picture.cells)
        colours.cells.push_back(pg2::kPg2MapPalette[index]);
    return colours;
}

const IndexPicture& small_picture() {
    static const IndexPicture picture{4, 2, {1, 1, 1, 1, 2, 3, 2, 3}};
    return picture;
}

const Bytes& small_shape_file() {
    static const Bytes shape = {49, 46, 49, 48, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1,
                                0,  3,  0,  0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 3, 0,
                                0,  0,  1,  0,  0, 0, 8, 1, 0,  9, 2, 3, 2, 3, 0};
    return shape;
}

IndexPicture random_runs_picture(int width, int height, std::span<const std::uint8_t> values,
                                 unsigned seed) {
    std::mt19937 random(seed);
    // Needs at least one value: with an empty span, size() - 1 would wrap round.
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    // Mostly short runs, now and then one past the 127-cell cap of a run.
    std::uniform_int_distribution<int> short_run(1, 5);
    std::uniform_int_distribution<int> long_run(100, 300);
    std::uniform_int_distribution<int> percent(0, 99);
    IndexPicture picture{width, height, {}};
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    while (picture.cells.size() < cells) {
        const int run = percent(random) < 5 ? long_run(random) : short_run(random);
        const std::uint8_t value = values[pick(random)];
        // The last run is cut short so that the picture ends at exactly width * height cells.
        // Neighbouring runs may draw the same value and so join into a longer one.
        for (int i = 0; i < run && picture.cells.size() < cells; ++i) {
            picture.cells.push_back(value);
        }
    }
    return picture;
}

namespace {

// The scan below takes a block of colours through all 256 entries in index order. Every array
// holds 16-bit values (a component is -1 to 255, a distance at most 3 x 256) and the loop over
// the block has no branch, so that gcc makes vector code of it, 8 colours at a time with SSE2:
// 40 ns a colour where the plain scan takes 270 ns.
constexpr int kScanBlock = 64;
constexpr std::int16_t kAboveAnyDistance = 4 * 256;

struct PaletteColumns {
    std::int16_t red[pg2::kPaletteSize];
    std::int16_t green[pg2::kPaletteSize];
    std::int16_t blue[pg2::kPaletteSize];
};

constexpr PaletteColumns kPaletteColumns = [] {
    PaletteColumns columns{};
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        columns.red[i] = pg2::kPg2MapPalette[i].red;
        columns.green[i] = pg2::kPg2MapPalette[i].green;
        columns.blue[i] = pg2::kPg2MapPalette[i].blue;
    }
    return columns;
}();

// |a - b| in 16 bits; std::abs would widen every lane to int.
std::int16_t difference(std::int16_t a, std::int16_t b) {
    const auto up = static_cast<std::int16_t>(a - b);
    const auto down = static_cast<std::int16_t>(b - a);
    return up > down ? up : down;
}

// Up to kScanBlock colours; the rest of the block scans colour (0, 0, 0) and is not kept.
void scan_block(std::span<const ScanColour> colours, std::uint8_t* indices) {
    std::int16_t red[kScanBlock] = {}, green[kScanBlock] = {}, blue[kScanBlock] = {};
    for (std::size_t k = 0; k < colours.size(); ++k) {
        red[k] = static_cast<std::int16_t>(colours[k].red);
        green[k] = static_cast<std::int16_t>(colours[k].green);
        blue[k] = static_cast<std::int16_t>(colours[k].blue);
    }
    std::int16_t best_distance[kScanBlock];
    std::int16_t best_index[kScanBlock] = {};
    std::fill(std::begin(best_distance), std::end(best_distance), kAboveAnyDistance);
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        const std::int16_t r = kPaletteColumns.red[i];
        const std::int16_t g = kPaletteColumns.green[i];
        const std::int16_t b = kPaletteColumns.blue[i];
        for (int k = 0; k < kScanBlock; ++k) {
            const auto distance = static_cast<std::int16_t>(
                difference(red[k], r) + difference(green[k], g) + difference(blue[k], b));
            // Only a nearer entry takes the colour: on a tie the lower index stays.
            const bool nearer = distance < best_distance[k];
            best_distance[k] = nearer ? distance : best_distance[k];
            best_index[k] = nearer ? static_cast<std::int16_t>(i) : best_index[k];
        }
    }
    for (std::size_t k = 0; k < colours.size(); ++k)
        indices[k] = static_cast<std::uint8_t>(best_index[k]);
}

}  // namespace

// A colour the same as the one before it takes the entry found for that one: pictures hold
// runs of one colour, and a slice of 307,200 pixels needs some 81,000 scans.
std::vector<std::uint8_t> scan_palette_indices(std::span<const ScanColour> colours) {
    std::vector<ScanColour> changes;  // each colour that differs from the one before it
    for (std::size_t k = 0; k < colours.size(); ++k)
        if (k == 0 || !(colours[k] == colours[k - 1])) changes.push_back(colours[k]);
    std::vector<std::uint8_t> found(changes.size());
    const std::span<const ScanColour> all(changes);
    for (std::size_t start = 0; start < all.size(); start += kScanBlock)
        scan_block(all.subspan(start, std::min<std::size_t>(kScanBlock, all.size() - start)),
                   found.data() + start);
    std::vector<std::uint8_t> indices(colours.size());
    std::size_t change = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        if (k > 0 && !(colours[k] == colours[k - 1])) ++change;
        indices[k] = found[change];
    }
    return indices;
}

std::unique_ptr<talben::Shape> empty_shape() {
    auto shape = std::make_unique<talben::Shape>();
    talben::start_shape(*shape, 0, 0, true);
    return shape;
}

IndexPicture shape_cells(const talben::Shape& made, int width, int height) {
    const DecodedShape shape = decode_shape(talben::shape_file_bytes(made));
    EXPECT_EQ(shape.error, "");
    EXPECT_EQ(shape.picture.width, width);
    EXPECT_EQ(shape.picture.height, height);
    return shape.picture;
}

bool shape_is_of_size(const talben::Shape& made, int width, int height) {
    const DecodedShape shape = decode_shape(talben::shape_file_bytes(made));
    return shape.error.empty() && shape.last_column == width - 1 && shape.last_row == height - 1 &&
           static_cast<int>(shape.picture.cells.size()) == width * height;
}

}  // namespace talben_test
