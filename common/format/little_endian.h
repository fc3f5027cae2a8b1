// Little-endian integers in the bytes of the files the programs read and write (the PG2
// map file, BMP pictures, the tile index and library, shape files): lowest byte first.
#pragma once

#include <cstdint>

namespace pg2 {

// The unsigned number in the `kBytes` bytes (1 to 4) from `at`. Put together from its two
// halves, which compilers turn into one load, or two for 3 bytes (with g++ 12 a loop of
// byte-wide steps stays one load a byte: 10 instructions a 32-bit pixel instead of 1).
template <int kBytes>
constexpr std::uint32_t get_le(const std::uint8_t* at) {
    static_assert(kBytes >= 1 && kBytes <= 4);
    if constexpr (kBytes == 1) {
        return at[0];
    } else {
        constexpr int kLow = kBytes / 2;
        return get_le<kLow>(at) | get_le<kBytes - kLow>(at + kLow) << (8 * kLow);
    }
}
constexpr std::uint32_t get_le16(const std::uint8_t* at) {
    return get_le<2>(at);
}
constexpr std::uint32_t get_le24(const std::uint8_t* at) {
    return get_le<3>(at);
}
constexpr std::uint32_t get_le32(const std::uint8_t* at) {
    return get_le<4>(at);
}

// Stores the low `kBytes` bytes (1 to 4) of `value` at `at`; a negative value is stored as
// its two's complement, as the formats hold it.
template <int kBytes>
constexpr void put_le(std::uint8_t* at, std::int64_t value) {
    static_assert(kBytes >= 1 && kBytes <= 4);
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < kBytes; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
constexpr void put_le16(std::uint8_t* at, std::int64_t value) {
    put_le<2>(at, value);
}
constexpr void put_le32(std::uint8_t* at, std::int64_t value) {
    put_le<4>(at, value);
}

}  // namespace pg2
