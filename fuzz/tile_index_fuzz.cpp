// Fuzz target: the terrain tile index reader.
//
// The input is the contents of a pfpdata.idx. find_tile_blocks looks the sixteen terrain
// sets up in it, and read_tile_index reads the same bytes from the file. Checked:
//   - the result is "read" or "set k missing", and the offsets are those of a small model
//     of the lookup: for each set, the first record of 15 bytes or more that begins with
//     the set's name and has a nonzero offset; the first set without one decides the result;
//   - reading the file gives the same result and the same offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz_support.h"
#include "korvex/tile_index.h"
#include "sample_art.h"

namespace {

constexpr std::size_t kFirstRecord = 4;
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kExaminedBytes = 15;

std::int32_t model_offset(std::span<const std::uint8_t> index, const char* name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t at = kFirstRecord; at + kExaminedBytes <= index.size(); at += kRecordSize) {
        if (std::memcmp(index.data() + at, name, length) != 0) continue;
        const std::int32_t offset = index[at + 12] | index[at + 13] << 8 | index[at + 14] << 16;
        if (offset != 0) return offset;
    }
    return 0;
}

// korvex reads the index in 64 KiB pieces: inputs up to two and a bit of them let records
// straddle a piece boundary.
constexpr std::size_t kMaxInput = 140 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::default_max_len(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    const std::span<const std::uint8_t> index(data, size);

    std::int32_t expected[kTerrainSets] = {};
    int expected_result = kTileIndexRead;
    for (int set = 0; set < kTerrainSets; ++set) {
        expected[set] = model_offset(index, sample_art::terrain_set_name(set));
        if (expected[set] == 0) {
            expected_result = kTileIndexSetMissing + set;
            break;
        }
    }

    // Kept from input to input: each lookup must write every offset.
    static TileBlockOffsets offsets;
    FUZZ_CHECK(find_tile_blocks(index, offsets) == expected_result);
    FUZZ_CHECK(std::equal(std::begin(expected), std::end(expected), offsets.begin()));

    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_file("pfpdata.idx", index);
    offsets.fill(-1);
    FUZZ_CHECK(read_tile_index(offsets) == expected_result);
    FUZZ_CHECK(std::equal(std::begin(expected), std::end(expected), offsets.begin()));
    return 0;
}
