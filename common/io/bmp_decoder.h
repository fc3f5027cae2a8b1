// BMP decoder: the headers of a BMP picture (1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed, RLE8, RLE4 or with bit masks; OS/2 1.x or Windows headers), checked, and then
// its pixel rows one at a time, as colour table indices or as colours. The file is read front
// to back and never sought in, so a pipe reads like a file. One picture at a time.
//
//   switch (read_bmp_headers(file, most_width, most_rows)) { ... refusals ... }
//   BmpRow row;
//   while (next_bmp_row(row)) use(row);
//   if (bmp_read_failed()) ...
//   if (bmp_pixels_cut_short()) ...  (only a caller that refuses such a file asks)
#pragma once

#include <cstdint>
#include <cstdio>

namespace pg2 {

// The widest picture a caller may allow, and the most rows: the row buffers are sized for it.
inline constexpr int kBmpMostWidth = 1920;
inline constexpr int kBmpMostRows = 1920;

enum class BmpHeaders {
    kAccepted,     // the rows follow
    kNotBmp,       // no "BM" at the start; bmp_picture.reason: "a PNG picture", or ""
    kSizeRefused,  // no rows or columns, or more than the caller allows
    kRefused,      // a BMP that is not read, or cut in its headers: bmp_picture.reason says why
    kReadFailed,   // reading the file failed (a folder, for instance)
};

// A colour as the file holds it.
struct BmpColour {
    std::uint8_t blue = 0, green = 0, red = 0;
};

// The picture whose headers read_bmp_headers read last.
struct BmpPicture {
    std::int32_t pixel_data_offset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // as the header holds it: negative for top row first
    int rows = 0;
    bool indexed = false;   // rows of colour table indices (1, 4, 8 bits), else of colours
    int table_entries = 0;  // the entries of the table that the file holds; the rest are black
    BmpColour table[256];
    char reason[96] = "";  // why the picture was refused, or what a file that is not a BMP is
};
extern const BmpPicture& bmp_picture;

// Bytes after a row's last pixel that may be read (for loads of 4 or 16 bytes at a time).
inline constexpr int kBmpRowSlack = 16;

// One pixel row. Its colours stay valid until the next call of next_bmp_row after the one
// that handed them out (so previous_colours are still there), its indices until the next.
struct BmpRow {
    int y = 0;  // picture row, 0 the top one
    // Indexed pictures: a colour table index a pixel; pixels from `held` on are not in the file
    // and are black (RLE: every pixel is held; one that no code reaches is entry 0).
    const std::uint8_t* indices = nullptr;
    int held = 0;
    // Other pictures: blue, green and red, 3 bytes a pixel as in a 24-bit row. A byte that the
    // file lacks is 0 (16 and 32 bits: a pixel it lacks is black).
    const std::uint8_t* colours = nullptr;
    // The colours of the row handed out before; none (nullptr) for the first row.
    const std::uint8_t* previous_colours = nullptr;
};

// Reads and checks the headers, the masks and the colour table of `file`, for a picture of at
// most `most_width` x `most_rows` (at most kBmpMostWidth x kBmpMostRows). Accepted, the file
// is at its first pixel row.
BmpHeaders read_bmp_headers(std::FILE* file, int most_width, int most_rows);

// Prints why the picture `file_name` was refused (kNotBmp, kRefused) as the programs report
// it: "NAME is not a BMP picture." (with "(it looks like a PNG picture)" where the start says
// what it is), or "Unsupported bitmap NAME: REASON.".
void print_bmp_refusal(const char* file_name, BmpHeaders headers);

// The next pixel row in the file's order, after accepted headers; false after the last one,
// or when the headers were not accepted. A file that ends early still gives every row.
bool next_bmp_row(BmpRow& row);

// True when a read of the file, still open, failed; its end is not a failure.
bool bmp_read_failed();

// Asked after next_bmp_row returned false: true when the file ended before the end of its
// pixel data, though every row was handed out (missing pixels black, or entry 0). Whole are
// uncompressed rows up to the last pixel byte of the last row (its padding may be missing),
// and RLE8 and RLE4 codes up to the end-of-bitmap code, wherever it stands (the rows it
// leaves are entry 0 by the format); for RLE this reads the codes after the last row. A read
// that failed reads as the end of the file: ask bmp_read_failed first. False when the headers
// were not accepted.
bool bmp_pixels_cut_short();

}  // namespace pg2
