/*
 * Turns raw fuzz bytes into a LibraryInput, that value back into bytes, and that value into the
 * files of a run. Parsing takes input of any length, since remainders and zero fill settle the
 * head fields, and encoding undoes it for values already in range. The window size in the head
 * sets how many cell pairs follow and so where the til.pfp bytes begin. Those bytes are not
 * copied: library views the caller's buffer, which must outlive its use.
 */
#include "library_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "sample_art.h"

namespace fuzz_support {
namespace {

constexpr std::size_t kIndexLead = 4;
constexpr std::size_t kIndexNameSize = 12;

}  // namespace

LibraryInput parse_library_input(std::span<const std::uint8_t> input) {
    auto byte_at = [&](std::size_t at) -> std::uint8_t {
        return at < input.size() ? input[at] : 0;
    };
    LibraryInput parsed;
    parsed.window_width = 1 + byte_at(0) % kLibraryWindowColumns;
    parsed.height = 1 + byte_at(1) % kLibraryMaxHeight;
    // With width 4 and byte 43, the start moves from 43 to 44 - 4 = 40, so the window ends at
    // column 43.
    parsed.window_left =
        std::min(byte_at(2) % kLibraryMapColumns, kLibraryMapColumns - parsed.window_width);
    parsed.checked_slice = byte_at(3) % kLibrarySlices;
    parsed.checked_band = byte_at(4) % kLibrarySliceBands;
    for (int set = 0; set < kLibraryTerrainSets; ++set) {
        const std::size_t at = 5 + 3 * static_cast<std::size_t>(set);
        // Low byte first: the bytes 34 12 00 in hex give 0x1234.
        const std::uint32_t offset = byte_at(at) | byte_at(at + 1) << 8 | byte_at(at + 2) << 16;
        parsed.offsets[set] = offset == 0 ? 1 : offset;
    }
    const auto cells = static_cast<std::size_t>(parsed.window_width * parsed.height);
    for (std::size_t i = 0; i < cells; ++i) {
        parsed.tile_numbers.push_back(byte_at(kLibraryInputHead + 2 * i));
        parsed.terrain_sets.push_back(byte_at(kLibraryInputHead + 2 * i + 1));
    }
    const std::size_t library_at = kLibraryInputHead + 2 * cells;
    // subspan needs a start within the input, so input that ends before the cells do leaves
    // library empty.
    if (library_at < input.size()) parsed.library = input.subspan(library_at);
    return parsed;
}

std::vector<std::uint8_t> encode_library_input(const LibraryInput& input) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(input.window_width - 1),
                                       static_cast<std::uint8_t>(input.height - 1),
                                       static_cast<std::uint8_t>(input.window_left),
                                       static_cast<std::uint8_t>(input.checked_slice),
                                       static_cast<std::uint8_t>(input.checked_band)};
    // Three bytes per offset, low byte first, so only the low 24 bits survive a round trip.
    for (const std::uint32_t offset : input.offsets) {
        for (int i = 0; i < 3; ++i)
            bytes.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }
    // terrain_sets must be at least as long as tile_numbers, whose size alone bounds the loop.
    for (std::size_t i = 0; i < input.tile_numbers.size(); ++i) {
        bytes.push_back(input.tile_numbers[i]);
        bytes.push_back(input.terrain_sets[i]);
    }
    bytes.insert(bytes.end(), input.library.begin(), input.library.end());
    return bytes;
}

void write_library_files(const LibraryInput& input, const char* text_map) {
    // The third header number is how many lines the reader skips before the cells, here none.
    std::string text =
        std::to_string(input.map_width()) + "\n" + std::to_string(input.height) + "\n0\n";
    // Cell values are written in hex, so tile 26 of set 5 ends its line with "1a 0 5". Two digits
    // in both values make the longest line, 32 characters plus the terminator.
    char line[64];
    for (int row = 0; row < input.height; ++row) {
        for (int column = 0; column < input.window_left; ++column)
            text += "0 0 0 0 0 0 0 0 0 0 0 0 0 0 ff\n";  // terrain set 255: no set
        for (int column = 0; column < input.window_width; ++column) {
            const auto i = static_cast<std::size_t>(row * input.window_width + column);
            // Fields 0 to 11 and 13 are 0; fields 15 and 16 are left out and so read as 0.
            std::snprintf(line, sizeof line, "0 0 0 0 0 0 0 0 0 0 0 0 %x 0 %x\n",
                          input.tile_numbers[i], input.terrain_sets[i]);
            text += line;
        }
    }
    update_file(text_map, text);

    std::vector<std::uint8_t> index = {'P', 'F', 'P', 0x1A};
    static_assert(sizeof index[0] == 1);
    index.resize(kIndexLead);
    for (int set = 0; set < kLibraryTerrainSets; ++set) {
        // A record is 12 name bytes, 3 offset bytes and a last byte left at 0.
        std::uint8_t record[16] = {};
        const char* name = sample_art::terrain_set_name(set);
        // A name of 12 characters fills its field with no terminator; a shorter one is padded with
        // zeros.
        std::memcpy(record, name, std::min(std::strlen(name), kIndexNameSize));
        for (int i = 0; i < 3; ++i)
            record[kIndexNameSize + i] = static_cast<std::uint8_t>(input.offsets[set] >> (8 * i));
        index.insert(index.end(), std::begin(record), std::end(record));
    }
    update_file("pfpdata.idx", index);
    update_file("til.pfp", input.library);
}

}  // namespace fuzz_support
