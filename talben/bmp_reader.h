// Bitmap reader and palette matcher: reads a BMP picture of at most 640 x 480 pixels (1, 4,
// 8, 16, 24 or 32 bits per pixel, uncompressed, RLE8, RLE4 or with bit masks; OS/2 1.x or
// Windows headers) and replaces every pixel by the index of the nearest colour of the PG2
// map palette, storing the indices in the index canvas for the shape file writer.
#pragma once

#include <cstdint>
#include <span>

namespace talben {

// The index canvas: one PG2 map palette index per place (x, y), x from the left edge of
// the picture and y from its top edge. The canvas is stored row by row (the 640 places of
// one row follow one another), so that the reader fills, and the shape file writer encodes,
// one stretch of neighbouring bytes per pixel row.
inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr int kCanvasCells = kCanvasWidth * kCanvasHeight;
constexpr int canvas_cell(int x, int y) {
    return y * kCanvasWidth + x;
}

// The shape file writer takes this index as a transparent cell; the matcher never yields it.
inline constexpr std::uint8_t kTransparentIndex = 255;

struct PaletteColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
inline constexpr int kPaletteSize = 256;

// The PG2 map palette: red, green, blue of every entry, in index order. Fifty-six entries
// are black; the lowest index wins a tie, so black always matches entry 0.
inline constexpr PaletteColour kPg2MapPalette[kPaletteSize] = {
    // clang-format off
    {0, 0, 0}, {240, 240, 240}, {224, 224, 224}, {212, 212, 212},  // 0
    {196, 196, 196}, {184, 184, 184}, {168, 168, 168}, {156, 156, 156},  // 4
    {144, 144, 144}, {128, 128, 128}, {116, 116, 116}, {100, 100, 100},  // 8
    {88, 88, 88}, {72, 72, 72}, {0, 0, 0}, {0, 0, 0},  // 12
    {244, 244, 156}, {232, 228, 136}, {220, 216, 120}, {208, 204, 104},  // 16
    {196, 188, 92}, {184, 176, 76}, {172, 160, 64}, {164, 148, 52},  // 20
    {152, 132, 40}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 24
    {104, 80, 8}, {92, 68, 4}, {0, 0, 0}, {0, 0, 0},  // 28
    {0, 0, 0}, {0, 0, 0}, {124, 120, 88}, {136, 132, 92},  // 32
    {144, 140, 100}, {156, 152, 104}, {164, 160, 112}, {172, 168, 116},  // 36
    {184, 180, 124}, {192, 188, 128}, {204, 200, 136}, {212, 208, 140},  // 40
    {220, 220, 148}, {232, 232, 152}, {240, 240, 156}, {252, 252, 164},  // 44
    {232, 240, 160}, {216, 232, 156}, {204, 220, 152}, {188, 212, 148},  // 48
    {176, 200, 144}, {164, 192, 140}, {156, 184, 136}, {148, 172, 132},  // 52
    {140, 164, 128}, {132, 156, 124}, {124, 144, 116}, {116, 136, 112},  // 56
    {108, 128, 104}, {108, 120, 92}, {108, 116, 84}, {0, 0, 0},  // 60
    {104, 88, 72}, {96, 76, 60}, {88, 64, 48}, {80, 52, 40},  // 64
    {72, 44, 32}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 68
    {0, 0, 0}, {100, 52, 80}, {112, 56, 80}, {128, 60, 80},  // 72
    {0, 0, 0}, {140, 64, 72}, {144, 64, 68}, {148, 68, 68},  // 76
    {156, 76, 68}, {160, 88, 72}, {168, 96, 76}, {176, 108, 80},  // 80
    {180, 120, 84}, {188, 132, 88}, {192, 140, 92}, {200, 156, 96},  // 84
    {208, 168, 100}, {0, 0, 0}, {0, 0, 0}, {96, 80, 28},  // 88
    {108, 88, 36}, {120, 100, 44}, {136, 112, 52}, {148, 120, 64},  // 92
    {0, 0, 0}, {212, 176, 108}, {216, 188, 116}, {220, 196, 128},  // 96
    {224, 204, 136}, {228, 212, 148}, {232, 220, 156}, {236, 228, 168},  // 100
    {240, 236, 180}, {248, 244, 192}, {252, 252, 204}, {252, 244, 164},  // 104
    {252, 252, 128}, {252, 244, 116}, {248, 232, 108}, {248, 224, 100},  // 108
    {248, 212, 88}, {248, 196, 80}, {248, 184, 72}, {248, 168, 60},  // 112
    {248, 152, 52}, {248, 136, 44}, {248, 120, 36}, {248, 100, 24},  // 116
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 120
    {0, 0, 0}, {0, 0, 0}, {212, 48, 4}, {0, 0, 0},  // 124
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 128
    {0, 0, 0}, {0, 0, 0}, {140, 32, 0}, {0, 0, 0},  // 132
    {0, 0, 0}, {0, 0, 0}, {72, 20, 0}, {0, 0, 0},  // 136
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 140
    {128, 76, 20}, {144, 92, 32}, {160, 112, 44}, {176, 132, 60},  // 144
    {188, 144, 76}, {200, 156, 88}, {0, 0, 0}, {208, 176, 116},  // 148
    {208, 184, 132}, {212, 192, 148}, {216, 196, 156}, {224, 200, 168},  // 152
    {228, 204, 180}, {236, 212, 192}, {240, 220, 204}, {248, 228, 216},  // 156
    {240, 208, 204}, {228, 196, 200}, {220, 184, 196}, {212, 176, 196},  // 160
    {204, 168, 200}, {192, 156, 196}, {176, 148, 188}, {156, 140, 180},  // 164
    {140, 132, 172}, {132, 120, 164}, {120, 112, 152}, {112, 104, 144},  // 168
    {104, 96, 136}, {96, 88, 128}, {88, 76, 120}, {0, 0, 0},  // 172
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {100, 116, 140},  // 176
    {104, 128, 148}, {112, 144, 152}, {120, 160, 160}, {128, 168, 164},  // 180
    {140, 176, 164}, {148, 184, 168}, {156, 192, 168}, {164, 196, 172},  // 184
    {172, 204, 176}, {188, 212, 184}, {200, 220, 192}, {216, 228, 204},  // 188
    {180, 216, 196}, {172, 208, 192}, {164, 204, 192}, {156, 196, 192},  // 192
    {152, 188, 188}, {144, 176, 184}, {140, 164, 176}, {132, 156, 172},  // 196
    {124, 144, 164}, {120, 128, 160}, {112, 120, 152}, {108, 108, 148},  // 200
    {100, 108, 136}, {92, 108, 124}, {88, 108, 112}, {80, 100, 100},  // 204
    {72, 88, 84}, {64, 76, 72}, {56, 68, 60}, {0, 0, 0},  // 208
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {80, 92, 80},  // 212
    {92, 100, 92}, {100, 112, 100}, {108, 120, 108}, {120, 128, 120},  // 216
    {128, 140, 128}, {136, 148, 136}, {148, 156, 148}, {156, 168, 156},  // 220
    {164, 176, 164}, {176, 184, 176}, {188, 196, 188}, {196, 204, 196},  // 224
    {208, 212, 208}, {216, 224, 216}, {228, 232, 228}, {0, 0, 0},  // 228
    {252, 252, 252}, {240, 240, 244}, {228, 228, 236}, {220, 220, 228},  // 232
    {208, 208, 224}, {200, 200, 216}, {192, 192, 208}, {180, 180, 200},  // 236
    {172, 172, 196}, {164, 164, 188}, {156, 156, 180}, {148, 148, 176},  // 240
    {140, 140, 168}, {132, 132, 160}, {124, 124, 152}, {116, 116, 148},  // 244
    {108, 108, 140}, {100, 100, 132}, {0, 0, 0}, {0, 0, 0},  // 248
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  // 252
    // clang-format on
};

// The built-in PG2 map palette, in index order.
extern const PaletteColour (&pg2_map_palette)[kPaletteSize];

// Written only by read_bmp; all 0 at program start, and places right of or below the
// picture keep 0.
extern const std::uint8_t (&index_canvas)[kCanvasCells];

// Bitmap header values as read_bmp accepted them; start values 54, 0 and 0. The height is
// the number of rows, also for a picture stored top row first (whose header holds -rows).
extern const std::int32_t& bmp_pixel_data_offset;
extern const std::int32_t& bmp_width;
extern const std::int32_t& bmp_height;

// Results of read_bmp.
inline constexpr int kBmpRead = 0;
inline constexpr int kBmpNotOpened = 1;    // printed "Error opening %s\n"
inline constexpr int kBmpSizeRefused = 2;  // printed "Unsupported bitmap size ..."
// Printed "Unsupported bitmap NAME: <reason>." or "NAME is not a BMP picture...".
inline constexpr int kBmpRefused = 3;

// Reads the bitmap `file_name`, prints its own failure message and returns one of the
// results above. On a failure the header values and the canvas keep what they held.
int read_bmp(const char* file_name);

// Index of the palette entry nearest to the colour, by the sum of the absolute component
// differences; the lowest index wins a tie. Components are 0 to 255, or -1 for a byte that
// lies past the end of a 24-bit bitmap file. Looks only at the entries that can be nearest in
// the colour's neighbourhood (palette_matcher.cpp) and returns what scan_palette_index does.
int nearest_palette_index(int red, int green, int blue);

// The same for many colours at once, each with every component present, given as
// red << 16 | green << 8 | blue (the word that a pixel's three bytes, blue, green, red, make
// when read as a little-endian number): indices[i] becomes the index of colours[i], for as
// many colours as both hold. Faster per colour than one call each, since the look-ups of
// different colours overlap.
void nearest_palette_indices(std::span<const std::uint32_t> colours,
                             std::span<std::uint8_t> indices);

// The same by comparing the colour with all 256 entries in index order: the reference
// that nearest_palette_index is tested against.
int scan_palette_index(int red, int green, int blue);

// Returns the canvas and the header values to their program-start state.
void reset_bmp_reader();

}  // namespace talben
