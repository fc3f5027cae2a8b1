// The 54-byte header of a BMP file as our own tools and test programs write it: the
// 14-byte file header and the 40-byte Windows information header, bottom row first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bmp_header {

inline constexpr std::size_t kSize = 54;
using Header = std::array<std::uint8_t, kSize>;

// Stores `value` little-endian in the four bytes from `at` on.
constexpr void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// "BM", the file length, the pixel data offset, information header size 40, width,
// height, one colour plane and the bits per pixel; every other field 0.
constexpr Header make(std::uint32_t file_size, std::uint32_t pixel_at, std::uint32_t width,
                      std::uint32_t height, int bits) {
    Header header{};
    header[0] = 'B';
    header[1] = 'M';
    put_le32(&header[2], file_size);
    put_le32(&header[10], pixel_at);
    put_le32(&header[14], 40);
    put_le32(&header[18], width);
    put_le32(&header[22], height);
    header[26] = 1;
    header[28] = static_cast<std::uint8_t>(bits);
    return header;
}

}  // namespace bmp_header
