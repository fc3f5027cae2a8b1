/*
 * Turns a picture held as colours into the bytes of a BMP file in a chosen variant of the format.
 * bmp_in_format drives the work: it collects the colour table where one is needed, writes the
 * headers, masks and table, then has pixel_values turn the colours into table positions or packed
 * masks, which are written row by row, plain or run-length coded. File size and pixel offset are
 * patched in once the bytes before them are known. stored_colour shares the masks and rounding of
 * that path, so it predicts what a colour becomes after the loss of channel bits.
 */
#include "support/bmp_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"

namespace bmp_writer {
namespace {

using pg2::PaletteColour;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kOs2HeaderSize = 12;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// The address is taken after the resize, which may move the bytes.
void append32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    pg2::put_le32(&bytes[bytes.size() - 4], value);
}

// The file header and the 12-byte OS/2 1.x information header, with 16-bit sizes.
Bytes os2_headers(const ColourPicture& picture, int bits) {
    // The zero fill leaves the file size at byte 2 and the pixel offset at byte 10 empty until
    // bmp_in_format sets them.
    Bytes bytes(kFileHeaderSize + kOs2HeaderSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    pg2::put_le32(&bytes[14], kOs2HeaderSize);
    pg2::put_le16(&bytes[18], picture.width);
    pg2::put_le16(&bytes[20], picture.height);
    pg2::put_le16(&bytes[22], 1);  // colour planes
    pg2::put_le16(&bytes[24], bits);
    return bytes;
}

// The shift that brings a channel's mask down to bit 0: 5 for 0x3E0. An empty mask gives 0;
// without that test the loop would not end.
int lowest_bit(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask >> shift & 1) == 0)
        ++shift;
    return shift;
}
// Each pass clears the lowest set bit, so 0x7C00 takes five passes and gives 5.
int bit_count(std::uint32_t mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

// An 8-bit channel value in n bits, rounded to the nearest level.
std::uint32_t to_level(int value, int bits) {
    // 64 bits keep the shift defined for a 32-bit wide mask. With 5 bits, 200 becomes (200 * 31 *
    // 2 + 255) / 510 = 24; with 0 bits the result is 0.
    const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * most * 2 + 255) / 510);
}
int from_level(std::uint32_t level, int bits) {
    // A channel without bits would make the divisor below zero. Otherwise this reverses to_level
    // with rounding: level 24 of 5 bits gives (24 * 510 + 31) / 62 = 197.
    if (bits == 0) return 0;
    const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
    return static_cast<int>((level * 255 * 2 + most) / (most * 2));
}

bool has_table(const BmpFormat& format) {
    return format.bits <= 8;
}

// One integer per colour, 0xRRGGBB, so that colours can be keys of the table's map.
std::uint32_t colour_key(PaletteColour c) {
    return static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
}

// The pixel rows in file order, each as the list of its pixel values: table positions for
// formats with a colour table, packed masks for 16 and 32 bits; no values for 24 bits, whose
// rows are written from the colours themselves.
std::vector<std::vector<std::uint32_t>> pixel_values(const ColourPicture& picture,
                                                     const BmpFormat& format,
                                                     const std::map<std::uint32_t, int>& table) {
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(picture.height));
    if (format.bits == 24) return rows;
    const auto masks = masks_of(format);
    int shifts[3], bits[3];
    for (int k = 0; k < 3; ++k) {
        shifts[k] = lowest_bit(masks[k]);
        bits[k] = bit_count(masks[k]);
    }
    for (int row = 0; row < picture.height; ++row) {
        // Files start with the bottom row unless told otherwise: at height 480, file row 0 is
        // picture row 479. bmp_in_format repeats this choice for 24-bit rows, and the two must
        // agree.
        const int y = format.top_row_first ? row : picture.height - 1 - row;
        std::vector<std::uint32_t>& values = rows[static_cast<std::size_t>(row)];
        values.reserve(static_cast<std::size_t>(picture.width));
        for (int x = 0; x < picture.width; ++x) {
            const PaletteColour c = picture.at(x, y);
            if (has_table(format)) {
                // at() throws for a colour missing from the table; bmp_in_format has entered every
                // cell beforehand.
                values.push_back(static_cast<std::uint32_t>(table.at(colour_key(c))));
                continue;
            }
            const int channel[3] = {c.red, c.green, c.blue};
            std::uint32_t value = masks[3];  // opaque where there is an alpha channel
            for (int k = 0; k < 3; ++k)
                value |= to_level(channel[k], bits[k]) << shifts[k];
            values.push_back(value);
        }
    }
    return rows;
}

