// Fuzz target: the text map reader and the game map writer.
//
// The input is a text map. It goes to a file, read_text_map reads it as korvex does (into
// the map of the input before, as a run that reads two maps would), and when the reader
// accepts it build_game_map builds the bytes that korvex writes to Map45.map (writing them
// out would only test the file system). Checked on every input:
//   - the result is "read", "too large", "no hex" or "cut short": "too large" exactly for a
//     header over 44 x 39, "no hex" exactly for one of no column or no row within it, with
//     no cell read; "cut short" for a map of 1 x 1 to 44 x 39 with fewer cell lines read than
//     its hexes, "read" with all of them;
//   - no cell past the cell lines read, in the order row by row, nor outside the map, is
//     anything but 0;
//   - the map file's bytes are 14561, with the low 16 bits of the number, width and
//     height in its header, each hex's terrain byte and field 11 in its record, and the
//     fixed block at 12610.
//
// Inputs are capped at 20 KiB: more than the reader's 16 KiB block, so that a CR or a
// line that straddles two blocks is reachable; a 44 x 39 map of short lines, lines over
// 253 characters and every header fit well within it. Larger inputs only repeat lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/format/little_endian.h"
#include "fuzz_support.h"
#include "korvex/game_map.h"
#include "korvex/text_map.h"

namespace {

using MapImage = std::span<const std::uint8_t, korvex::kGameMapSize>;

constexpr int kMapNumber = 45;
constexpr std::size_t kMaxInput = 20 * 1024;
constexpr const char* kMapText = "map.txt";
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kRecordsPerRow = 45;
constexpr std::size_t kRecordSize = 7;
constexpr std::size_t kFixedBlockOffset = 12610;
constexpr std::uint8_t kFixedBlock[] = {0x01, 0x55, 0x01, 0x0C, 0x04, 0x01, 0x00, 0x0E};

std::uint16_t le16(MapImage bytes, std::size_t at) {
    return static_cast<std::uint16_t>(pg2::get_le16(&bytes[at]));
}

// Every cell that `hexes_read` cell lines, row by row, do not reach is 0.
void check_cells_not_read_are_zero(const korvex::TextMap& map, std::int32_t hexes_read) {
    using namespace korvex;
    for (int column = 0; column < kGridColumns; ++column) {
        for (int row = 0; row < kGridRows; ++row) {
            const bool on_map = column < map.width && row < map.height;
            const std::int64_t line = std::int64_t{row} * map.width + column;  // its cell line
            if (on_map && line < hexes_read) continue;
            for (int field = 0; field < kCellFields; ++field)
                FUZZ_CHECK(map.cells[column][row][field] == 0);
        }
    }
}

void check_game_map(const korvex::TextMap& map, MapImage file) {
    using namespace korvex;
    FUZZ_CHECK(le16(file, 0) == kMapNumber);
    FUZZ_CHECK(le16(file, 2) == static_cast<std::uint16_t>(map.width));
    FUZZ_CHECK(le16(file, 4) == static_cast<std::uint16_t>(map.height));
    for (std::size_t at = 6; at < kHeaderSize; ++at)
        FUZZ_CHECK(file[at] == 0);
    const int rows = map.height < 0 ? 0 : map.height;
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < static_cast<int>(kRecordsPerRow); ++column) {
            const std::uint8_t* record =
                file.data() + kHeaderSize + (row * kRecordsPerRow + column) * kRecordSize;
            std::uint8_t terrain = 0;
            std::uint8_t copied = 0;
            if (row < rows) {
                const bool on_map = column < map.width && column < kGridColumns;
                terrain = on_map ? terrain_byte(map.cells[column][row][kFieldTerrainType])
                                 : terrain_byte(0);
                copied = on_map ? map.cells[column][row][kFieldCopiedToGameMap] : 0;
            }
            FUZZ_CHECK(record[0] == terrain);
            FUZZ_CHECK(record[2] == copied);
            FUZZ_CHECK(record[1] == 0 && record[3] == 0 && record[4] == 0 && record[5] == 0 &&
                       record[6] == 0);
        }
    }
    FUZZ_CHECK(std::memcmp(file.data() + kFixedBlockOffset, kFixedBlock, sizeof kFixedBlock) == 0);
    for (std::size_t at = kFixedBlockOffset + sizeof kFixedBlock; at < file.size(); ++at)
        FUZZ_CHECK(file[at] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::default_max_len(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    // Kept from input to input: each read and each build must write all that they give.
    static TextMap map;
    static std::uint8_t game_map[kGameMapSize];
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_file(kMapText, {data, size});

    std::int32_t hexes_read = -1;
    const int result = read_text_map(kMapText, map, &hexes_read);
    const bool too_large = map.width > kGridColumns || map.height > kGridRows;
    const bool no_hex = !too_large && (map.width < 1 || map.height < 1);
    FUZZ_CHECK((result == kTextMapTooLarge) == too_large);
    FUZZ_CHECK((result == kTextMapEmpty) == no_hex);
    if (too_large || no_hex) {
        FUZZ_CHECK(hexes_read == 0);
        check_cells_not_read_are_zero(map, 0);
        return 0;
    }
    FUZZ_CHECK(result == kTextMapRead || result == kTextMapCutShort);
    FUZZ_CHECK(hexes_read >= 0 && hexes_read <= map.width * map.height);
    FUZZ_CHECK((result == kTextMapRead) == (hexes_read == map.width * map.height));
    check_cells_not_read_are_zero(map, hexes_read);
    if (result == kTextMapCutShort) return 0;

    build_game_map(map, kMapNumber, game_map);
    check_game_map(map, game_map);
    return 0;
}
