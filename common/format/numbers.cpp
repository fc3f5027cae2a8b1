/*
 * Parses numbers from text by hand, clamping to the 32-bit range instead of overflowing;
 * decimal_number is read_number in base 10 with failure turned into 0.
 */
#include "common/format/numbers.h"

#include <array>

namespace pg2 {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of every character as a hexadecimal digit, or 16 for no digit.
constexpr auto kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 16;
    }
    return values;
}();

// A hexadecimal letter in base 10 and the terminating zero both give -1, which ends the digit
// loop. The cast keeps a negative char from indexing before the table.
int digit_value(char c, int base) {
    const int value = kDigitValues[static_cast<unsigned char>(c)];
    return value < base ? value : -1;
}

}  // namespace

const char* read_number(const char* p, int base, std::int32_t& value) {
    constexpr std::int64_t kMagnitudeCap = std::int64_t{1} << 31;
    while (is_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A digit must still follow the prefix: 0xg gives nullptr, not 0.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (digit_value(*p, base) < 0) return nullptr;
    std::int64_t magnitude = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        magnitude = magnitude * base + d;
        // Clamping at each digit keeps the 64-bit product from overflowing however long the number
        // is, while the remaining digits are still consumed. FFFFFFFF in base 16 gives 2147483647,
        // not -1.
        if (magnitude > kMagnitudeCap) magnitude = kMagnitudeCap;
    }
    if (negative) {
        value = static_cast<std::int32_t>(-magnitude);  // -2^31 at the cap
    } else {
        value =
            static_cast<std::int32_t>(magnitude < kMagnitudeCap ? magnitude : kMagnitudeCap - 1);
    }
    return p;
}

std::int32_t decimal_number(const char* text) {
    std::int32_t value = 0;
    return read_number(text, 10, value) ? value : 0;
}

}  // namespace pg2
