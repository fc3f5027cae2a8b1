// Bitmap reader: a BMP file, read front to back, into palette indices on the index canvas.
//
// The file header and the two families of information header (multi-byte values
// little-endian):
//
// | Offset | Width | OS/2 1.x header (size 12)   | Windows header (size 40 or more)            |
// |--------|-------|-----------------------------|---------------------------------------------|
// | 0      | 2     | "BM"                        | "BM"                                        |
// | 10     | 4     | pixel data offset           | pixel data offset                           |
// | 14     | 4     | information header size: 12 | information header size: 40, 52, 56, 108... |
// | 18     | 2 / 4 | width, unsigned 16 bits     | width, signed 32 bits                       |
// | 20/22  | 2 / 4 | height, unsigned 16 bits    | height, signed; negative: top row first     |
// | 24/28  | 2     | bits per pixel              | bits per pixel                              |
// | 30     | 4     | -                           | compression: 0 none, 1 RLE8, 2 RLE4,        |
// |        |       |                             | 3 bit fields, 4 JPEG, 5 PNG, 6 bit fields   |
// |        |       |                             | with alpha                                  |
// | 46     | 4     | -                           | colours used                                |
// | 54     | 12/16 | -                           | red, green, blue (alpha) masks: inside a    |
// |        |       |                             | header of 52 bytes or more, else after a    |
// |        |       |                             | 40-byte header with compression 3 or 6      |
//
// The colour table follows the headers and masks (3 bytes an entry in the OS/2 header, 4 in
// the Windows one, blue, green, red first) and holds at most the entries that fit before the
// pixel data. The pixel rows are stored bottom row first, or top row first for a negative
// height; each uncompressed row is padded to a multiple of 4 bytes.
//
// The reader takes the file in order through one fixed buffer and never seeks, so a pipe
// reads like a file. It checks every header value before it reads a pixel and refuses what it
// cannot read with a message. In 24 bits, a byte that the file lacks counts as -1 in the
// colour distance; in the other formats a pixel the file lacks is black, and a pixel that
// RLE codes pass over or never reach takes colour table entry 0.
#include "talben/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/file.h"

namespace talben {
namespace {

constexpr std::int32_t kStartPixelDataOffset = 54;
constexpr std::int32_t kStartWidth = 0;
constexpr std::int32_t kStartHeight = 0;

constexpr int kMissingByte = -1;

std::int32_t pixel_data_offset = kStartPixelDataOffset;
std::int32_t width = kStartWidth;
std::int32_t height = kStartHeight;
std::uint8_t canvas[kCanvasCells];

// ---- The file, front to back -----------------------------------------------------------

constexpr std::size_t kBufferSize = 64 * 1024;

// The bytes of the file in order, a buffer at a time; `position` counts the bytes handed out.
struct Input {
    std::FILE* file = nullptr;
    std::uint8_t buffer[kBufferSize];
    std::size_t next = 0;
    std::size_t end = 0;
    std::uint64_t position = 0;
    bool ended = false;  // the file has no more bytes, or a read failed

    bool fill() {
        if (ended) return false;
        next = 0;
        end = std::fread(buffer, 1, kBufferSize, file);
        if (end == 0) ended = true;
        return end > 0;
    }
    // The next byte, or -1 at the end of the file.
    int byte() {
        if (next == end && !fill()) return -1;
        ++position;
        return buffer[next++];
    }
    // Up to `count` bytes into `to`; fewer only at the end of the file.
    std::size_t read(std::uint8_t* to, std::size_t count) {
        std::size_t got = 0;
        while (got < count && (next < end || fill())) {
            const std::size_t take = std::min(count - got, end - next);
            std::memcpy(to + got, buffer + next, take);
            next += take;
            got += take;
        }
        position += got;
        return got;
    }
    // Reads and throws away bytes up to file position `to` (or the end of the file).
    void skip_to(std::uint64_t to) {
        while (position < to && (next < end || fill())) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(to - position, end - next));
            next += take;
            position += take;
        }
    }
};
Input input;

