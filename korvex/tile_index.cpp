// Terrain tile index.
//
// pfpdata.idx, as far as KORVEX reads it:
//
// | offset      | size | content                                  |
// |-------------|------|------------------------------------------|
// | 0           | 4    | not interpreted                          |
// | 4 + 16 k    | 16   | index record k, up to the end of the file |
//
// Index record:
//
// | offset | size | content                                                    |
// |--------|------|------------------------------------------------------------|
// | 0      | 12   | name; only its first 7 or 8 bytes (the set name's length)  |
// |        |      | are compared, so a longer name that begins with it matches |
// | 12     | 3    | tile block offset in til.pfp, unsigned 24-bit little-endian |
// | 15     | 1    | not interpreted                                            |
//
// A terrain set takes the offset of its first matching record whose offset is
// not 0. A last record with fewer than 15 bytes present is not examined.
#include "korvex/tile_index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "korvex/file.h"

namespace korvex {

namespace {

// Terrain set names; a name's position is its terrain set index, the number in
// field 14 of a map cell.
constexpr std::string_view kTerrainSetNames[kTerrainSets] = {
    "T_CST_LD", "T_CLR_LD", "T_RD_LD",  "T_RIV_LD", "T_BCH_LD", "T_RF_LD",  "T_CTY_LD", "T_ISL_LD",
    "T_MNT_LD", "T_FRT_LD", "T_LAK_LD", "T_DES_LD", "T_FRM_LD", "T_DMT_LD", "T_SF1_LD", "T_SF2_LD",
};

constexpr std::size_t kFirstRecord = 4;
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kRecordOffsetField = 12;
constexpr std::size_t kExaminedRecordBytes = kRecordOffsetField + 3;

std::int32_t offsets[kTerrainSets];

struct MemoryReleaser {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
};

std::int32_t record_block_offset(const std::uint8_t* record) {
    const std::uint8_t* field = record + kRecordOffsetField;
    return field[0] | field[1] << 8 | field[2] << 16;
}

// The first nonzero offset of a record that bears `name`, or 0.
std::int32_t find_block(std::span<const std::uint8_t> index_file, std::string_view name) {
    for (std::size_t at = kFirstRecord; at < index_file.size(); at += kRecordSize) {
        if (index_file.size() - at < kExaminedRecordBytes) break;
        const std::uint8_t* record = index_file.data() + at;
        if (std::memcmp(record, name.data(), name.size()) != 0) continue;
        if (const std::int32_t offset = record_block_offset(record); offset != 0) return offset;
    }
    return 0;
}

}  // namespace

const std::int32_t (&tile_block_offsets)[kTerrainSets] = offsets;

void reset_tile_index() {
    std::memset(offsets, 0, sizeof offsets);
}

int find_tile_blocks(std::span<const std::uint8_t> index_file) {
    for (int set = 0; set < kTerrainSets; ++set) {
        offsets[set] = find_block(index_file, kTerrainSetNames[set]);
        if (offsets[set] == 0) return kTileIndexSetMissing + set;
    }
    return kTileIndexRead;
}

int read_tile_index() {
    const File file(std::fopen("pfpdata.idx", "rb"));
    if (!file) return kTileIndexUnreadable;
    // A path that opens but cannot be read (a directory) is refused before its
    // length, which then means nothing, is taken.
    if (std::fgetc(file.get()) == EOF && std::ferror(file.get())) return kTileIndexUnreadable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return kTileIndexUnreadable;
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return kTileIndexUnreadable;

    // calloc: a zero-filled buffer whose pages the system hands out as they are read into.
    const auto size = static_cast<std::size_t>(length);
    const std::unique_ptr<std::uint8_t, MemoryReleaser> contents(
        static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
    if (!contents) return kTileIndexNoMemory;
    const std::size_t got = std::fread(contents.get(), 1, size, file.get());
    if (got < size && std::ferror(file.get())) return kTileIndexUnreadable;
    return find_tile_blocks({contents.get(), size});
}

}  // namespace korvex
