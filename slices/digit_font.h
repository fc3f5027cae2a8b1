// Digit font: the ten digits in 3 x 5 pixels, for the column and row numbers that the hex grid
// picture writes into each hex (slices/hex_grid.h). Our own drawing, made for this: '#' is a
// lit pixel, '.' an unlit one, rows from the top.
//
// Every glyph lights its top and bottom rows and its left and right columns, so that a glyph's
// lit pixels span its whole cell: the digits of a number stand apart by the gap between them
// alone, and a reader of the picture (a test, for one) finds each glyph's cell from its lit
// pixels.
#pragma once

namespace slices {

inline constexpr int kGlyphWidth = 3;
inline constexpr int kGlyphHeight = 5;

struct Glyph {
    char rows[kGlyphHeight][kGlyphWidth + 1];
};

inline constexpr Glyph kDigitGlyphs[10] = {
    {{"###", "#.#", "#.#", "#.#", "###"}},  // 0
    {{".#.", "##.", ".#.", ".#.", "###"}},  // 1
    {{"###", "..#", "###", "#..", "###"}},  // 2
    {{"###", "..#", ".##", "..#", "###"}},  // 3
    {{"#.#", "#.#", "###", "..#", "..#"}},  // 4
    {{"###", "#..", "###", "..#", "###"}},  // 5
    {{"###", "#..", "###", "#.#", "###"}},  // 6
    {{"###", "..#", "..#", ".#.", ".#."}},  // 7
    {{"###", "#.#", "###", "#.#", "###"}},  // 8
    {{"###", "#.#", "###", "..#", "###"}},  // 9
};

// True where the glyph of `digit` lights pixel (x, y) of its cell, y = 0 its top row.
constexpr bool glyph_lit(int digit, int x, int y) {
    return kDigitGlyphs[digit].rows[y][x] == '#';
}

namespace font_checks {

constexpr bool spans_its_cell(int digit) {
    bool top = false, bottom = false, left = false, right = false;
    for (int i = 0; i < kGlyphWidth; ++i) {
        top = top || glyph_lit(digit, i, 0);
        bottom = bottom || glyph_lit(digit, i, kGlyphHeight - 1);
    }
    for (int i = 0; i < kGlyphHeight; ++i) {
        left = left || glyph_lit(digit, 0, i);
        right = right || glyph_lit(digit, kGlyphWidth - 1, i);
    }
    return top && bottom && left && right;
}

constexpr bool same_glyph(int a, int b) {
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            if (glyph_lit(a, x, y) != glyph_lit(b, x, y)) return false;
    return true;
}

constexpr bool font_is_readable() {
    for (int a = 0; a < 10; ++a) {
        if (!spans_its_cell(a)) return false;
        for (int b = a + 1; b < 10; ++b)
            if (same_glyph(a, b)) return false;
    }
    return true;
}

}  // namespace font_checks

static_assert(font_checks::font_is_readable(),
              "every digit spans its cell, and no two digits look alike");

}  // namespace slices
