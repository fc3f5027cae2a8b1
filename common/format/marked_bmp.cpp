/*
 * Builds the headers of marked pictures and works out the check value that ties the bytes after a
 * header to their writer. Data runs through four 64-bit lanes: whole blocks in take_pixel_blocks,
 * then the tail in finish_pixel_hash, which joins the lanes and folds in the mark's seed;
 * check_value does both for data held in one piece. Writing the header zeroes the check field, so
 * it comes first, and mark_bmp comes last, once colour table and rows are in place.
 */
#include "common/format/marked_bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"

namespace pg2 {
namespace {

constexpr std::uint64_t kWordMultiplier = 0x9E3779B97F4A7C15u;  // odd: a bijection
constexpr int kLaneRotation = 29;
constexpr int kLanes = 4;
constexpr std::size_t kWordBytes = 8;
static_assert(kPixelHashBlock == kLanes * kWordBytes);

constexpr std::uint32_t seed_of(BmpMark mark) {
    switch (mark) {
        case BmpMark::kKorvexSlice:
            return 0x4B4F5256u;  // "KORV"
        case BmpMark::kSplitSlice:
            return 0x53504C54u;  // "SPLT"
        case BmpMark::kJoinedMap:
            return 0x4A4F494Eu;  // "JOIN"
        case BmpMark::kMergedSlice:
            return 0x4D455247u;  // "MERG"
        case BmpMark::kGridPicture:
            return 0x47524944u;  // "GRID"
        case BmpMark::kCheckPicture:
            return 0x4348434Bu;  // "CHCK"
        case BmpMark::kMapRecord:
            return 0x52454344u;  // "RECD"
    }
    return 0;
}

// Copied with memcpy because the address need not be aligned for 8 bytes; the swap gives a
// big-endian machine the same number, so check values agree between machines.
std::uint64_t word_at(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, kWordBytes);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Rotation, xor and an odd multiplier are each invertible: no single changed word goes unseen.
std::uint64_t take_word(std::uint64_t lane, std::uint64_t word) {
    return (std::rotl(lane, kLaneRotation) ^ word) * kWordMultiplier;
}

// The mark's value of a hash: the seed mixed in, every bit spread over the others (the
// finaliser of MurmurHash3), the two halves folded into one.
std::uint32_t fold(std::uint64_t hash, BmpMark mark) {
    std::uint64_t h = hash ^ static_cast<std::uint64_t>(seed_of(mark)) * kWordMultiplier;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h ^ h >> 32);
}

constexpr int kTableEntries = 256;
constexpr std::size_t kTableBytes = 4 * kTableEntries;

std::size_t table_bytes(int bits) {
    return bits == 8 ? kTableBytes : 0;
}

}  // namespace

// Leaves the last bytes.size() % 32 bytes untaken: of 100 it takes 96. A caller hashing in pieces
// has to put the other 4 in front of its next piece, or they drop out of the value.
std::size_t take_pixel_blocks(PixelHash& hash, std::span<const std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() - bytes.size() % kPixelHashBlock;
    std::uint64_t lanes[kLanes];
    std::copy(std::begin(hash.lanes), std::end(hash.lanes), lanes);
    for (std::size_t at = 0; at < whole; at += kPixelHashBlock)
        for (int lane = 0; lane < kLanes; ++lane)
            lanes[lane] = take_word(lanes[lane], word_at(bytes.data() + at + lane * kWordBytes));
    std::copy(std::begin(lanes), std::end(lanes), hash.lanes);
    hash.bytes += whole;
    return whole;
}

// The last bytes: whole words into the lanes in turn, then the rest as a word filled up with
// zeros; then the length and the four lanes in one word.
std::uint32_t finish_pixel_hash(PixelHash hash, std::span<const std::uint8_t> rest, BmpMark mark) {
    int lane = 0;
    // Fewer than 32 bytes make at most four words, so `lane` stays inside the array: 20 bytes go
    // as 8, 8 and 4 with four zeros into lanes 0, 1 and 2.
    for (std::size_t at = 0; at < rest.size(); at += kWordBytes, ++lane) {
        std::uint8_t word[kWordBytes] = {};
        std::memcpy(word, rest.data() + at, std::min(kWordBytes, rest.size() - at));
        hash.lanes[lane] = take_word(hash.lanes[lane], word_at(word));
    }
    // The total length tells data ending in zeros from shorter data that the filling would make
    // look the same.
    std::uint64_t folded = hash.bytes + rest.size();
    for (const std::uint64_t value : hash.lanes)
        folded = take_word(folded, value);
    return fold(folded, mark);
}

std::uint32_t check_value(std::span<const std::uint8_t> pixels, BmpMark mark) {
    PixelHash hash;
    const std::size_t taken = take_pixel_blocks(hash, pixels);
    return finish_pixel_hash(hash, pixels.subspan(taken), mark);
}

void put_marked_bmp_header(std::uint8_t* file, int width, int height, int bits) {
    put_bmp_header(file,
                   {.file_size = static_cast<std::uint32_t>(marked_bmp_size(width, height, bits)),
                    .pixel_data_at = static_cast<std::uint32_t>(kBmpHeaderSize + table_bytes(bits)),
                    .width = width,
                    .height = height,
                    .bits_per_pixel = bits,
                    .colours_used = bits == 8 ? kTableEntries : 0u});
}

// For 5 x 2 pixels of 8 bits, rows take 8 bytes: 54 + 1024 + 16 = 1094. At 24 bits they take 16
// (15 padded): 54 + 32 = 86.
std::size_t marked_bmp_size(int width, int height, int bits) {
    return kBmpHeaderSize + table_bytes(bits) +
           static_cast<std::size_t>(bmp_row_size(width, bits)) * static_cast<std::size_t>(height);
}

void mark_bmp(std::span<std::uint8_t> file, BmpMark mark) {
    put_le32(file.data() + kCheckValueAt, check_value(file.subspan(kBmpHeaderSize), mark));
}

// Looks at the header alone: the caller still has to compare `stored` with the check_value of the
// data. `stored` is set even when the other fields turn out to differ, but not when `header` is
// too short.
bool is_marked_header(std::span<const std::uint8_t> header, int width, int height, int bits,
                      std::uint32_t& stored) {
    std::uint8_t expected[kBmpHeaderSize];
    put_marked_bmp_header(expected, width, height, bits);
    if (header.size() < kBmpHeaderSize) return false;
    stored = get_le32(header.data() + kCheckValueAt);
    // With the file's own value copied in, bytes 6 to 9 match and the other 50 decide.
    put_le32(expected + kCheckValueAt, stored);
    return std::equal(expected, expected + kBmpHeaderSize, header.begin());
}

}  // namespace pg2
