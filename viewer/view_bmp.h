// View bitmap writer: writes the decoded shape as a 24-bit BMP in the PG2 map palette, with
// transparent cells in magenta (common/format/shape_view.h). The format is laid out in view_bmp.cpp.
#pragma once

namespace viewer {

// Results of write_view_bmp.
inline constexpr int kViewWritten = 0;
inline constexpr int kViewNotWritten =
    1;  // not created, or a write, the close or the rename failed

// Writes the first `width` x `height` cells of the view canvas to `file_name`, an output
// set of one (common/io/output_file.h): on a failure an existing `file_name` stays as it was.
int write_view_bmp(const char* file_name, int width, int height);

}  // namespace viewer
