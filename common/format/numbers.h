// The numbers of korvex's command line and of the text map: decimal numbers (the map number,
// the text map's header lines) and hexadecimal ones (the fields of a hex's cell line).
#pragma once

#include <cstdint>

namespace pg2 {

// Reads one number at `p` in base 10 or 16: white space, an optional sign, (for base 16) an
// optional 0x prefix, then digits up to the first other character. The value saturates at
// the 32-bit limits. Returns the character after the digits, or nullptr when no digit
// follows.
const char* read_number(const char* p, int base, std::int32_t& value);

// The decimal number rule: white space, an optional sign, decimal digits up to the first
// other character, the rest ignored; no digit gives 0; saturates at the 32-bit limits.
std::int32_t decimal_number(const char* text);

}  // namespace pg2
