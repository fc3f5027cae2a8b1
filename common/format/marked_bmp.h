// Marked pictures: the BMP files that a tool writes and may later replace without a word,
// because it can make them again: korvex's slices, and pg2-slices' slices, whole map, hex grid
// and colour check. Anything else standing at such an output's name may hold hours of painting, and is
// kept (common/io/output_set.h).
//
// A marked picture is laid out as korvex lays out its slices: the 54-byte header of
// common/format/bmp_header.h for W x H pixels of 24 bits (its other fields 0), then the rows,
// bottom row first, blue, green, red, each padded to a multiple of 4 bytes. One of 8 bits (the
// whole map in the game's colours) has the 1024-byte colour table of all 256 entries after the
// header (colours used 256, the pixel data at 1078), then rows of one entry index a pixel. Its
// two reserved header fields, bytes 6 to 9, which picture readers ignore and paint programs
// save as 0, hold a 32-bit check value of everything after the header (byte 54 to the end),
// little-endian, worked out with the seed of the writer's mark: so each writer tells its own
// files from the other's. A file is the writer's own when it has exactly that layout, its size
// and bytes 6 to 9 the check value with one of the marks the writer replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace pg2 {

// Who wrote a marked picture; each mark has a seed of its own.
// kMergedSlice: korvex's slice that carries a map maker's painting over to a new map;
// kGridPicture, kCheckPicture: pg2-slices' hex grid and colour check of the whole map;
// kMapRecord: the seed of the check values of korvex's record of a map (korvex/map_record.h).
enum class BmpMark {
    kKorvexSlice,
    kSplitSlice,
    kJoinedMap,
    kMergedSlice,
    kGridPicture,
    kCheckPicture,
    kMapRecord
};

// Bytes 6 to 9 of the header.
inline constexpr int kCheckValueAt = 6;

// The check value of pixel data taken in pieces: 64-bit multiply-xor of 8-byte words in four
// lanes, folded to 32 bits with the mark's seed; it costs less than reading the bytes.
struct PixelHash {
    std::uint64_t lanes[4] = {1, 2, 3, 4};
    std::uint64_t bytes = 0;
};
inline constexpr std::size_t kPixelHashBlock = 32;
// Takes the whole 32-byte blocks of `bytes`; returns how many bytes it took.
std::size_t take_pixel_blocks(PixelHash& hash, std::span<const std::uint8_t> bytes);
// The value of the pixel data taken, with `rest` (fewer than a block) as its last bytes.
std::uint32_t finish_pixel_hash(PixelHash hash, std::span<const std::uint8_t> rest, BmpMark mark);

// The 32-bit check value of pixel data, with `mark`'s seed.
std::uint32_t check_value(std::span<const std::uint8_t> pixels, BmpMark mark);

// Writes the header of a marked picture of `width` x `height` and `bits` (24 or 8) at `file`,
// its check value 0; an 8-bit one's colour table follows it, from the caller.
void put_marked_bmp_header(std::uint8_t* file, int width, int height, int bits = 24);

// The size of a marked picture of `width` x `height` and `bits`.
std::size_t marked_bmp_size(int width, int height, int bits = 24);

// Puts the check value of the pixel data of `file` into bytes 6 to 9.
void mark_bmp(std::span<std::uint8_t> file, BmpMark mark);

// Whether `header` (the first 54 bytes of a file) is that of a marked picture of `width` x
// `height` and `bits`, its stored check value put into `stored`.
bool is_marked_header(std::span<const std::uint8_t> header, int width, int height, int bits,
                      std::uint32_t& stored);

}  // namespace pg2
