// Sixteen bytes compared at once, as a 16-bit mask (bit i for byte i): the reader looks for
// pixels like their neighbours with it, the shape file writer for runs of equal cells.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talben {

#if defined(__SSE2__)
// Bytes i of `a` and `b` are equal.
inline std::uint32_t equal_sixteen(const std::uint8_t* a, const std::uint8_t* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}

// Byte i of `a` is `value`.
inline std::uint32_t sixteen_equal_to(const std::uint8_t* a, std::uint8_t value) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(value)))));
}
#else
inline std::uint32_t equal_sixteen(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<std::uint32_t>(a[i] == b[i]) << i;
    return bits;
}

inline std::uint32_t sixteen_equal_to(const std::uint8_t* a, std::uint8_t value) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<std::uint32_t>(a[i] == value) << i;
    return bits;
}
#endif

}  // namespace talben
