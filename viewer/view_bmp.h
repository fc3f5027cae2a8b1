// View bitmap writer: writes the decoded shape as a 24-bit BMP in the PG2 map palette, with
// transparent cells in one marked colour. The format is laid out in view_bmp.cpp.
#pragma once

#include <cstdint>

namespace viewer {

// Transparent cells are painted magenta, a colour the PG2 map palette does not hold (its
// brightest component is 252), so they cannot be mistaken for picture pixels.
inline constexpr std::uint8_t kTransparentRed = 255;
inline constexpr std::uint8_t kTransparentGreen = 0;
inline constexpr std::uint8_t kTransparentBlue = 255;

// Results of write_view_bmp.
inline constexpr int kViewWritten = 0;
inline constexpr int kViewNotWritten = 1;  // not created, or a write, the close or the rename failed

// Writes the first `width` x `height` cells of the view canvas to `file_name`, an output
// set of one (common/output_file.h): on a failure an existing `file_name` stays as it was.
int write_view_bmp(const char* file_name, int width, int height);

}  // namespace viewer
