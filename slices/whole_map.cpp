// The whole map in memory, and its two files:
//
// | File           | Header                                     | Bytes 6 to 9              |
// |----------------|--------------------------------------------|---------------------------|
// | mapNN.bmp      | a marked picture (common/io/marked_bmp.h),    | the joined map's check    |
// |                | 1920 x 1920, 24 bits, other fields 0       | value of the pixels       |
// | mapNN.view.bmp | a view bitmap (common/format/shape_view.h),       | 0                         |
// |                | image size and 2835 pixels per metre given |                           |
//
// Both are 11059254 bytes: the header, then 1920 rows of 5760 bytes, bottom row first.
#include "slices/whole_map.h"

#include <cstdio>

#include "common/format/bmp_header.h"
#include "common/format/shape_view.h"
#include "common/io/output_file.h"
#include "slices/driver.h"

namespace slices {
namespace {

std::uint8_t map_file[pg2::kMapFileSize];

// Writes map_file, its header in place, to `file`.
bool write_map_file(std::FILE* file) {
    return std::fwrite(map_file, 1, sizeof map_file, file) == sizeof map_file;
}

}  // namespace

std::uint8_t* map_row(int y) {
    return map_file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * (pg2::kMapSide - 1 - y);
}

const std::uint8_t* map_file_row(int r) {
    return map_file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * r;
}

int write_joined_map(const char* name, pg2::KeptEdit& kept) {
    pg2::put_marked_bmp_header(map_file, pg2::kMapSide, pg2::kMapSide);
    pg2::mark_bmp(map_file, sizeof map_file, pg2::BmpMark::kJoinedMap);
    return pg2::write_marked_output(name, kToolName, pg2::kMapSide, pg2::kMapSide,
                                    {pg2::BmpMark::kJoinedMap}, kept,
                                    write_map_file) == pg2::kOutputWritten
               ? kWritten
               : kNotWritten;
}

int write_map_view(const char* name) {
    pg2::put_bmp_header(map_file, pg2::view_bmp_header(pg2::kMapSide, pg2::kMapSide));
    return pg2::write_output_file(name, kToolName, write_map_file) == pg2::kOutputWritten
               ? kWritten
               : kNotWritten;
}

}  // namespace slices
