// Shape views: each shape file read and decoded by common/shape_reader (its refusals are
// shp2bmp's), then its cells drawn into the slice's place. A shape of a slice is 640 x 480:
// any other size, one that shp2bmp would show too, is refused, since it has no place.
#include "slices/shape_views.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/format/shape_view.h"
#include "common/format/slice_layout.h"
#include "common/io/shape_reader.h"
#include "slices/whole_map.h"

namespace slices {
namespace {

// Reads shape file `name` and draws it into `map` with its top left cell at (x0, y0).
int read_shape(const char* name, int x0, int y0, WholeMap& map) {
    std::span<const std::uint8_t> file;
    if (pg2::load_shape_file(name, file) != pg2::kShapeLoaded) {
        std::printf("Could not open %s.\n", name);
        return kNotOpened;
    }
    const int decoded = pg2::decode_shape(file);
    if (decoded != pg2::kShapeDecoded && decoded != pg2::kSizeRefused) {
        pg2::print_shape_damage(name, decoded);
        return kRefused;
    }
    if (pg2::shape_width != pg2::kSliceWidth || pg2::shape_height != pg2::kSliceHeight) {
        std::printf("Shape %s is %lld x %lld pixels; a slice is 640 x 480.\n", name,
                    pg2::shape_width, pg2::shape_height);
        return kRefused;
    }
    for (int y = 0; y < pg2::kSliceHeight; ++y)
        pg2::put_view_row(map_row(map, y0 + y) + pg2::kPixelBytes * x0,
                          {pg2::view_canvas + pg2::view_cell(0, y), pg2::kSliceWidth});
    return kRead;
}

}  // namespace

int read_shapes(int map_number, WholeMap& map) {
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName name;
            pg2::name_slice(name, map_number, i, j, ".shp");
            const int read =
                read_shape(name.c_str(), pg2::kSliceWidth * i, pg2::kSliceHeight * j, map);
            if (read != kRead) return read;
        }
    }
    return kRead;
}

}  // namespace slices
