// The whole map in memory, and its two files:
//
// | File           | Header                                     | Bytes 6 to 9              |
// |----------------|--------------------------------------------|---------------------------|
// | mapNN.bmp      | a marked picture (common/format/marked_bmp.h), | the joined map's check    |
// |                | 1920 x 1920, 24 bits, other fields 0       | value of the pixels       |
// | mapNN.view.bmp | a view bitmap (common/format/shape_view.h),| 0                         |
// |                | image size and 2835 pixels per metre given |                           |
//
// Both are 11059254 bytes: the header, then 1920 rows of 5760 bytes, bottom row first.
#include "slices/whole_map.h"

#include "common/format/bmp_header.h"
#include "common/format/marked_bmp.h"
#include "common/format/shape_view.h"

namespace slices {

std::uint8_t* map_row(WholeMap& map, int y) {
    return map.file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * (pg2::kMapSide - 1 - y);
}

const std::uint8_t* map_file_row(const WholeMap& map, int r) {
    return map.file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * r;
}

void put_joined_map_header(WholeMap& map) {
    pg2::put_marked_bmp_header(map.file, pg2::kMapSide, pg2::kMapSide);
    pg2::mark_bmp(map.file, pg2::BmpMark::kJoinedMap);
}

void put_map_view_header(WholeMap& map) {
    pg2::put_bmp_header(map.file, pg2::view_bmp_header(pg2::kMapSide, pg2::kMapSide));
}

}  // namespace slices
