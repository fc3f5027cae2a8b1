// Shape views: each shape file read and decoded by common/shape_reader (its refusals are
// shp2bmp's), then its cells drawn into the slice's place. A shape of a slice is 640 x 480:
// any other size, one that shp2bmp would show too, is refused, since it has no place.
#include "slices/shape_views.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/format/file_name.h"
#include "common/format/shape_view.h"
#include "common/format/slice_layout.h"
#include "common/io/shape_reader.h"
#include "slices/whole_map.h"

namespace slices {
namespace {

// Reads shape file `name` and draws it with its top left cell at (x0, y0).
int read_shape(const char* name, int x0, int y0) {
    std::span<const std::uint8_t> file;
    if (pg2::load_shape_file(name, file) != pg2::kShapeLoaded) {
        std::printf("Could not open %s.\n", name);
        return kShapeNotOpened;
    }
    const int decoded = pg2::decode_shape(file);
    if (decoded != pg2::kShapeDecoded && decoded != pg2::kSizeRefused) {
        pg2::print_shape_damage(name, decoded);
        return kShapeRefused;
    }
    if (pg2::shape_width != pg2::kSliceWidth || pg2::shape_height != pg2::kSliceHeight) {
        std::printf("Shape %s is %lld x %lld pixels; a slice is 640 x 480.\n", name,
                    pg2::shape_width, pg2::shape_height);
        return kShapeRefused;
    }
    for (int y = 0; y < pg2::kSliceHeight; ++y) {
        std::uint8_t* pixel = map_row(y0 + y) + pg2::kPixelBytes * x0;
        for (int x = 0; x < pg2::kSliceWidth; ++x, pixel += pg2::kPixelBytes)
            pg2::put_view_pixel(pixel, pg2::view_canvas[pg2::view_cell(x, y)]);
    }
    return kShapesRead;
}

}  // namespace

int read_shapes(int map_number) {
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            pg2::FileName name;
            name.format("map%02d%d%d.shp", map_number, i, j);
            const int result =
                read_shape(name.c_str(), pg2::kSliceWidth * i, pg2::kSliceHeight * j);
            if (result != kShapesRead) return result;
        }
    }
    return kShapesRead;
}

}  // namespace slices
