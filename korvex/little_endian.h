// Little-endian integers in the bytes of korvex's input and output files.
#pragma once

#include <cstdint>

namespace korvex {

// Stores the low `kBytes` bytes of `value` at `at`, lowest first.
template <int kBytes>
void put_le(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < kBytes; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The unsigned 24-bit number in the three bytes from `at`, lowest first.
inline std::int32_t get_le24(const std::uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16;
}

}  // namespace korvex
