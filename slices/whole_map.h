// The whole map in memory: the 1920 x 1920 picture that the twelve slices of a map make up
// (common/format/slice_layout.h), held as a 24-bit file of it holds it (mapNN.bmp joined with
// --rgb, mapNN.view.bmp), so that it is written with one call: the 54-byte header, then the
// rows, bottom row first, 1920 pixels of blue, green and red each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/format/marked_bmp.h"
#include "common/format/slice_layout.h"

namespace slices {

// Filled by one of the reading steps (read_picture, read_shapes), its header put in by one of
// the header steps below. 11 MB: the driver keeps one as a static.
struct WholeMap {
    std::uint8_t file[pg2::kMapFileSize];
};

// Results of the reading steps, read_picture and read_shapes; each failure has printed its
// message.
inline constexpr int kRead = 0;
inline constexpr int kNotOpened = 1;  // "Could not open NAME."
inline constexpr int kRefused = 2;    // not read as a picture or shape, or not of its size

// Row y of the picture, y = 0 the top one: 1920 pixels, blue, green, red.
std::uint8_t* map_row(WholeMap& map, int y);

// File row r of the picture, counted from the bottom, as the file holds them.
const std::uint8_t* map_file_row(const WholeMap& map, int r);

// Puts the header of a marked picture in (common/format/marked_bmp.h): pg2-slices' joined map
// in 24 bits, or its colour check, by `mark`, with the check value of the pixels as they are
// now.
void put_marked_map_header(WholeMap& map, pg2::BmpMark mark);

// Puts the header of a view bitmap in, as shp2bmp writes it (common/format/shape_view.h).
void put_map_view_header(WholeMap& map);

// The whole map in the game's colours: each pixel the PG2 map palette entry talben gives it
// (common/format/palette_matcher.h), row by row from the top, and the 8-bit BMP file of it,
// whose colour table is the palette: header, the 256 entries, rows bottom row first. 7 MB: the
// driver keeps one as a static.
inline constexpr std::size_t kMapPixels = std::size_t{pg2::kMapSide} * pg2::kMapSide;
inline constexpr std::size_t kIndexedMapFileSize = pg2::kBmpHeaderSize + 4 * 256 + kMapPixels;
struct IndexedMap {
    std::uint8_t indices[kMapPixels];  // pixel (x, y), y = 0 the top row, at y * 1920 + x
    std::uint8_t file[kIndexedMapFileSize];
};

// Matches every pixel of `map` to its entry in `indexed.indices`.
void index_whole_map(const WholeMap& map, IndexedMap& indexed);

// Puts the file of `indexed.indices` together in `indexed.file`: a marked picture
// (common/format/marked_bmp.h) of pg2-slices' joined map or hex grid, by `mark`.
void put_indexed_map_file(IndexedMap& indexed, pg2::BmpMark mark);

}  // namespace slices
