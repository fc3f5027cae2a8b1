#include "talben_fixtures.h"

#include <algorithm>
#include <random>

namespace talben_test {
namespace {

constexpr int kBytesPerPixel = 3;

void put_le32(Bytes& bytes, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t get_le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(test_support::le32(bytes, at));
}

std::size_t stride_of(int width) {
    return static_cast<std::size_t>((width * kBytesPerPixel + 3) / 4 * 4);
}

}  // namespace

Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
    Bytes bytes(26, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_le32(bytes, 10, 54);
    put_le32(bytes, 14, 40);
    put_le32(bytes, 18, width);
    put_le32(bytes, 22, height);
    return bytes;
}

Bytes bmp_file(const ColourPicture& picture, const BmpLayout& layout) {
    const std::size_t stride = stride_of(picture.width);
    Bytes bytes(layout.pixel_data_at + stride * static_cast<std::size_t>(picture.height),
                layout.filler);
    const Bytes header = bmp_header_only(picture.width, picture.height);
    std::copy_n(header.begin(), std::min(header.size(), bytes.size()), bytes.begin());
    put_le32(bytes, 10, layout.pixel_data_offset_field);
    put_le32(bytes, 14, layout.info_header_size);
    for (int row = 0; row < picture.height; ++row) {
        const int y = picture.height - 1 - row;  // bottom row first
        std::size_t at = layout.pixel_data_at + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < picture.width; ++x) {
            const talben::PaletteColour c = picture.at(x, y);
            bytes[at++] = c.blue;
            bytes[at++] = c.green;
            bytes[at++] = c.red;
        }
    }
    return bytes;
}

const std::vector<std::uint8_t>& exact_indices() {
    static const std::vector<std::uint8_t> indices = [] {
        std::vector<std::uint8_t> found{0};
        for (int i = 1; i < talben::kPaletteSize; ++i) {
            const talben::PaletteColour c = talben::pg2_map_palette[i];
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
        colours.cells.push_back(talben::pg2_map_palette[index]);
    return colours;
}

IndexPicture random_runs_picture(int width, int height, std::span<const std::uint8_t> values,
                                 unsigned seed) {
    std::mt19937 random(seed);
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
        for (int i = 0; i < run && picture.cells.size() < cells; ++i) {
            picture.cells.push_back(value);
        }
    }
    return picture;
}

IndexPicture canvas_area(int width, int height) {
    IndexPicture area{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            area.cells.push_back(talben::index_canvas[talben::canvas_cell(x, y)]);
        }
    }
    return area;
}

bool canvas_zero_outside(int width, int height) {
    for (int x = 0; x < talben::kCanvasWidth; ++x) {
        for (int y = 0; y < talben::kCanvasHeight; ++y) {
            const bool inside = x < width && y < height;
            if (!inside && talben::index_canvas[talben::canvas_cell(x, y)] != 0) return false;
        }
    }
    return true;
}

DecodedRow decode_row(std::span<const std::uint8_t> codes, int width) {
    DecodedRow row;
    std::size_t at = 0;
    auto need = [&](std::size_t count) {
        if (at + count <= codes.size()) return true;
        row.error = "row codes run past the end of the file";
        return false;
    };
    for (;;) {
        if (!need(1)) return row;
        const std::uint8_t code = codes[at++];
        if (code == 0) break;
        if (code == 1) {
            if (!need(1)) return row;
            const std::uint8_t count = codes[at++];
            if (count == 0) row.error = "skip code with count 0";
            row.cells.insert(row.cells.end(), count, talben::kTransparentIndex);
        } else if (code % 2 == 0) {
            if (!need(1)) return row;
            row.cells.insert(row.cells.end(), code / 2u, codes[at++]);
        } else {
            const std::size_t count = (code - 1u) / 2;
            if (!need(count)) return row;
            row.cells.insert(row.cells.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                             codes.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        }
    }
    row.bytes_used = at;
    if (row.cells.size() > static_cast<std::size_t>(width)) {
        row.error = "row holds " + std::to_string(row.cells.size()) + " cells, more than " +
                    std::to_string(width);
    }
    row.cells.resize(static_cast<std::size_t>(width), talben::kTransparentIndex);
    return row;
}

DecodedShape decode_shape(const Bytes& file) {
    DecodedShape shape;
    constexpr std::size_t kHeaderSize = 40;
    if (file.size() < kHeaderSize) {
        shape.error = "file shorter than the 40-byte header";
        return shape;
    }
    const Bytes fixed_start{'1', '.', '1', '0', 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    if (!std::equal(fixed_start.begin(), fixed_start.end(), file.begin())) {
        shape.error = "header does not start with 1.10, 1, 16, 0";
    }
    shape.last_column = get_le32(file, 32);
    shape.last_row = get_le32(file, 36);
    if (get_le32(file, 20) != 0 || get_le32(file, 24) != 0 || get_le32(file, 28) != 0) {
        shape.error = "header zero fields are not zero";
    }
    if (test_support::le16(file, 16) != static_cast<std::uint16_t>(shape.last_row) ||
        test_support::le16(file, 18) != static_cast<std::uint16_t>(shape.last_column)) {
        shape.error = "16-bit size fields disagree with the last row and column";
    }
    if (!shape.error.empty()) return shape;

    const int width = shape.last_column + 1;
    const int height = shape.last_row + 1;
    if (width < 0 || width > talben::kCanvasWidth || height < 0 || height > talben::kCanvasHeight) {
        shape.error = "size out of range";
        return shape;
    }
    shape.picture = IndexPicture{width, height, {}};
    std::size_t at = kHeaderSize;
    for (int y = 0; y < height; ++y) {
        const DecodedRow row = decode_row(std::span(file).subspan(at), width);
        if (!row.error.empty()) {
            shape.error = "row " + std::to_string(y) + ": " + row.error;
            return shape;
        }
        at += row.bytes_used;
        shape.picture.cells.insert(shape.picture.cells.end(), row.cells.begin(), row.cells.end());
    }
    if (at != file.size()) shape.error = "bytes follow the last row";
    return shape;
}

}  // namespace talben_test
