// The PG2 shape file of one picture: talben writes it, shp2bmp reads it. korvex's tile
// library encodes its tile rows with the same row codes.
//
// Header (multi-byte values little-endian), W x H cells:
//
// | Offset | Width    | Content                                                    |
// |--------|----------|------------------------------------------------------------|
// | 0      | 4        | "1.10" (bytes 49, 46, 49, 48), no terminating zero         |
// | 4      | 4        | 1                                                          |
// | 8      | 4        | 16, the offset of the field after these four               |
// | 12     | 4        | 0                                                          |
// | 16     | 2        | H - 1 (height before width)                                |
// | 18     | 2        | W - 1                                                      |
// | 20     | 2        | 0                                                          |
// | 22     | 2        | 0                                                          |
// | 24     | 4        | 0, first column of the encoded area                        |
// | 28     | 4        | 0, first row                                               |
// | 32     | 4        | W - 1, last column (column before row)                     |
// | 36     | 4        | H - 1, last row                                            |
// | 40     | variable | H rows of row codes, top row first, each ending in code 0  |
//
// A 16-bit field holds the remainder and the quotient of the value divided by 256 (signed,
// truncating), each cut to a byte: plain little-endian for 0 to 65535, and -1 as 255, 0.
// W - 1 and H - 1 wrap around in 32 bits. The file ends after the last row's code 0.
//
// Row codes, code byte b then its bytes:
//
// | b              | Bytes after b       | Cells                          |
// |----------------|---------------------|--------------------------------|
// | 0              | none                | none: the row ends             |
// | 1              | count k (1 to 255)  | k transparent cells (255)      |
// | even, 2..254   | one value v         | b / 2 cells of v (fill run)    |
// | odd, 3..255    | (b - 1) / 2 values  | one cell per value (literal)   |
#pragma once

#include <cstdint>

namespace pg2 {

// The header: its signature, the fields that hold the same value in every one-picture
// shape, and where the size fields lie.
inline constexpr int kShapeHeaderSize = 40;
inline constexpr std::uint8_t kShapeSignature[] = {'1', '.', '1', '0'};
inline constexpr int kVersionAt = 4;
inline constexpr std::int32_t kShapeVersion = 1;
inline constexpr int kSizeFieldsOffsetAt = 8;
inline constexpr std::int32_t kSizeFieldsOffset = 16;
inline constexpr int kLastRow16At = 16;
inline constexpr int kLastColumn16At = 18;
inline constexpr int kLastColumnAt = 32;
inline constexpr int kLastRowAt = 36;

// A cell of this index is transparent, written as skips; no run holds it as a value.
inline constexpr std::uint8_t kTransparentIndex = 255;

// Row codes.
inline constexpr std::uint8_t kEndOfRow = 0;
inline constexpr std::uint8_t kSkipCode = 1;
inline constexpr int kMaxSkipCells = 255;
inline constexpr int kMaxRunCells = 127;  // fill and literal runs

}  // namespace pg2
