// The PG2 map palette in the forms that paint programs load, made from talben's palette
// table, so that a map maker can paint a slice in exactly the colours talben keeps:
//
//   pg2-map.gpl           GIMP palette (GIMP, Inkscape, Krita): the lines "GIMP Palette",
//                         "Name: PG2 map", "Columns: 16", "#", then "R G B<tab>INDEX", each
//                         number right-aligned in three places, for every distinct colour
//                         in index order: black once (entry 0), then the 200 others
//   pg2-map.pal           JASC palette (Paint Shop Pro, Aseprite, GraphicsGale): the lines
//                         "JASC-PAL", "0100", "256", then "R G B" for each of the 256
//                         entries in index order; CR LF line ends, as Paint Shop Pro writes
//   pg2-map.act           Adobe colour table (Photoshop): the 256 entries in index order,
//                         three bytes each (red, green, blue); 768 bytes, no header
//   pg2-map-swatches.bmp  an 8-bit BMP whose colour table is the palette: 16 x 16 cells of
//                         24 x 24 pixels, entry i in column i % 16 and row i / 16 counted
//                         from the top; for any program's colour picker
//
// The 55 black entries after entry 0 stay in the .pal, .act and .bmp, so that a pixel's
// index there is its index in the game's palette; the GIMP palette, a list of colours to
// pick from, holds black once.
#pragma once

#include <cstdint>
#include <vector>

namespace palette_files {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kSwatchColumns = 16;
inline constexpr int kSwatchCellSize = 24;  // pixels, across and down
inline constexpr int kSwatchPictureSize = kSwatchColumns * kSwatchCellSize;

// The palette indices whose colour no lower entry has, in index order: the 201 colours
// a shape file can show.
std::vector<int> distinct_entries();

Bytes gimp_palette();
Bytes jasc_palette();
Bytes adobe_colour_table();
Bytes swatch_bitmap();

struct File {
    const char* name;
    Bytes (*make)();
};
// The four files, in the order of the list above.
inline constexpr File kFiles[] = {
    {"pg2-map.gpl", gimp_palette},
    {"pg2-map.pal", jasc_palette},
    {"pg2-map.act", adobe_colour_table},
    {"pg2-map-swatches.bmp", swatch_bitmap},
};

}  // namespace palette_files
