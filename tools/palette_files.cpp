// The palette files for paint programs (palette_files.h), from the PG2 map palette table.
#include "palette_files.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/bmp_header.h"
#include "common/palette.h"

namespace palette_files {
namespace {

using pg2::kPaletteSize;
using pg2::kPg2MapPalette;
using pg2::PaletteColour;

bool same_colour(const PaletteColour& a, const PaletteColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// "R G B" with each number right-aligned in three places, as GIMP writes its palettes.
std::string colour_text(const PaletteColour& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d %3d %3d", c.red, c.green, c.blue);
    return text;
}

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The 8-bit BMP's colour table: blue, green, red and a zero byte per entry.
constexpr std::size_t kColourTableSize = 4 * kPaletteSize;

}  // namespace

std::vector<int> distinct_entries() {
    std::vector<int> entries;
    for (int i = 0; i < kPaletteSize; ++i) {
        const bool repeat = std::any_of(entries.begin(), entries.end(), [&](int k) {
            return same_colour(kPg2MapPalette[i], kPg2MapPalette[k]);
        });
        if (!repeat) entries.push_back(i);
    }
    return entries;
}

Bytes gimp_palette() {
    std::string text = "GIMP Palette\nName: PG2 map\nColumns: 16\n#\n";
    for (const int i : distinct_entries())
        text += colour_text(kPg2MapPalette[i]) + "\t" + std::to_string(i) + "\n";
    return bytes_of(text);
}

Bytes jasc_palette() {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(kPaletteSize) + "\r\n";
    for (const PaletteColour& c : kPg2MapPalette)
        text += std::to_string(c.red) + " " + std::to_string(c.green) + " " +
                std::to_string(c.blue) + "\r\n";
    return bytes_of(text);
}

Bytes adobe_colour_table() {
    Bytes table;
    for (const PaletteColour& c : kPg2MapPalette)
        table.insert(table.end(), {c.red, c.green, c.blue});
    return table;
}

Bytes swatch_bitmap() {
    constexpr std::uint32_t kPixelsAt = pg2::kBmpHeaderSize + kColourTableSize;
    // One byte per pixel; a row of 384 bytes needs no padding to a multiple of 4.
    constexpr std::uint32_t kPixelBytes = kSwatchPictureSize * kSwatchPictureSize;
    static_assert(kSwatchPictureSize % 4 == 0);
    Bytes file(pg2::kBmpHeaderSize);
    pg2::put_bmp_header(file.data(), {.file_size = kPixelsAt + kPixelBytes,
                                      .pixel_data_at = kPixelsAt,
                                      .width = kSwatchPictureSize,
                                      .height = kSwatchPictureSize,
                                      .bits_per_pixel = 8});
    for (const PaletteColour& c : kPg2MapPalette)
        file.insert(file.end(), {c.blue, c.green, c.red, 0});
    // The rows are stored bottom row first.
    for (int y = kSwatchPictureSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSwatchPictureSize; ++x) {
            const int index = y / kSwatchCellSize * kSwatchColumns + x / kSwatchCellSize;
            file.push_back(static_cast<std::uint8_t>(index));
        }
    }
    return file;
}

}  // namespace palette_files
