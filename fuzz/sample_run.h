// The sample of fixtures/sample_art as a korvex run reads and paints it: its text map, the
// terrain art read (with what the run read of each file), its tile library and its canvas.
// The record fuzz target merges its slices with the previous map of each record, and the seed
// generator cuts its seeds from them.
#pragma once

#include "korvex/map_record.h"
#include "korvex/text_map.h"
#include "korvex/tile_library.h"

namespace fuzz_support {

struct SampleRun {
    korvex::TextMap map;
    korvex::TerrainArt art;
    korvex::TileLibrary library;
    korvex::HexCanvas canvas;
};

// Read and painted on first use, in the scratch folder; the same object every call.
const SampleRun& sample_run();

}  // namespace fuzz_support
