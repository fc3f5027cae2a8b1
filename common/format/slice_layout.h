// The twelve slices of a map, as korvex cuts the painted map into them and pg2-slices joins
// and splits them: 640 x 480 pixels each, three across (i = 0 to 2, from the left) and four
// down (j = 0 to 3, from the top), named map<n><i><j>.bmp; together the whole map, a
// 1920 x 1920 square in which slice ij stands at x = 640 i, y = 480 j.
//
// The tools write the slices in the order 00, 01, 02, 03, 10, ... 23: slice k of that
// order is i = k / 4, j = k % 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/format/bmp_header.h"
#include "common/format/file_name.h"

namespace pg2 {

// The PG2 map numbers that korvex converts to and pg2-slices takes: NN in map<NN><i><j>.bmp.
inline constexpr int kLowestMapNumber = 32;
inline constexpr int kHighestMapNumber = 99;
constexpr bool is_map_number(std::int32_t number) {
    return number >= kLowestMapNumber && number <= kHighestMapNumber;
}

inline constexpr int kSliceWidth = 640;
inline constexpr int kSliceHeight = 480;
inline constexpr int kSlicesAcross = 3;
inline constexpr int kSlicesDown = 4;
inline constexpr int kSliceCount = kSlicesAcross * kSlicesDown;
inline constexpr int kMapSide = kSliceWidth * kSlicesAcross;
static_assert(kMapSide == kSliceHeight * kSlicesDown, "the whole map is a square");

// 24 bits a pixel: blue, green, red. A row of 640 or 1920 pixels needs no padding.
inline constexpr int kPixelBytes = 3;
inline constexpr std::size_t kSliceRowBytes = kSliceWidth * kPixelBytes;
inline constexpr std::size_t kMapRowBytes = kMapSide * kPixelBytes;
static_assert(kSliceRowBytes % 4 == 0 && kMapRowBytes % 4 == 0);
inline constexpr std::size_t kSliceFileSize = kBmpHeaderSize + kSliceRowBytes * kSliceHeight;
inline constexpr std::size_t kMapFileSize = kBmpHeaderSize + kMapRowBytes * kMapSide;

// The name of slice ij of map `map_number`, its picture or, with `ending` ".shp", its shape
// file; false when it does not fit.
inline bool name_slice(FileName& name, int map_number, int i, int j, const char* ending = ".bmp") {
    return name.format("map%02d%d%d%s", map_number, i, j, ending);
}

}  // namespace pg2
