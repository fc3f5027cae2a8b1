// Shape views: the twelve shape files of a map, mapNN00.shp ... mapNN23.shp, each drawn as
// shp2bmp draws it (common/format/shape_view.h) in its slice's place of the whole map.
#pragma once

#include "slices/whole_map.h"

namespace slices {

// Reads the twelve shapes of map `map_number` into `map`; stops at the first that cannot be
// read.
int read_shapes(int map_number, WholeMap& map);

}  // namespace slices
