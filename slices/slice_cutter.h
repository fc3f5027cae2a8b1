// Slice cutter: one of the twelve slices mapNN00.bmp ... mapNN23.bmp cut from the whole map.
#pragma once

#include <cstdint>
#include <span>

#include "common/format/slice_layout.h"
#include "slices/whole_map.h"

namespace slices {

// Puts slice ij of `map` into `slice` as its file holds it, marked as pg2-slices' own.
void cut_slice(const WholeMap& map, int i, int j,
               std::span<std::uint8_t, pg2::kSliceFileSize> slice);

}  // namespace slices