// The picture and y serve only 24-bit rows; the other depths use the values alone.
void put_uncompressed_row(Bytes& bytes, const ColourPicture& picture, int y,
                          const std::vector<std::uint32_t>& values, int bits) {
    Bytes row;
    if (bits == 24) {
        for (int x = 0; x < picture.width; ++x) {
            const PaletteColour c = picture.at(x, y);
            row.insert(row.end(), {c.blue, c.green, c.red});
        }
    } else if (bits >= 8) {
        for (const std::uint32_t value : values) {
            // Low byte first: the 16-bit value 0x7C1F is written as 1F 7C.
            for (int i = 0; i < bits / 8; ++i)
                row.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    } else {
        const int per_byte = 8 / bits;
        // Rounded up, so a last byte that is only partly filled still gets its place.
        row.assign((values.size() + static_cast<std::size_t>(per_byte) - 1) / per_byte, 0);
        for (std::size_t x = 0; x < values.size(); ++x) {
            // The leftmost pixel takes the highest bits: at 4 bits pixel 0 is shifted by 4 and
            // pixel 1 by 0.
            const int shift = 8 - bits * (static_cast<int>(x) % per_byte + 1);
            row[x / per_byte] |= static_cast<std::uint8_t>(values[x] << shift);
        }
    }
    // BMP rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes, padded to
    // 12.
    row.resize((row.size() + 3) / 4 * 4, 0);
    bytes.insert(bytes.end(), row.begin(), row.end());
}

// RLE8 or RLE4 codes of one row: runs of two or more equal pixels as a count and the value;
// stretches of three or more pixels that do not repeat as an absolute run, padded to an
// even number of bytes; a single pixel as a run of one. The row ends with 0, 0.
void put_rle_row(Bytes& bytes, const std::vector<std::uint32_t>& values, bool four) {
    const std::size_t n = values.size();
    // Length of the run of equal values starting at x, at least 1 and at most 255, the most a
    // count byte holds.
    auto run_at = [&](std::size_t x) {
        std::size_t end = x + 1;
        while (end < n && end - x < 255 && values[end] == values[x])
            ++end;
        return end - x;
    };
    for (std::size_t x = 0; x < n;) {
        const std::size_t run = run_at(x);
        if (run >= 2) {
            // RLE4 alternates between the two halves of the byte, so both hold the same value: 5
            // becomes 0x55.
            const auto v = static_cast<std::uint8_t>(four ? values[x] << 4 | values[x] : values[x]);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(run), v});
            x += run;
            continue;
        }
        std::size_t end = x + 1;
        // The stretch stops before the next repeat, which is cheaper as a run.
        while (end < n && end - x < 255 && run_at(end) < 2)
            ++end;
        const std::size_t count = end - x;
        // After a zero byte, 0, 1 and 2 are escapes (end of row, end of picture, move), so an
        // absolute run needs at least three pixels. Of two differing pixels, the first is written
        // here and the second on the next pass.
        if (count < 3) {
            const auto v = static_cast<std::uint8_t>(four ? values[x] << 4 : values[x]);
            bytes.insert(bytes.end(), {1, v});
            ++x;
            continue;
        }
        // The count is in pixels, also for RLE4, where two share a byte.
        bytes.insert(bytes.end(), {0, static_cast<std::uint8_t>(count)});
        std::size_t written = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!four) {
                bytes.push_back(static_cast<std::uint8_t>(values[x + i]));
                ++written;
            } else if (i % 2 == 0) {
                bytes.push_back(static_cast<std::uint8_t>(values[x + i] << 4));
                ++written;
            } else {
                bytes.back() |= static_cast<std::uint8_t>(values[x + i]);
            }
        }
        // Five RLE4 pixels fill three bytes, so one zero byte follows.
        if (written % 2 == 1) bytes.push_back(0);
        x = end;
    }
    bytes.insert(bytes.end(), {0, 0});
}

}  // namespace

// Masks in the order red, green, blue, alpha: five bits per channel at 16 bits, otherwise eight,
// with no alpha.
std::array<std::uint32_t, 4> default_masks(int bits) {
    if (bits == 16) return {0x7C00, 0x3E0, 0x1F, 0};
    return {0xFF0000, 0xFF00, 0xFF, 0};
}

// The format's own masks count only under a bit field compression; otherwise they are ignored.
std::array<std::uint32_t, 4> masks_of(const BmpFormat& format) {
    const bool bit_fields =
        format.compression == kBitFields || format.compression == kAlphaBitFields;
    return bit_fields ? format.masks : default_masks(format.bits);
}