std::uint32_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}
std::uint32_t le32(const std::uint8_t* bytes) {
    return le16(bytes) | le16(bytes + 2) << 16;
}

// ---- The headers -----------------------------------------------------------------------

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kOs2HeaderSize = 12;
constexpr std::uint32_t kWindowsHeaderSize = 40;
constexpr std::uint32_t kHeaderWithMasks = 52;      // red, green and blue masks at 54
constexpr std::uint32_t kHeaderWithAlphaMask = 56;  // and the alpha mask at 66
constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kAlphaMaskBytes = 4;

enum Compression : std::uint32_t {
    kNone = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

// One colour channel of 16- and 32-bit pixels: the mask's lowest bit and its number of bits.
struct Channel {
    int shift = 0;
    int bits = 0;
};

struct Bitmap {
    std::int32_t pixel_data_offset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int rows = 0;
    bool top_row_first = false;
    int bits_per_pixel = 0;
    std::uint32_t compression = kNone;
    Channel channels[3];  // red, green, blue
    int table_entries = 0;
    std::uint8_t table_cells[256];  // the palette index of every colour table entry
    std::uint8_t black_cell = 0;    // the palette index of black
};

// Why a file is refused, if it is: kBmpRefused with the reason for the message, or
// kBmpSizeRefused.
struct Refusal {
    int result = kBmpRead;
    bool not_bmp = false;
    char text[96] = "";  // the reason, or what a file that is not a BMP looks like
    bool refused() const { return result != kBmpRead; }
};

// The reason is `format` with its values; a plain reason is passed as "%s" and the text.
template <typename... Values>
Refusal refuse_with(const char* format, Values... values) {
    Refusal refusal;
    refusal.result = kBmpRefused;
    std::snprintf(refusal.text, sizeof refusal.text, format, values...);
    return refusal;
}
Refusal refuse(const char* reason) {
    return refuse_with("%s", reason);
}

// What a file that does not begin with "BM" looks like, by its first bytes.
const char* looks_like(const std::uint8_t* bytes, std::size_t got) {
    const struct {
        const char* signature;
        std::size_t size;
        const char* name;
    } kinds[] = {
        {"\x89PNG", 4, "a PNG picture"},
        {"GIF8", 4, "a GIF picture"},
        {"\xFF\xD8\xFF", 3, "a JPEG picture"},
    };
    for (const auto& kind : kinds) {
        if (got >= kind.size && std::memcmp(bytes, kind.signature, kind.size) == 0)
            return kind.name;
    }
    return nullptr;
}

// A mask is one run of set bits (or none); the channel is where that run lies.
bool channel_of(std::uint32_t mask, int pixel_bits, Channel& channel) {
    channel = Channel{};
    if (mask == 0) return true;
    if (pixel_bits < 32 && mask >> pixel_bits != 0) return false;
    while ((mask >> channel.shift & 1) == 0)
        ++channel.shift;
    const std::uint64_t run = mask >> channel.shift;
    if ((run & (run + 1)) != 0) return false;  // a run of ones plus one is a power of two
    while (run >> channel.bits != 0)
        ++channel.bits;
    return true;
}

Refusal check_depth(const Bitmap& bitmap, bool os2) {
    const int bits = bitmap.bits_per_pixel;
    const bool plain_depth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (os2 || bitmap.compression == kNone) {
        if (!plain_depth) return refuse_with("%d bits per pixel", bits);
        return {};
    }
    switch (bitmap.compression) {
        case kRle8:
        case kRle4: {
            const int rle_bits = bitmap.compression == kRle8 ? 8 : 4;
            if (bits != rle_bits)
                return refuse_with("RLE%d compressed with %d bits per pixel", rle_bits, bits);
            if (bitmap.top_row_first) return refuse("RLE compressed with the top row first");
            return {};
        }
        case kBitFields:
        case kAlphaBitFields:
            if (bits != 16 && bits != 32)
                return refuse_with("bit fields with %d bits per pixel", bits);
            return {};
        case kJpeg:
            return refuse("JPEG compressed");
        case kPng:
            return refuse("PNG compressed");
        default:
            return refuse_with("unknown compression %u", static_cast<unsigned>(bitmap.compression));
    }
}

// Reads the headers, the masks and the colour table, and checks them. Returns no refusal
// with `bitmap` filled in and the input at the end of the colour table; a size that the
// canvas cannot hold is refused with kBmpSizeRefused.
Refusal read_headers(Bitmap& bitmap) {
    std::uint8_t header[kFileHeaderSize + kWindowsHeaderSize + kMaskBytes + kAlphaMaskBytes];
    const std::size_t got = input.read(header, kFileHeaderSize + 4);
    if (got < 2 || header[0] != 'B' || header[1] != 'M') {
        const char* kind = looks_like(header, got);
        Refusal not_bmp = refuse(kind != nullptr ? kind : "");
        not_bmp.not_bmp = true;
        return not_bmp;
    }
    if (got < kFileHeaderSize + 4) return refuse("the file ends inside its header");
    const std::uint32_t header_size = le32(header + kFileHeaderSize);
    const bool os2 = header_size == kOs2HeaderSize;
    if (!os2 && header_size < kWindowsHeaderSize)
        return refuse_with("unknown information header size %u",
                           static_cast<unsigned>(header_size));
    const std::size_t fields = (os2 ? kOs2HeaderSize : kWindowsHeaderSize) - 4;
    if (input.read(header + kFileHeaderSize + 4, fields) < fields)
        return refuse("the file ends inside its header");

    const std::uint32_t offset = le32(header + 10);
    std::int64_t rows = 0;
    if (os2) {
        bitmap.width = static_cast<std::int32_t>(le16(header + 18));
        bitmap.height = static_cast<std::int32_t>(le16(header + 20));
        bitmap.bits_per_pixel = static_cast<int>(le16(header + 24));
        rows = bitmap.height;
    } else {
        bitmap.width = static_cast<std::int32_t>(le32(header + 18));
        bitmap.height = static_cast<std::int32_t>(le32(header + 22));
        bitmap.bits_per_pixel = static_cast<int>(le16(header + 28));
        bitmap.compression = le32(header + 30);
        bitmap.top_row_first = bitmap.height < 0;
        rows = std::abs(std::int64_t{bitmap.height});
    }
    bitmap.pixel_data_offset = static_cast<std::int32_t>(offset);

    if (Refusal depth = check_depth(bitmap, os2); depth.refused()) return depth;
    if (bitmap.width < 1 || bitmap.width > kCanvasWidth || rows < 1 || rows > kCanvasHeight) {
        Refusal size = refuse("");
        size.result = kBmpSizeRefused;
        return size;
    }
    bitmap.rows = static_cast<int>(rows);

    // The masks, in a longer header or right after a 40-byte one.
    const bool bit_fields =
        bitmap.compression == kBitFields || bitmap.compression == kAlphaBitFields;
    std::uint64_t headers_end = kFileHeaderSize + header_size;
    std::uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};  // 16 bits: 5-5-5
    if (bitmap.bits_per_pixel == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (!os2) {
        const std::size_t mask_bytes =
            bitmap.compression == kAlphaBitFields ? kMaskBytes + kAlphaMaskBytes : kMaskBytes;
        std::uint8_t* const mask_at = header + kFileHeaderSize + kWindowsHeaderSize;
        if (header_size >= kHeaderWithMasks) {
            // The masks are the header's next fields; the rest of the header is not used.
            const std::size_t in_header =
                header_size >= kHeaderWithAlphaMask ? kMaskBytes + kAlphaMaskBytes : kMaskBytes;
            input.read(mask_at, in_header);
            input.skip_to(headers_end);
            if (input.position < headers_end) return refuse("the file ends inside its header");
        } else {
            input.skip_to(headers_end);
            if (input.position < headers_end) return refuse("the file ends inside its header");
            if (bit_fields) {
                if (input.read(mask_at, mask_bytes) < mask_bytes)
                    return refuse("the file ends inside its bit masks");
                headers_end += mask_bytes;
            }
        }
        if (bit_fields) {
            for (int c = 0; c < 3; ++c)
                masks[c] = le32(mask_at + 4 * c);
        }
    }
    if (bitmap.bits_per_pixel == 16 || bitmap.bits_per_pixel == 32) {
        for (int c = 0; c < 3; ++c) {
            if (!channel_of(masks[c], bitmap.bits_per_pixel, bitmap.channels[c]))
                return refuse_with("bit mask 0x%X is not one run of bits within %d bits per pixel",
                                   static_cast<unsigned>(masks[c]), bitmap.bits_per_pixel);
        }
    }
    if (bitmap.pixel_data_offset < 0)
        return refuse_with("pixel data offset %d is negative",
                           static_cast<int>(bitmap.pixel_data_offset));
    if (offset < headers_end)
        return refuse_with("pixel data offset %u lies inside the headers",
                           static_cast<unsigned>(offset));
    // No paint program puts the pixels past the first 16 MiB; passing over more (read
    // front to back, possibly from a pipe) would only cost time.
    constexpr std::uint32_t kMaxPixelDataOffset = 16 * 1024 * 1024;
    if (offset > kMaxPixelDataOffset)
        return refuse_with("the pixel data starts past 16 MiB, at byte %u",
                           static_cast<unsigned>(offset));

    // The colour table: what the header says, as far as it fits before the pixel data.
    if (bitmap.bits_per_pixel <= 8) {
        const std::uint32_t most = std::uint32_t{1} << bitmap.bits_per_pixel;
        const std::uint32_t used = os2 ? 0 : le32(header + 46);
        const std::uint64_t entry_size = os2 ? 3 : 4;
        const std::uint64_t room = (offset - headers_end) / entry_size;
        bitmap.table_entries = static_cast<int>(
            std::min<std::uint64_t>(used >= 1 && used <= most ? used : most, room));
        std::fill(std::begin(bitmap.table_cells), std::end(bitmap.table_cells), bitmap.black_cell);
        for (int i = 0; i < bitmap.table_entries; ++i) {
            std::uint8_t entry[4];
            if (input.read(entry, entry_size) < entry_size)
                return refuse("the file ends inside its colour table");
            bitmap.table_cells[i] =
                static_cast<std::uint8_t>(nearest_palette_index(entry[2], entry[1], entry[0]));
        }
    }
    return {};
}

// ---- The pixel rows --------------------------------------------------------------------

constexpr std::size_t kMaxStride = kCanvasWidth * 4;

// Where the file's row `file_row` goes on the canvas.
int canvas_row(const Bitmap& bitmap, int file_row) {
    return bitmap.top_row_first ? file_row : bitmap.rows - 1 - file_row;
}

// A channel of n bits with value v as 8 bits: round(v x 255 / (2^n - 1)), halves up.
int scaled_channel(std::uint64_t value, int bits) {
    if (bits == 0) return 0;
    const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
    return static_cast<int>((value * 255 * 2 + most) / (most * 2));
}

// The 8-bit values of the three channels of 16- and 32-bit pixels: looked up for channels of
// up to 10 bits, worked out for wider ones.
constexpr int kTableBits = 10;
std::uint8_t channel_table[3][1 << kTableBits];

void fill_channel_tables(const Bitmap& bitmap) {
    for (int c = 0; c < 3; ++c) {
        const int bits = std::min(bitmap.channels[c].bits, kTableBits);
        for (int v = 0; v < 1 << bits; ++v)
            channel_table[c][v] =
                static_cast<std::uint8_t>(scaled_channel(static_cast<std::uint64_t>(v), bits));
    }
}

int channel_value(std::uint32_t pixel, const Channel& channel, int c) {
    const std::uint64_t value = pixel >> channel.shift & ((std::uint64_t{1} << channel.bits) - 1);
    if (channel.bits <= kTableBits) return channel_table[c][value];
    return scaled_channel(value, channel.bits);
}

void put_row(const Bitmap& bitmap, int file_row, const std::uint8_t* cells) {
    std::memcpy(canvas + canvas_cell(0, canvas_row(bitmap, file_row)), cells,
                static_cast<std::size_t>(bitmap.width));
}

// One row of 1, 4 or 8 bits (kBits, fixed when compiling so that the place of a pixel in its
// byte costs no division): the cells of the table entries; pixels before `whole` are held by
// the file in full, the others are black.
template <int kBits>
void index_row(const Bitmap& bitmap, const std::uint8_t* bytes, int whole, std::uint8_t* cells) {
    constexpr int kPerByte = 8 / kBits;
    constexpr int kValueMask = (1 << kBits) - 1;
    for (int x = 0; x < whole; ++x) {
        const int shift = 8 - kBits * (x % kPerByte + 1);
        cells[x] = bitmap.table_cells[bytes[x / kPerByte] >> shift & kValueMask];
    }
    std::fill(cells + whole, cells + bitmap.width, bitmap.black_cell);
}

// The bytes of a 16-, 24- or 32-bit pixel as one word.
template <int kSize>
std::uint32_t pixel_word(const std::uint8_t* p) {
    if constexpr (kSize == 2) return le16(p);
    if constexpr (kSize == 3) return le16(p) | static_cast<std::uint32_t>(p[2]) << 16;
    if constexpr (kSize == 4) return le32(p);
}

// Colours matched before, by a hash of the colour: a picture repeats its colours far more
// often than next to each other. A slot holds the colour with bit 24 set, or 0 when empty.
constexpr int kKnownBits = 12;
std::uint32_t known_colour[1 << kKnownBits];
std::uint8_t known_cell[1 << kKnownBits];

int colour_cell(int red, int green, int blue) {
    const auto colour = static_cast<std::uint32_t>(red << 16 | green << 8 | blue) | 1u << 24;
    const std::uint32_t slot = colour * 2654435761u >> (32 - kKnownBits);
    if (known_colour[slot] != colour) {
        known_colour[slot] = colour;
        known_cell[slot] = static_cast<std::uint8_t>(nearest_palette_index(red, green, blue));
    }
    return known_cell[slot];
}

// The cell of a kSize-byte pixel: 24-bit pixels hold the colour itself, 16- and 32-bit ones
// its channels; the choice is made when compiling each row reader, not for every pixel.
template <int kSize>
int pixel_cell(const Bitmap& bitmap, std::uint32_t word) {
    if constexpr (kSize == 3) {
        return colour_cell(static_cast<int>(word >> 16), static_cast<int>(word >> 8 & 0xFF),
                           static_cast<int>(word & 0xFF));
    } else {
        return colour_cell(channel_value(word, bitmap.channels[0], 0),
                           channel_value(word, bitmap.channels[1], 1),
                           channel_value(word, bitmap.channels[2], 2));
    }
}

// One row of 16, 24 or 32 bits (kSize bytes a pixel), with the row the file holds before it
// (`below`, its bytes and cells; none for the first row). A stretch of 16 pixels whose bytes
// all equal those below takes their cells at once: on korvex's slices that saves 10 to 20 %
// of talben's instructions (callgrind). A pixel like the one before it takes its cell; the
// others are matched through the table of colours matched before.
template <int kSize>
void colour_row(const Bitmap& bitmap, const std::uint8_t* bytes, std::size_t present,
                const std::uint8_t* below, const std::uint8_t* below_cells, std::uint8_t* cells) {
    constexpr int kStretch = 16;
    const int whole = static_cast<int>(std::min<std::size_t>(present / kSize, bitmap.width));
    bool have_last = false;
    std::uint32_t last = 0;
    std::uint8_t last_cell = 0;
    for (int x = 0; x < whole;) {
        const std::uint8_t* const pixel = bytes + static_cast<std::size_t>(x) * kSize;
        if (below != nullptr && x % kStretch == 0 && x + kStretch <= whole &&
            std::memcmp(pixel, below + static_cast<std::size_t>(x) * kSize, kStretch * kSize) ==
                0) {
            std::memcpy(cells + x, below_cells + x, kStretch);
            have_last = false;
            x += kStretch;
            continue;
        }
        const std::uint32_t word = pixel_word<kSize>(pixel);
        if (!have_last || word != last) {
            last_cell = static_cast<std::uint8_t>(pixel_cell<kSize>(bitmap, word));
            last = word;
            have_last = true;
        }
        cells[x++] = last_cell;
    }
    // Pixels that the file does not hold whole: in 24 bits each missing byte counts as -1,
    // in 16 and 32 bits the pixel is black.
    for (int x = whole; x < bitmap.width; ++x) {
        if constexpr (kSize != 3) {
            cells[x] = bitmap.black_cell;
        } else {
            const std::size_t at = 3 * static_cast<std::size_t>(x);
            auto byte_at = [&](std::size_t i) { return i < present ? bytes[i] : kMissingByte; };
            cells[x] = static_cast<std::uint8_t>(
                nearest_palette_index(byte_at(at + 2), byte_at(at + 1), byte_at(at)));
        }
    }
}

// The row buffers: this row's bytes and cells and the row's before it.
std::uint8_t row_bytes[2][kMaxStride];
std::uint8_t row_cells[2][kCanvasWidth];

void read_uncompressed(const Bitmap& bitmap) {
    const std::size_t row_bits =
        static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.bits_per_pixel);
    const std::size_t stride = (row_bits + 31) / 32 * 4;
    const bool indexed = bitmap.bits_per_pixel <= 8;
    if (bitmap.bits_per_pixel == 16 || bitmap.bits_per_pixel == 32) fill_channel_tables(bitmap);
    for (int file_row = 0; file_row < bitmap.rows; ++file_row) {
        const int now = file_row % 2;
        std::uint8_t* const bytes = row_bytes[now];
        std::uint8_t* const cells = row_cells[now];
        const std::size_t present = input.read(bytes, stride);
        if (indexed) {
            const auto whole = present * 8 / static_cast<std::size_t>(bitmap.bits_per_pixel);
            const int held = static_cast<int>(std::min<std::size_t>(whole, bitmap.width));
            switch (bitmap.bits_per_pixel) {
                case 1:
                    index_row<1>(bitmap, bytes, held, cells);
                    break;
                case 4:
                    index_row<4>(bitmap, bytes, held, cells);
                    break;
                default:
                    index_row<8>(bitmap, bytes, held, cells);
                    break;
            }
        } else {
            const bool has_below = file_row > 0;
            const std::uint8_t* const below = has_below ? row_bytes[1 - now] : nullptr;
            const std::uint8_t* const below_cells = has_below ? row_cells[1 - now] : nullptr;
            switch (bitmap.bits_per_pixel) {
                case 16:
                    colour_row<2>(bitmap, bytes, present, below, below_cells, cells);
                    break;
                case 24:
                    colour_row<3>(bitmap, bytes, present, below, below_cells, cells);
                    break;
                default:
                    colour_row<4>(bitmap, bytes, present, below, below_cells, cells);
                    break;
            }
        }
        put_row(bitmap, file_row, cells);
    }
}

