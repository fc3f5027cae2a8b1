// 16 bytes at a time, in the vector types of GCC and clang: one loop that compiles to SSE2 on
// x86-64 (its baseline) and to NEON on ARM, with no processor's instructions in the sources.
#pragma once

#include <cstdint>
#include <cstring>

namespace talben {

inline constexpr int kLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));

// The 16 bytes from `at`, which need not be aligned.
inline Lanes load_lanes(const std::uint8_t* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

// 0xFF in lane k where byte k of `a` equals byte k of `b`, 0 elsewhere.
inline Lanes equal(Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>(a == b);
}

// Bit k set where lane k of a comparison is 0xFF. Keeping a bit of its own in each of a
// half's eight lanes, one multiplication adds them up into the top byte, with no carry,
// since no two lanes hold the same bit.
inline std::uint32_t lane_bits(Lanes comparison) {
    constexpr Lanes kLaneBit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    constexpr std::uint64_t kSumIntoTopByte = 0x0101010101010101;
    constexpr int kTopByte = 56;
    const Lanes bits = comparison & kLaneBit;
    std::uint64_t half[2];
    std::memcpy(half, &bits, sizeof half);
    return static_cast<std::uint32_t>((half[0] * kSumIntoTopByte) >> kTopByte |
                                      (half[1] * kSumIntoTopByte) >> kTopByte << 8);
}

}  // namespace talben
