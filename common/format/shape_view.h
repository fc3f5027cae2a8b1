// How a shape is shown, in shp2bmp's view bitmap and in pg2-slices' view of a whole map: each
// cell in the colour of its PG2 map palette entry, a transparent cell in magenta; a 24-bit
// BMP with the header below.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/bmp_header.h"
#include "common/format/palette.h"
#include "common/format/shape_format.h"

namespace pg2 {

// Transparent cells are painted magenta, a colour the PG2 map palette does not hold (its
// brightest component is 252), so they cannot be mistaken for picture pixels.
inline constexpr std::uint8_t kTransparentRed = 255;
inline constexpr std::uint8_t kTransparentGreen = 0;
inline constexpr std::uint8_t kTransparentBlue = 255;

// The view bitmap's header fields: 2835 pixels per metre (72 dpi) across and down, the image
// size given.
inline constexpr std::uint32_t kViewPixelsPerMetre = 2835;

// 24 bits a pixel: blue, green, red.
inline constexpr int kViewPixelBytes = 3;
inline constexpr int kViewBitsPerPixel = 8 * kViewPixelBytes;

// Puts the colour of `cell` at `pixel` as blue, green, red.
constexpr void put_view_pixel(std::uint8_t* pixel, std::uint8_t cell) {
    if (cell == kTransparentIndex) {
        pixel[0] = kTransparentBlue;
        pixel[1] = kTransparentGreen;
        pixel[2] = kTransparentRed;
    } else {
        const PaletteColour& colour = kPg2MapPalette[cell];
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
    }
}

// Puts the colours of `cells` side by side from `pixels` on, blue, green, red each.
constexpr void put_view_row(std::uint8_t* pixels, std::span<const std::uint8_t> cells) {
    for (const std::uint8_t cell : cells) {
        put_view_pixel(pixels, cell);
        pixels += kViewPixelBytes;
    }
}

// The header of a view bitmap of `width` x `height` pixels, 24 bits, bottom row first.
constexpr BmpHeader view_bmp_header(int width, int height) {
    const std::uint32_t image_size =
        static_cast<std::uint32_t>(bmp_row_size(width, kViewBitsPerPixel)) *
        static_cast<std::uint32_t>(height);
    return {.file_size = kBmpHeaderSize + image_size,
            .width = width,
            .height = height,
            .bits_per_pixel = kViewBitsPerPixel,
            .image_size = image_size,
            .pixels_per_metre = kViewPixelsPerMetre};
}

}  // namespace pg2
