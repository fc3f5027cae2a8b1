// The whole map in memory, and its files:
//
// | File             | Header                                        | Bytes 6 to 9          |
// |------------------|-----------------------------------------------|-----------------------|
// | mapNN.bmp        | a marked picture (common/format/marked_bmp.h) | the joined map's      |
// |                  | of 1920 x 1920 and 8 bits, its table the PG2  | check value           |
// |                  | map palette; joined with --rgb one of 24 bits |                       |
// | mapNN.grid.bmp   | the same 8-bit layout                         | the grid's            |
// | mapNN.check.bmp  | the same 24-bit layout                        | the check's           |
// | mapNN.view.bmp   | a view bitmap (common/format/shape_view.h),   | 0                     |
// |                  | image size and 2835 pixels per metre given    |                       |
//
// The 24-bit files are 11059254 bytes: the header, then 1920 rows of 5760 bytes, bottom row
// first; the 8-bit ones 3687478: the header, the 256 table entries of blue, green, red and 0,
// then 1920 rows of 1920 entry indices, bottom row first.
#include "slices/whole_map.h"

#include <algorithm>

#include "common/format/bmp_header.h"
#include "common/format/marked_bmp.h"
#include "common/format/palette_matcher.h"
#include "common/format/shape_view.h"

namespace slices {

std::uint8_t* map_row(WholeMap& map, int y) {
    return map.file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * (pg2::kMapSide - 1 - y);
}

const std::uint8_t* map_file_row(const WholeMap& map, int r) {
    return map.file + pg2::kBmpHeaderSize + pg2::kMapRowBytes * r;
}

void put_marked_map_header(WholeMap& map, pg2::BmpMark mark) {
    pg2::put_marked_bmp_header(map.file, pg2::kMapSide, pg2::kMapSide);
    pg2::mark_bmp(map.file, mark);
}

void put_map_view_header(WholeMap& map) {
    pg2::put_bmp_header(map.file, pg2::view_bmp_header(pg2::kMapSide, pg2::kMapSide));
}

void index_whole_map(const WholeMap& map, IndexedMap& indexed) {
    static pg2::NearestMemo memo;
    for (int y = 0; y < pg2::kMapSide; ++y) {
        const std::uint8_t* pixel = map_file_row(map, pg2::kMapSide - 1 - y);
        std::uint8_t* index = indexed.indices + std::size_t{pg2::kMapSide} * y;
        for (int x = 0; x < pg2::kMapSide; ++x, pixel += pg2::kPixelBytes)
            index[x] =
                static_cast<std::uint8_t>(pg2::nearest_remembered(memo, pg2::colour_of(pixel)));
    }
}

void put_indexed_map_file(IndexedMap& indexed, pg2::BmpMark mark) {
    constexpr int kBits = 8;
    pg2::put_marked_bmp_header(indexed.file, pg2::kMapSide, pg2::kMapSide, kBits);
    std::uint8_t* entry = indexed.file + pg2::kBmpHeaderSize;
    for (const pg2::PaletteColour& colour : pg2::kPg2MapPalette) {
        *entry++ = colour.blue;
        *entry++ = colour.green;
        *entry++ = colour.red;
        *entry++ = 0;
    }
    for (int r = 0; r < pg2::kMapSide; ++r, entry += pg2::kMapSide)
        std::copy_n(indexed.indices + std::size_t{pg2::kMapSide} * (pg2::kMapSide - 1 - r),
                    pg2::kMapSide, entry);
    pg2::mark_bmp(indexed.file, mark);
}

}  // namespace slices
