// Test-side helpers for the shape viewer: shape files built byte by byte, and one small
// picture with its view bitmap worked out by hand.
#pragma once

#include <cstdint>

#include "support/test_support.h"

namespace viewer_test {

using test_support::Bytes;

// A one-picture shape file of `width` x `height` cells whose row codes are `rows`; the header
// says the size as talben writes it (reference/plain_shape.h).
Bytes shape_file(std::int32_t width, std::int32_t height, const Bytes& rows);
// Overwrites a little-endian field of `bytes`.
void put_field(Bytes& bytes, std::size_t at, int width, std::uint32_t value);

// A 3 x 2 shape: top row palette index 1, a transparent cell, index 17; bottom row
// indices 0, 126 and 232.
const Bytes& small_shape();
// Its view bitmap: bottom row first, rows padded from 9 to 12 bytes, magenta for the
// transparent cell.
const Bytes& small_view();

}  // namespace viewer_test
