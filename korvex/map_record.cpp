/*
 * Turns a painted text map into a compact byte record and turns such a file back into a map. Both
 * directions share the offsets and the size formula below, so a layout change has to reach writer
 * and reader together. The writer fills a buffer of the caller's and touches no file. The reader
 * tests format first, then integrity, then the terrain art, and fills in cells only once all three
 * have passed.
 */
#include "korvex/map_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/format/little_endian.h"
#include "common/format/marked_bmp.h"
#include "common/io/file.h"

namespace korvex {
namespace {

constexpr char kMagic[] = "KORVEXRC";
// Leaves out the literal's terminating zero, so 8 bytes are copied and compared and the version
// follows directly at offset 8.
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr int kLayoutVersion = 1;
constexpr int kPaintingRules = 1;
constexpr std::size_t kVersionAt = 8, kRulesAt = 10, kWidthAt = 12, kHeightAt = 14;
constexpr std::size_t kIndexLengthAt = 16, kIndexCheckAt = 24;
constexpr std::size_t kLibraryLengthAt = 28, kLibraryCheckAt = 36;
constexpr std::size_t kCheckSize = 4;

void put_le64(std::uint8_t* at, std::uint64_t value) {
    pg2::put_le32(at, static_cast<std::uint32_t>(value));
    pg2::put_le32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t get_le64(const std::uint8_t* at) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return pg2::get_le32(at) | std::uint64_t{pg2::get_le32(at + 4)} << 32;
}

// Two bytes a hex: a 2 x 1 map takes 40 + 4 + 4 = 48 bytes.
std::size_t record_size(int width, int height) {
    return kRecordHeaderSize + 2 * static_cast<std::size_t>(width) * height + kCheckSize;
}

std::uint32_t record_check(std::span<const std::uint8_t> before_it) {
    return pg2::check_value(before_it, pg2::BmpMark::kMapRecord);
}

}  // namespace

std::size_t build_map_record(const TextMap& map, const TerrainArt& art,
                             std::span<std::uint8_t, kMostRecordSize> record) {
    // Clamping keeps the cell indexes inside the grid and the record within kMostRecordSize; a
    // negative size becomes 0.
    const int width = std::clamp<int>(map.width, 0, kGridColumns);
    const int height = std::clamp<int>(map.height, 0, kGridRows);
    std::memcpy(record.data(), kMagic, kMagicSize);
    pg2::put_le16(record.data() + kVersionAt, kLayoutVersion);
    pg2::put_le16(record.data() + kRulesAt, kPaintingRules);
    pg2::put_le16(record.data() + kWidthAt, width);
    pg2::put_le16(record.data() + kHeightAt, height);
    put_le64(record.data() + kIndexLengthAt, art.index.length);
    pg2::put_le32(record.data() + kIndexCheckAt, art.index.check);
    put_le64(record.data() + kLibraryLengthAt, art.library.length);
    pg2::put_le32(record.data() + kLibraryCheckAt, art.library.check);
    std::uint8_t* hex = record.data() + kRecordHeaderSize;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column, hex += 2) {
            hex[0] = map.cells[column][row][kFieldTerrainSet];
            hex[1] = map.cells[column][row][kFieldTileNumber];
        }
    }
    const std::size_t size = record_size(width, height);
    // Comes last because the check value covers the header and every hex.
    pg2::put_le32(record.data() + size - kCheckSize, record_check(record.first(size - kCheckSize)));
    return size;
}

int read_map_record(const char* name, const TerrainArt& art, TextMap& previous) {
    // Cleared before anything can fail, so every result but kRecordUsable leaves an empty map.
    previous = TextMap{};
    const pg2::File file(std::fopen(name, "rb"));
    if (!file) return kNoRecord;
    std::uint8_t record[kMostRecordSize + 1];  // one byte more tells a longer file
    const std::size_t got = std::fread(record, 1, sizeof record, file.get());
    if (std::ferror(file.get())) return kNoRecord;
    if (got < kRecordHeaderSize || std::memcmp(record, kMagic, kMagicSize) != 0 ||
        pg2::get_le16(record + kVersionAt) != kLayoutVersion ||
        pg2::get_le16(record + kRulesAt) != kPaintingRules)
        return kRecordDamaged;
    const int width = static_cast<int>(pg2::get_le16(record + kWidthAt));
    const int height = static_cast<int>(pg2::get_le16(record + kHeightAt));
    // The order matters: once `got` equals the computed size it is at least 44, so stepping back
    // over the check value stays inside the record.
    if (width > kGridColumns || height > kGridRows || got != record_size(width, height) ||
        pg2::get_le32(record + got - kCheckSize) != record_check({record, got - kCheckSize}))
        return kRecordDamaged;
    // Compared only after the check value has matched, so that a damaged length is reported as
    // damage and not as other art.
    if (get_le64(record + kIndexLengthAt) != art.index.length ||
        pg2::get_le32(record + kIndexCheckAt) != art.index.check ||
        get_le64(record + kLibraryLengthAt) != art.library.length ||
        pg2::get_le32(record + kLibraryCheckAt) != art.library.check)
        return kRecordOtherArt;
    previous.width = width;
    previous.height = height;
    const std::uint8_t* hex = record + kRecordHeaderSize;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column, hex += 2) {
            previous.cells[column][row][kFieldTerrainSet] = hex[0];
            previous.cells[column][row][kFieldTileNumber] = hex[1];
        }
    }
    return kRecordUsable;
}

}  // namespace korvex