// Table and 24-bit formats keep colours exactly. Others round each channel: red 200 in 5 bits
// comes back as 197.
PaletteColour stored_colour(PaletteColour colour, const BmpFormat& format) {
    if (has_table(format) || format.bits == 24) return colour;
    const auto masks = masks_of(format);
    const int channel[3] = {colour.red, colour.green, colour.blue};
    int stored[3];
    for (int k = 0; k < 3; ++k) {
        const int bits = bit_count(masks[k]);
        stored[k] = from_level(to_level(channel[k], bits), bits);
    }
    return {static_cast<std::uint8_t>(stored[0]), static_cast<std::uint8_t>(stored[1]),
            static_cast<std::uint8_t>(stored[2])};
}

Bytes bmp_in_format(const ColourPicture& picture, const BmpFormat& format) {
    const bool os2 = format.header_size == 12;
    const bool rle = format.compression == kRle8 || format.compression == kRle4;

    // The colour table: the picture's colours in the order they first occur.
    std::vector<PaletteColour> table;
    std::map<std::uint32_t, int> position;
    if (has_table(format)) {
        for (const PaletteColour& c : picture.cells) {
            // emplace succeeds only at a colour's first occurrence, so its position equals its
            // index in the table.
            if (position.emplace(colour_key(c), static_cast<int>(table.size())).second)
                table.push_back(c);
        }
        if (table.size() > (std::size_t{1} << format.bits)) {
            std::fprintf(stderr, "bmp_in_format: too many colours for %s\n", format.name);
            std::abort();
        }
        // The 12-byte header has no field for the number of colours, so the table must have its
        // full length.
        if (os2) table.resize(std::size_t{1} << format.bits, PaletteColour{0, 0, 0});
    }

    // The file size and the pixel data offset are set once they are known.
    Bytes bytes;
    if (os2) {
        bytes = os2_headers(picture, format.bits);
    } else {
        bytes.resize(pg2::kBmpHeaderSize);
        // A negative height marks a file whose top row comes first.
        pg2::put_bmp_header(bytes.data(),
                            {.info_header_size = format.header_size,
                             .width = picture.width,
                             .height = format.top_row_first ? -picture.height : picture.height,
                             .bits_per_pixel = format.bits,
                             .compression = format.compression,
                             .pixels_per_metre = kPixelsPerMetre,
                             .colours_used = static_cast<std::uint32_t>(table.size())});
        const bool bit_fields =
            format.compression == kBitFields || format.compression == kAlphaBitFields;
        // Headers of 52 bytes or more contain the masks, with alpha from 56 on, whatever the
        // compression. After a shorter header they follow separately, and only for bit fields.
        std::size_t mask_count = 0;
        if (format.header_size >= 52) {
            mask_count = format.header_size >= 56 ? 4 : 3;
        } else if (bit_fields) {
            mask_count = format.compression == kAlphaBitFields ? 4 : 3;
        }
        const auto masks = bit_fields ? format.masks : default_masks(format.bits);
        for (std::size_t k = 0; k < mask_count; ++k)
            append32(bytes, masks[k]);
        // The rest of a longer header (colour space, end points, gamma, intent, profile).
        bytes.resize(std::max<std::size_t>(bytes.size(), kFileHeaderSize + format.header_size), 0);
    }
    for (const PaletteColour& c : table) {
        bytes.insert(bytes.end(), {c.blue, c.green, c.red});
        if (!os2) bytes.push_back(0);
    }
    // Must stand between the table and the first row, while the size is still the offset of the
    // pixels.
    pg2::put_le32(&bytes[10], bytes.size());

    const auto rows = pixel_values(picture, format, position);
    for (int row = 0; row < picture.height; ++row) {
        const int y = format.top_row_first ? row : picture.height - 1 - row;
        if (rle) {
            put_rle_row(bytes, rows[static_cast<std::size_t>(row)], format.compression == kRle4);
        } else {
            put_uncompressed_row(bytes, picture, y, rows[static_cast<std::size_t>(row)],
                                 format.bits);
        }
    }
    // The end-of-picture code, after the last row's own end code.
    if (rle) bytes.insert(bytes.end(), {0, 1});
    pg2::put_le32(&bytes[2], bytes.size());
    return bytes;
}

std::size_t pixel_data_start(const Bytes& file) {
    return pg2::get_le32(&file[10]);
}

}  // namespace bmp_writer
