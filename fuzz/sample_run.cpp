/*
 * Builds one sample run by writing generated map, index and tile files, passing them through
 * korvex's own readers and painter, and keeping the result until the process exits.
 */
#include "sample_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_support.h"
#include "korvex/tile_index.h"
#include "sample_art.h"

namespace fuzz_support {

const SampleRun& sample_run() {
    static const std::unique_ptr<SampleRun> run = [] {
        auto made = std::make_unique<SampleRun>();
        const InScratchFolder in_scratch;
        write_file("m45.txt", sample_art::make_sample_map());
        write_file("pfpdata.idx", sample_art::make_tile_index());
        write_file("til.pfp", sample_art::make_tile_library());
        korvex::TileBlockOffsets offsets;
        // The order matters: read_tile_index fills the offsets that load_tile_library takes, and
        // || stops at the first step that fails.
        if (korvex::read_text_map("m45.txt", made->map) != korvex::kTextMapRead ||
            korvex::read_tile_index(offsets, &made->art.index) != korvex::kTileIndexRead ||
            korvex::load_tile_library(offsets, made->library, &made->art.library) !=
                korvex::kTileLibraryRead) {
            // Exiting here means no caller ever gets a partly read sample.
            std::fprintf(stderr, "the sample does not paint\n");
            std::exit(1);
        }
        korvex::paint_hex_canvas(made->map, made->library, made->canvas);
        return made;
    }();
    return *run;
}

}  // namespace fuzz_support
