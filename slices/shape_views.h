// Shape views: the twelve shape files of a map, mapNN00.shp ... mapNN23.shp, each drawn as
// shp2bmp draws it (common/format/shape_view.h) in its slice's place of the whole map.
#pragma once

namespace slices {

// Results of read_shapes; each failure has printed its message.
inline constexpr int kShapesRead = 0;
inline constexpr int kShapeNotOpened = 1;  // "Could not open NAME."
inline constexpr int kShapeRefused = 2;    // damaged, or not 640 x 480

// Reads the twelve shapes of map `map_number` into the whole map; stops at the first that
// cannot be read.
int read_shapes(int map_number);

}  // namespace slices
