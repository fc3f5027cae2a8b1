// Slice writer: the whole map cut back into the twelve slices mapNN00.bmp ... mapNN23.bmp.
#pragma once

#include "common/format/slice_layout.h"
#include "common/io/marked_bmp.h"

namespace slices {

// Writes the twelve slices of map `map_number` from the whole map into the output set, in
// the order 00, 01, ... 23; an edited slice at a name is to be kept (kept_slices). Returns
// kWritten, or kNotWritten at the first that cannot be written.
int write_slices(int map_number);

// The slices of the last write_slices in the order written, and what is to be kept of the
// files that stood at their names.
extern const pg2::KeptEdit (&kept_slices)[pg2::kSliceCount];

}  // namespace slices