// RLE8 and RLE4: pairs of a count and a value, or 0 and a code: 0 ends the row, 1 the
// bitmap, 2 moves right and down by the next two bytes, 3 or more is that many pixels stored
// one by one (in bytes or nibbles), padded to an even number of bytes. Pixels past the right
// edge are dropped.
void read_rle(const Bitmap& bitmap) {
    const bool four = bitmap.compression == kRle4;
    std::uint8_t cells[kCanvasWidth];
    const std::uint8_t entry0 = bitmap.table_cells[0];
    std::fill(std::begin(cells), std::end(cells), entry0);
    int file_row = 0;
    int x = 0;
    auto put = [&](int entry) {
        if (x < bitmap.width) cells[x++] = bitmap.table_cells[entry];
    };
    auto end_row = [&] {
        put_row(bitmap, file_row++, cells);
        std::fill(std::begin(cells), std::end(cells), entry0);
    };
    while (file_row < bitmap.rows) {
        const int count = input.byte();
        const int value = input.byte();
        if (value < 0) break;
        if (count > 0) {
            for (int i = 0; i < count && x < bitmap.width; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value);
        } else if (value == 0) {
            end_row();
            x = 0;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const int right = input.byte();
            const int down = input.byte();
            if (down < 0) break;
            x = std::min(x + right, int{bitmap.width});
            for (int i = 0; i < down && file_row < bitmap.rows; ++i)
                end_row();
        } else {
            const int bytes = four ? (value + 1) / 2 : value;
            int byte = 0;
            for (int i = 0; i < value; ++i) {
                if (four && i % 2 == 1) {
                    put(byte & 0xF);
                    continue;
                }
                byte = input.byte();
                if (byte < 0) break;
                put(four ? byte >> 4 : byte);
            }
            if (bytes % 2 == 1) input.byte();
            if (input.ended) break;
        }
    }
    // The row the codes stopped in, and every row above it, keep entry 0 where not reached.
    while (file_row < bitmap.rows)
        end_row();
}

