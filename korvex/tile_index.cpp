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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/format/little_endian.h"
#include "common/format/marked_bmp.h"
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

// One piece of the file and the start of a record cut by the piece before it.
std::uint8_t piece[kRecordSize + kPieceSize];

bool all_found(const TileBlockOffsets& offsets) {
    return std::find(offsets.begin(), offsets.end(), 0) == offsets.end();
}

// Looks at each record that begins in `records` and has its examined bytes there, in
// order, until all sets are found: a set takes the offset of the first record of its name
// whose offset is not 0.
void look_at_records(std::span<const std::uint8_t> records, TileBlockOffsets& offsets) {
    for (std::size_t at = 0; at < records.size() && !all_found(offsets); at += kRecordSize) {
        if (records.size() - at < kExaminedRecordBytes) return;
        const std::uint8_t* record = records.data() + at;
        const auto offset = static_cast<std::int32_t>(pg2::get_le24(record + kRecordOffsetField));
        for (int set = 0; set < kTerrainSets && offset != 0; ++set) {
            const std::string_view name = kTerrainSetNames[set];
            if (offsets[set] == 0 && std::memcmp(record, name.data(), name.size()) == 0)
                offsets[set] = offset;
        }
    }
}

// The result once the records are all looked at: the first set not found decides it.
int lookup_result(TileBlockOffsets& offsets) {
    const auto missing = std::find(offsets.begin(), offsets.end(), 0);
    if (missing == offsets.end()) return kTileIndexRead;
    // As if the sets were searched one after the other: none after it.
    std::fill(missing, offsets.end(), 0);
    return kTileIndexSetMissing + static_cast<int>(missing - offsets.begin());
}

// Reads the records of the open index file in pieces into `offsets`, each piece taken into
// `read`.
int read_records(std::FILE* file, TileBlockOffsets& offsets, ArtFile& read) {
    // Bytes 0 to 3 are not interpreted. A path that opens but cannot be read (a
    // directory) is refused here.
    std::uint8_t lead[kFirstRecord];
    const std::size_t lead_got = std::fread(lead, 1, sizeof lead, file);
    take_art_bytes(read, {lead, lead_got});
    if (lead_got < sizeof lead) return std::ferror(file) ? kTileIndexUnreadable : kTileIndexRead;
    std::size_t held = 0;  // bytes of a cut record at the start of the piece
    std::size_t file_size = sizeof lead;
    while (true) {
        const std::size_t got = std::fread(piece + held, 1, kPieceSize, file);
        if (got < kPieceSize && std::ferror(file)) return kTileIndexUnreadable;
        take_art_bytes(read, {piece + held, got});
        file_size += got;
        if (file_size > kMaxIndexFileSize) return kTileIndexTooLarge;
        const std::size_t present = held + got;
        if (got == 0) {
            look_at_records({piece, present}, offsets);  // a last record cut short, if any
            return kTileIndexRead;
        }
        const std::size_t whole = present / kRecordSize * kRecordSize;
        look_at_records({piece, whole}, offsets);
        held = present - whole;
        std::memmove(piece, piece + whole, held);
    }
}

}  // namespace

int find_tile_blocks(std::span<const std::uint8_t> index_file, TileBlockOffsets& offsets) {
    offsets = {};
    if (index_file.size() > kFirstRecord)
        look_at_records(index_file.subspan(kFirstRecord), offsets);
    return lookup_result(offsets);
}

void take_art_bytes(ArtFile& file, std::span<const std::uint8_t> bytes) {
    // The pieces' values in turn, each spread by an odd multiplier: any change to a piece, or
    // to their order, changes the check.
    constexpr std::uint32_t kSpread = 0x9E3779B1u;
    file.check = file.check * kSpread + pg2::check_value(bytes, pg2::BmpMark::kMapRecord);
    file.length += bytes.size();
}

int read_tile_index(TileBlockOffsets& offsets, ArtFile* read) {
    offsets = {};
    ArtFile bytes_read;
    const pg2::File file(std::fopen("pfpdata.idx", "rb"));
    if (!file) return kTileIndexUnreadable;
    const int result = read_records(file.get(), offsets, bytes_read);
    if (read != nullptr) *read = bytes_read;
    if (result == kTileIndexRead) return lookup_result(offsets);
    offsets = {};
    return result;
}

}  // namespace korvex
