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
//
// The file is read in pieces of 64 KiB: the records are looked at in file order, each
// against the sets not yet found. A real index holds a few hundred records; a file of
// more than 1 MiB (a device such as /dev/zero, a huge sparse file) is refused as soon as
// the pieces read pass 1 MiB, so that its size costs no time.
#include "korvex/tile_index.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/format/little_endian.h"
#include "common/io/file.h"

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
constexpr std::size_t kPieceSize = 64 * 1024;
static_assert(kPieceSize % kRecordSize == 0);
constexpr std::size_t kMaxIndexFileSize = 1024 * 1024;

std::int32_t offsets[kTerrainSets];
int sets_found;

// One piece of the file and the start of a record cut by the piece before it.
std::uint8_t piece[kRecordSize + kPieceSize];

std::int32_t record_block_offset(const std::uint8_t* record) {
    return static_cast<std::int32_t>(pg2::get_le24(record + kRecordOffsetField));
}

// Looks at each record that begins in `records` and has its examined bytes there,
// in order, until all sets are found.
void look_at_records(std::span<const std::uint8_t> records) {
    for (std::size_t at = 0; at < records.size() && sets_found < kTerrainSets; at += kRecordSize) {
        if (records.size() - at < kExaminedRecordBytes) return;
        const std::uint8_t* record = records.data() + at;
        const std::int32_t offset = record_block_offset(record);
        if (offset == 0) continue;
        for (int set = 0; set < kTerrainSets; ++set) {
            const std::string_view name = kTerrainSetNames[set];
            if (offsets[set] == 0 && std::memcmp(record, name.data(), name.size()) == 0) {
                offsets[set] = offset;
                ++sets_found;
            }
        }
    }
}

// The result once the records are all looked at: the first set not found decides it.
int lookup_result() {
    for (int set = 0; set < kTerrainSets; ++set) {
        if (offsets[set] == 0) {
            // As if the sets were searched one after the other: none after it.
            for (int later = set + 1; later < kTerrainSets; ++later)
                offsets[later] = 0;
            return kTileIndexSetMissing + set;
        }
    }
    return kTileIndexRead;
}

}  // namespace

const std::int32_t (&tile_block_offsets)[kTerrainSets] = offsets;

void reset_tile_index() {
    std::memset(offsets, 0, sizeof offsets);
    sets_found = 0;
}

int find_tile_blocks(std::span<const std::uint8_t> index_file) {
    reset_tile_index();
    if (index_file.size() > kFirstRecord) look_at_records(index_file.subspan(kFirstRecord));
    return lookup_result();
}

int read_tile_index() {
    reset_tile_index();
    const pg2::File file(std::fopen("pfpdata.idx", "rb"));
    if (!file) return kTileIndexUnreadable;
    // Bytes 0 to 3 are not interpreted. A path that opens but cannot be read (a
    // directory) is refused here.
    std::uint8_t lead[kFirstRecord];
    if (std::fread(lead, 1, sizeof lead, file.get()) < sizeof lead) {
        if (std::ferror(file.get())) return kTileIndexUnreadable;
        return lookup_result();
    }
    std::size_t held = 0;  // bytes of a cut record at the start of the piece
    std::size_t file_size = sizeof lead;
    while (true) {
        const std::size_t got = std::fread(piece + held, 1, kPieceSize, file.get());
        if (got < kPieceSize && std::ferror(file.get())) return kTileIndexUnreadable;
        file_size += got;
        if (file_size > kMaxIndexFileSize) {
            reset_tile_index();
            return kTileIndexTooLarge;
        }
        const std::size_t present = held + got;
        if (got == 0) {
            look_at_records({piece, present});  // a last record cut short, if any
            break;
        }
        const std::size_t whole = present / kRecordSize * kRecordSize;
        look_at_records({piece, whole});
        held = present - whole;
        std::memmove(piece, piece + whole, held);
    }
    return lookup_result();
}

}  // namespace korvex
