// Slice writer. Slice ij is a marked picture (common/io/marked_bmp.h) laid out as korvex lays
// out its slices, 640 x 480, 921654 bytes, but marked with pg2-slices' own check value: its
// pixels come from the painted map, so korvex keeps it like any edit, while a later split
// replaces it, and a slice of korvex's, without a word (both are made again from what they
// came from). Anything else at a slice's name is kept.
//
// Its file row k (bottom row first) is file row 480 (3 - j) + k of the whole map, from
// byte 1920 i on: the slice's 480 rows lie one after the other in the map's file.
#include "slices/slice_writer.h"

#include <cstdio>
#include <cstring>

#include "slices/driver.h"
#include "slices/whole_map.h"

namespace slices {
namespace {

std::uint8_t slice_file[pg2::kSliceFileSize];
pg2::KeptEdit kept[pg2::kSliceCount];

// Puts slice ij of the whole map into slice_file, marked.
void cut_slice(int i, int j) {
    pg2::put_marked_bmp_header(slice_file, pg2::kSliceWidth, pg2::kSliceHeight);
    const int first_row = pg2::kSliceHeight * (pg2::kSlicesDown - 1 - j);
    std::uint8_t* row = slice_file + pg2::kBmpHeaderSize;
    for (int k = 0; k < pg2::kSliceHeight; ++k, row += pg2::kSliceRowBytes)
        std::memcpy(row, map_file_row(first_row + k) + pg2::kSliceRowBytes * i,
                    pg2::kSliceRowBytes);
    pg2::mark_bmp(slice_file, sizeof slice_file, pg2::BmpMark::kSplitSlice);
}

}  // namespace

const pg2::KeptEdit (&kept_slices)[pg2::kSliceCount] = kept;

int write_slices(int map_number) {
    for (pg2::KeptEdit& slice : kept)
        slice.keep = false;
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName name;
            pg2::name_slice(name, map_number, i, j);
            const int result = pg2::write_marked_output(
                name.c_str(), kToolName, pg2::kSliceWidth, pg2::kSliceHeight,
                {pg2::BmpMark::kKorvexSlice, pg2::BmpMark::kSplitSlice},
                kept[i * pg2::kSlicesDown + j], [&](std::FILE* file) {
                    cut_slice(i, j);
                    return std::fwrite(slice_file, 1, sizeof slice_file, file) == sizeof slice_file;
                });
            if (result != pg2::kOutputWritten) return kNotWritten;
        }
    }
    return kWritten;
}

}  // namespace slices
