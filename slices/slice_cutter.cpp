// Slice cutter. Slice ij is a marked picture (common/format/marked_bmp.h) laid out as korvex lays
// out its slices, 640 x 480, 921654 bytes, but marked with pg2-slices' own check value: its
// pixels come from the painted map, so korvex keeps it like any edit, while a later split
// replaces it, and a slice of korvex's, without a word (both are made again from what they
// came from). Anything else at a slice's name is kept.
//
// Its file row k (bottom row first) is file row 480 (3 - j) + k of the whole map, from
// byte 1920 i on: the slice's 480 rows lie one after the other in the map's file.
#include "slices/slice_cutter.h"

#include <cstring>

#include "common/format/marked_bmp.h"

namespace slices {

void cut_slice(const WholeMap& map, int i, int j,
               std::span<std::uint8_t, pg2::kSliceFileSize> slice) {
    pg2::put_marked_bmp_header(slice.data(), pg2::kSliceWidth, pg2::kSliceHeight);
    const int first_row = pg2::kSliceHeight * (pg2::kSlicesDown - 1 - j);
    std::uint8_t* row = slice.data() + pg2::kBmpHeaderSize;
    for (int k = 0; k < pg2::kSliceHeight; ++k, row += pg2::kSliceRowBytes)
        std::memcpy(row, map_file_row(map, first_row + k) + pg2::kSliceRowBytes * i,
                    pg2::kSliceRowBytes);
    pg2::mark_bmp(slice, pg2::BmpMark::kSplitSlice);
}

}  // namespace slices