void print_refusal(const char* file_name, const Bitmap& bitmap, const Refusal& refusal) {
    if (refusal.result == kBmpSizeRefused) {
        std::printf("Unsupported bitmap size %d x %d in %s: at most 640 x 480.\n",
                    static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), file_name);
    } else if (refusal.not_bmp && refusal.text[0] != '\0') {
        std::printf("%s is not a BMP picture (it looks like %s).\n", file_name, refusal.text);
    } else if (refusal.not_bmp) {
        std::printf("%s is not a BMP picture.\n", file_name);
    } else {
        std::printf("Unsupported bitmap %s: %s.\n", file_name, refusal.text);
    }
}

int report_not_opened(const char* file_name) {
    std::printf("Error opening %s\n", file_name);
    return kBmpNotOpened;
}

}  // namespace

const std::uint8_t (&index_canvas)[kCanvasCells] = canvas;
const std::int32_t& bmp_pixel_data_offset = pixel_data_offset;
const std::int32_t& bmp_width = width;
const std::int32_t& bmp_height = height;

int read_bmp(const char* file_name) {
    const pg2::File file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);
    input.file = file.get();
    input.next = input.end = 0;
    input.position = 0;
    input.ended = false;

    Bitmap bitmap;
    bitmap.black_cell = static_cast<std::uint8_t>(nearest_palette_index(0, 0, 0));
    const Refusal refusal = read_headers(bitmap);
    // A path that opens but cannot be read, such as a directory, cannot be used either.
    if (std::ferror(file.get())) return report_not_opened(file_name);
    if (refusal.refused()) {
        print_refusal(file_name, bitmap, refusal);
        return refusal.result;
    }

    input.skip_to(static_cast<std::uint64_t>(bitmap.pixel_data_offset));
    std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
    if (bitmap.compression == kRle8 || bitmap.compression == kRle4) {
        read_rle(bitmap);
    } else {
        read_uncompressed(bitmap);
    }
    if (std::ferror(file.get())) {
        std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
        return report_not_opened(file_name);
    }
    pixel_data_offset = bitmap.pixel_data_offset;
    width = bitmap.width;
    height = bitmap.rows;
    return kBmpRead;
}

void reset_bmp_reader() {
    std::fill(std::begin(canvas), std::end(canvas), std::uint8_t{0});
    pixel_data_offset = kStartPixelDataOffset;
    width = kStartWidth;
    height = kStartHeight;
}

}  // namespace talben
