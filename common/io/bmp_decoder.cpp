// BMP decoder: a BMP file, read front to back, into rows of colour table indices or colours.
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
// height; each uncompressed row is padded to a multiple of 4 bytes. RLE8 and RLE4 rows are
// codes of two bytes, a count and a value:
//
// | Bytes          | Pixels                                                               |
// |----------------|----------------------------------------------------------------------|
// | n > 0, v       | n of entry v (RLE4: the two entries in the nibbles of v in turn)     |
// | 0, 0           | none: the end of the row                                             |
// | 0, 1           | none: the end of the bitmap; the rows it leaves are entry 0          |
// | 0, 2, dx, dy   | none: dx pixels right, dy rows further, passed over as entry 0       |
// | 0, n >= 3, ... | n stored one by one (RLE4: in nibbles), padded to an even byte count |
//
// Every header value is checked before a pixel is read.
#include "common/io/bmp_decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/format/little_endian.h"

namespace pg2 {
namespace {

BmpPicture picture;

// ---- The file, front to back -----------------------------------------------------------

constexpr std::size_t kBufferSize = 64 * 1024;
std::uint8_t input_buffer[kBufferSize];

// The bytes of the file in order, a buffer at a time; position() counts those handed out.
struct Input {
    std::FILE* file = nullptr;
    std::uint64_t before = 0;  // the bytes of the file before the buffer's
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;  // the file has no more bytes, or a read failed

    std::uint64_t position() const { return before + next; }
    bool fill() {
        if (ended) return false;
        before += end;
        next = 0;
        end = std::fread(input_buffer, 1, kBufferSize, file);
        ended = end == 0;
        return !ended;
    }
    // The next byte, or -1 at the end of the file.
    int byte() {
        if (next == end && !fill()) return -1;
        return input_buffer[next++];
    }
    // Up to `count` bytes into `to`, or passed over when `to` is null; fewer only at the end of
    // the file.
    std::size_t read(std::uint8_t* to, std::size_t count) {
        std::size_t got = 0;
        while (got < count && (next < end || fill())) {
            const std::size_t take = std::min(count - got, end - next);
            if (to != nullptr) std::memcpy(to + got, input_buffer + next, take);
            next += take;
            got += take;
        }
        return got;
    }
    // Passes over the bytes up to file position `to`; false when the file ends first.
    bool skip_to(std::uint64_t to) {
        const auto count = static_cast<std::size_t>(to - position());
        return position() >= to || read(nullptr, count) == count;
    }
};
Input input;

// ---- The headers -----------------------------------------------------------------------

enum Compression : std::uint32_t { kNone, kRle8, kRle4, kBitFields, kJpeg, kPng, kAlphaBitFields };

// The fields of the two families of information header, by their offsets in the file.
struct HeaderLayout {
    std::uint32_t size;  // the information header's size; a Windows header may be longer
    int size_bytes;      // width and height: 2 bytes unsigned, or 4 signed
    std::size_t width_at, height_at, bits_at;
    std::size_t compression_at;   // 0: none, the rows are not compressed
    std::size_t colours_used_at;  // 0: none, the table holds every colour of the depth
    std::size_t table_entry_size;
};
constexpr HeaderLayout kOs2Layout = {12, 2, 18, 20, 24, 0, 0, 3};
constexpr HeaderLayout kWindowsLayout = {40, 4, 18, 22, 28, 30, 46, 4};

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kHeaderSizeBytes = 4;
constexpr std::size_t kPixelDataOffsetAt = 10;
constexpr std::uint32_t kHeaderWithMasks = 52;  // red, green and blue masks at 54
constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kAlphaMaskBytes = 4;

// The masks of 16- and 32-bit pixels without bit fields: 5-5-5 and 8-8-8.
constexpr std::uint32_t kMasks16[3] = {0x7C00, 0x3E0, 0x1F};
constexpr std::uint32_t kMasks32[3] = {0xFF0000, 0xFF00, 0xFF};

// A channel of 16- and 32-bit pixels: the mask's lowest bit, bits, and the mask moved to bit 0.
struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint32_t values = 0;
};

// Where the RLE codes stand between rows.
struct RleState {
    int x = 0;
    int blank_rows = 0;         // rows that a move passes over, still to hand out
    bool stopped = false;       // the codes or the file ended: every later row is blank
    bool bitmap_ended = false;  // the end-of-bitmap code was read
};

using RowReader = void (*)(BmpRow& row, int buffer);

struct Rows {
    int bits = 0;
    std::uint32_t compression = kNone;
    std::size_t stride = 0;
    std::uint32_t masks[3];  // red, green, blue
    Channel channels[3];
    RowReader read = nullptr;
    int next = 0;  // the next row of the file
    const std::uint8_t* colours_before = nullptr;
    RleState rle;
};
Rows rows;

bool rle_rows() {
    return rows.compression == kRle8 || rows.compression == kRle4;
}

// The headers as read so far.
struct Headers {
    std::uint8_t bytes[kFileHeaderSize + kWindowsLayout.size];
    const HeaderLayout* layout = nullptr;
    std::uint32_t size = 0;  // of the information header, as the file gives it
    std::uint64_t end = 0;   // of the headers and masks in the file
};

// A refusal with its reason: `format` with its values; a plain reason is passed as "%s".
template <typename... Values>
BmpHeaders refuse_with(const char* format, Values... values) {
    std::snprintf(picture.reason, sizeof picture.reason, format, values...);
    return BmpHeaders::kRefused;
}
BmpHeaders refuse(const char* reason) {
    return refuse_with("%s", reason);
}

// What a file that does not begin with "BM" looks like, by its first bytes.
constexpr struct {
    std::string_view signature;
    const char* name;
} kLooksLike[] = {
    {"\x89PNG", "a PNG picture"}, {"GIF8", "a GIF picture"}, {"\xFF\xD8\xFF", "a JPEG picture"}};

// Step 1: "BM", the file header and the size of the information header, which says its layout.
BmpHeaders read_file_header(Headers& headers) {
    const std::size_t got = input.read(headers.bytes, kFileHeaderSize + kHeaderSizeBytes);
    if (got < 2 || headers.bytes[0] != 'B' || headers.bytes[1] != 'M') {
        const std::string_view start(reinterpret_cast<const char*>(headers.bytes), got);
        for (const auto& kind : kLooksLike)
            if (start.starts_with(kind.signature)) std::strcpy(picture.reason, kind.name);
        return BmpHeaders::kNotBmp;
    }
    if (got < kFileHeaderSize + kHeaderSizeBytes) return refuse("the file ends inside its header");
    headers.size = get_le32(headers.bytes + kFileHeaderSize);
    if (headers.size == kOs2Layout.size) {
        headers.layout = &kOs2Layout;
    } else if (headers.size >= kWindowsLayout.size) {
        headers.layout = &kWindowsLayout;
    } else {
        return refuse_with("unknown information header size %u",
                           static_cast<unsigned>(headers.size));
    }
    headers.end = kFileHeaderSize + std::uint64_t{headers.size};
    picture.pixel_data_offset =
        static_cast<std::int32_t>(get_le32(headers.bytes + kPixelDataOffsetAt));
    return BmpHeaders::kAccepted;
}

BmpHeaders check_depth() {
    const int bits = rows.bits;
    const bool deep = bits == 16 || bits == 32;
    if (rows.compression == kNone && bits != 1 && bits != 4 && bits != 8 && bits != 24 && !deep)
        return refuse_with("%d bits per pixel", bits);
    const int rle_bits = rows.compression == kRle8 ? 8 : 4;
    if (rle_rows() && bits != rle_bits)
        return refuse_with("RLE%d compressed with %d bits per pixel", rle_bits, bits);
    if (rle_rows() && picture.height < 0) return refuse("RLE compressed with the top row first");
    const bool bit_fields = rows.compression == kBitFields || rows.compression == kAlphaBitFields;
    if (bit_fields && !deep) return refuse_with("bit fields with %d bits per pixel", bits);
    if (rows.compression == kJpeg) return refuse("JPEG compressed");
    if (rows.compression == kPng) return refuse("PNG compressed");
    if (rows.compression > kAlphaBitFields)
        return refuse_with("unknown compression %u", static_cast<unsigned>(rows.compression));
    return BmpHeaders::kAccepted;
}

// Step 2: the fields of the information header; the depth and compression, then the size.
BmpHeaders read_information_header(Headers& headers, int most_width, int most_rows) {
    const HeaderLayout& layout = *headers.layout;
    const std::size_t fields = layout.size - kHeaderSizeBytes;
    if (input.read(headers.bytes + kFileHeaderSize + kHeaderSizeBytes, fields) < fields)
        return refuse("the file ends inside its header");
    auto size_field = [&](std::size_t at) {
        return layout.size_bytes == 2 ? static_cast<std::int32_t>(get_le16(headers.bytes + at))
                                      : static_cast<std::int32_t>(get_le32(headers.bytes + at));
    };
    picture.width = size_field(layout.width_at);
    picture.height = size_field(layout.height_at);
    rows.bits = static_cast<int>(get_le16(headers.bytes + layout.bits_at));
    if (layout.compression_at != 0)
        rows.compression = get_le32(headers.bytes + layout.compression_at);
    if (const BmpHeaders depth = check_depth(); depth != BmpHeaders::kAccepted) return depth;
    const std::int64_t height_rows = std::abs(std::int64_t{picture.height});
    if (picture.width < 1 || picture.width > most_width || height_rows < 1 ||
        height_rows > most_rows)
        return BmpHeaders::kSizeRefused;
    picture.rows = static_cast<int>(height_rows);
    return BmpHeaders::kAccepted;
}

// A mask is one run of set bits (or none); the channel is where that run lies.
bool channel_of(std::uint32_t mask, int pixel_bits, Channel& channel) {
    channel = Channel{};
    if (mask == 0) return true;
    if (pixel_bits < 32 && mask >> pixel_bits != 0) return false;
    channel.shift = std::countr_zero(mask);
    channel.values = mask >> channel.shift;
    channel.bits = static_cast<int>(std::bit_width(channel.values));
    return (channel.values & (channel.values + 1)) == 0;  // a run of ones plus one: a power of 2
}

// A channel of n bits with value v as 8 bits: round(v x 255 / (2^n - 1)), halves up.
int scaled_channel(std::uint64_t value, int bits) {
    if (bits == 0) return 0;
    const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
    return static_cast<int>((value * 255 * 2 + most) / (most * 2));
}

// The 8-bit values of the three channels of 16- and 32-bit pixels: looked up for channels of
// up to 10 bits (worked out every time, talben's run on korvex's coast slice saved in 5-6-5 by
// ImageMagick takes 15 % more instructions, callgrind), worked out for wider ones.
constexpr int kTableBits = 10;
std::uint8_t channel_table[3][1 << kTableBits];

// Step 3: the rest of the information header, and the masks of 16- and 32-bit pixels: with bit
// fields the file's (inside a longer header, or right after a 40-byte one), else kMasks16/32.
BmpHeaders read_masks(Headers& headers) {
    const bool bit_fields = rows.compression == kBitFields || rows.compression == kAlphaBitFields;
    const bool in_header = headers.size >= kHeaderWithMasks;
    std::uint8_t bytes[kMaskBytes + kAlphaMaskBytes];
    // Inside the header, the masks are its next fields; the rest of it is not used.
    if (in_header) input.read(bytes, kMaskBytes);
    if (!input.skip_to(headers.end)) return refuse("the file ends inside its header");
    if (bit_fields && !in_header) {
        const std::size_t mask_bytes =
            rows.compression == kAlphaBitFields ? kMaskBytes + kAlphaMaskBytes : kMaskBytes;
        if (input.read(bytes, mask_bytes) < mask_bytes)
            return refuse("the file ends inside its bit masks");
        headers.end += mask_bytes;
    }
    if (rows.bits != 16 && rows.bits != 32) return BmpHeaders::kAccepted;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t mask = bit_fields        ? get_le32(bytes + 4 * c)
                                   : rows.bits == 16 ? kMasks16[c]
                                                     : kMasks32[c];
        rows.masks[c] = mask;
        if (!channel_of(mask, rows.bits, rows.channels[c]))
            return refuse_with("bit mask 0x%X is not one run of bits within %d bits per pixel",
                               static_cast<unsigned>(mask), rows.bits);
        for (int v = 0; v < 1 << std::min(rows.channels[c].bits, kTableBits); ++v)
            channel_table[c][v] = static_cast<std::uint8_t>(
                scaled_channel(static_cast<std::uint64_t>(v), rows.channels[c].bits));
    }
    return BmpHeaders::kAccepted;
}

// Step 4: where the pixel data begins, and the colour table: what the header says, as far as
// it fits before the pixel data.
BmpHeaders read_colour_table(const Headers& headers) {
    const std::int32_t offset = picture.pixel_data_offset;
    if (offset < 0)
        return refuse_with("pixel data offset %d is negative", static_cast<int>(offset));
    if (static_cast<std::uint64_t>(offset) < headers.end)
        return refuse_with("pixel data offset %u lies inside the headers",
                           static_cast<unsigned>(offset));
    // No paint program puts the pixels past the first 16 MiB; passing over more (read front
    // to back, possibly from a pipe) would only cost time.
    constexpr std::int32_t kMaxPixelDataOffset = 16 * 1024 * 1024;
    if (offset > kMaxPixelDataOffset)
        return refuse_with("the pixel data starts past 16 MiB, at byte %u",
                           static_cast<unsigned>(offset));
    if (rows.bits > 8) return BmpHeaders::kAccepted;
    const HeaderLayout& layout = *headers.layout;
    const std::uint32_t most = std::uint32_t{1} << rows.bits;
    const std::uint32_t used =
        layout.colours_used_at != 0 ? get_le32(headers.bytes + layout.colours_used_at) : 0;
    const std::uint64_t room = (offset - headers.end) / layout.table_entry_size;
    picture.table_entries =
        static_cast<int>(std::min<std::uint64_t>(used >= 1 && used <= most ? used : most, room));
    for (int i = 0; i < picture.table_entries; ++i) {
        std::uint8_t entry[4];
        if (input.read(entry, layout.table_entry_size) < layout.table_entry_size)
            return refuse("the file ends inside its colour table");
        picture.table[i] = {entry[0], entry[1], entry[2]};
    }
    return BmpHeaders::kAccepted;
}

// ---- The pixel rows --------------------------------------------------------------------

constexpr std::size_t kColourBytes = 3;

// The row buffers: the bytes of this row and of the row before (24 bits: they are the
// colours), the colours worked out from 16- and 32-bit pixels, and the indices of 1- and
// 4-bit pixels and of RLE rows.
std::uint8_t row_bytes[2][kBmpMostWidth * 4 + kBmpRowSlack];
std::uint8_t row_colours[2][kBmpMostWidth * kColourBytes + kBmpRowSlack];
std::uint8_t row_indices[kBmpMostWidth + 7 + kBmpRowSlack];

std::size_t picture_width() {
    return static_cast<std::size_t>(picture.width);
}

// One row of 1, 4 or 8 bits (kBits fixed when compiling: read from the header, talben's run
// on korvex's land slice saved in 4 and 1 bits by ImageMagick takes 79 and 59 % more
// instructions, callgrind); 8-bit rows are their own indices.
template <int kBits>
void read_indexed_row(BmpRow& row, int) {
    constexpr std::size_t kPerByte = 8 / kBits;
    const std::uint8_t* const bytes = row_bytes[0];
    const std::size_t present = input.read(row_bytes[0], rows.stride);
    const std::size_t held = std::min(present * kPerByte, picture_width());
    row.held = static_cast<int>(held);
    row.indices = bytes;
    if constexpr (kBits < 8) {
        // Byte by byte, the pixels of the last one past `held` too (row_indices has room).
        for (std::size_t i = 0; i * kPerByte < held; ++i) {
            for (std::size_t k = 0; k < kPerByte; ++k)
                row_indices[i * kPerByte + k] = static_cast<std::uint8_t>(
                    bytes[i] >> (8 - kBits * (k + 1)) & ((1 << kBits) - 1));
        }
        row.indices = row_indices;
    }
}

void read_24_bit_row(BmpRow& row, int buffer) {
    std::uint8_t* const bytes = row_bytes[buffer];
    const std::size_t present = input.read(bytes, rows.stride);
    const std::size_t colour_bytes = kColourBytes * picture_width();
    // A missing byte is 0, as exact as -1 was: |-1 - c| = c + 1 adds 1 to every entry's distance.
    if (present < colour_bytes) std::memset(bytes + present, 0, colour_bytes - present);
    row.colours = bytes;
}

std::uint32_t channel_value(std::uint32_t pixel, int c) {
    const Channel& channel = rows.channels[c];
    const std::uint32_t value = pixel >> channel.shift & channel.values;
    return channel.bits <= kTableBits
               ? channel_table[c][value]
               : static_cast<std::uint32_t>(scaled_channel(value, channel.bits));
}

// The colour of a pixel as blue, green, red of a little-endian word.
std::uint32_t masked_colour(std::uint32_t pixel) {
    return channel_value(pixel, 2) | channel_value(pixel, 1) << 8 | channel_value(pixel, 0) << 16;
}

// One row of 16 or 32 bits (kSize bytes a pixel), its channels given by the masks. A stretch
// of 16 pixels whose bytes all equal those of the row before takes its colours at once, and a
// pixel like the one before it takes its colour: on korvex's coast slice saved in 5-6-5 by
// ImageMagick, without the two talben's run takes 74 % more instructions, 17 and 24 % without
// either (callgrind).
template <int kSize>
void read_masked_row(BmpRow& row, int buffer) {
    constexpr std::size_t kStretch = 16;
    std::uint8_t* const bytes = row_bytes[buffer];
    std::uint8_t* const colours = row_colours[buffer];
    const std::uint8_t* const colours_before = rows.colours_before;
    const std::uint8_t* const bytes_before = row_bytes[1 - buffer];
    const std::size_t present = input.read(bytes, rows.stride);
    const std::size_t whole = std::min(present / kSize, picture_width());
    std::uint32_t last = 0;
    std::uint32_t colour = masked_colour(last);
    for (std::size_t start = 0; start < whole; start += kStretch) {
        const std::size_t end = std::min(start + kStretch, whole);
        if (colours_before != nullptr && end - start == kStretch &&
            std::memcmp(bytes + kSize * start, bytes_before + kSize * start, kSize * kStretch) ==
                0) {
            std::memcpy(colours + kColourBytes * start, colours_before + kColourBytes * start,
                        kColourBytes * kStretch);
            continue;
        }
        for (std::size_t x = start; x < end; ++x) {
            const std::uint32_t pixel = get_le<kSize>(bytes + kSize * x);
            if (pixel != last) {
                colour = masked_colour(pixel);
                last = pixel;
            }
            // The fourth byte is the next pixel's first, or lies past the row.
            put_le32(colours + kColourBytes * x, colour);
        }
    }
    std::memset(colours + kColourBytes * whole, 0, kColourBytes * (picture_width() - whole));
    row.colours = colours;
}

// One row of 32 bits whose channels lie where a 24-bit pixel holds them, 8 bits each (the
// layout without masks, and ImageMagick's and Pillow's): the colour is the low three bytes.
// The masks' way takes 32 and 34 % more of talben's instructions on korvex's coast slice saved
// in 32 bits by ImageMagick and Pillow (callgrind).
void read_32_bit_row(BmpRow& row, int buffer) {
    const std::uint8_t* const bytes = row_bytes[0];
    std::uint8_t* const colours = row_colours[buffer];
    const std::size_t present = input.read(row_bytes[0], rows.stride);
    const std::size_t whole = std::min(present / 4, picture_width());
    for (std::size_t x = 0; x < whole; ++x)
        std::memcpy(colours + kColourBytes * x, bytes + 4 * x, 4);  // as in read_masked_row
    std::memset(colours + kColourBytes * whole, 0, kColourBytes * (picture_width() - whole));
    row.colours = colours;
}

// The escape codes of RLE8 and RLE4, after a count of 0 (the table at the top of this file).
enum RleEscape { kEndOfRow, kEndOfBitmap, kMove };

// The codes up to the end of a row into row_indices, `width` pixels wide (0: passed over),
// pixels past the right edge dropped; they end at the end of the row, at a move to a later row
// (the rows it passes over left in rows.rle.blank_rows), or with the codes or the file.
void read_rle_codes(int width) {
    RleState& rle = rows.rle;
    const bool four = rows.compression == kRle4;
    auto put = [&](int entry) {
        if (rle.x < width) row_indices[rle.x++] = static_cast<std::uint8_t>(entry);
    };
    for (;;) {
        const int count = input.byte();
        const int value = input.byte();
        if (value < 0) break;
        if (count > 0) {
            // A run of one index (RLE4: both nibbles alike) is set at once: pixel by pixel,
            // korvex's coast slice saved in RLE8 by ImageMagick takes 61 % more instructions.
            const int first = four ? value >> 4 : value;
            const int second = four ? value & 0xF : value;
            const int run = std::min(count, width - rle.x);
            if (first == second) {
                std::memset(row_indices + rle.x, first, static_cast<std::size_t>(run));
                rle.x += run;
            }
            for (int i = 0; i < run && first != second; ++i)
                put(i % 2 == 0 ? first : second);
        } else if (value == kEndOfRow) {
            rle.x = 0;
            return;
        } else if (value == kEndOfBitmap) {
            rle.bitmap_ended = true;
            break;
        } else if (value == kMove) {
            const int right = input.byte();
            const int down = input.byte();
            if (down < 0) break;
            rle.x = std::min(rle.x + right, width);
            if (down > 0) {
                rle.blank_rows = down - 1;
                return;
            }
        } else {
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
            const int bytes = four ? (value + 1) / 2 : value;
            if (bytes % 2 == 1) input.byte();
            if (input.ended) break;
        }
    }
    rle.stopped = true;
}

// One row of RLE8 or RLE4: a pixel that no code reaches is entry 0.
void read_rle_row(BmpRow& row, int) {
    RleState& rle = rows.rle;
    std::memset(row_indices, 0, picture_width());
    row.indices = row_indices;
    row.held = picture.width;
    if (rle.blank_rows > 0)
        --rle.blank_rows;
    else if (!rle.stopped)
        read_rle_codes(picture.width);
}

RowReader row_reader() {
    if (rle_rows()) return read_rle_row;
    if (rows.bits <= 8)
        return rows.bits == 1   ? read_indexed_row<1>
               : rows.bits == 4 ? read_indexed_row<4>
                                : read_indexed_row<8>;
    if (rows.bits == 16) return read_masked_row<2>;
    if (rows.bits == 24) return read_24_bit_row;
    return std::ranges::equal(rows.masks, kMasks32) ? read_32_bit_row : read_masked_row<4>;
}

}  // namespace

const BmpPicture& bmp_picture = picture;

BmpHeaders read_bmp_headers(std::FILE* file, int most_width, int most_rows) {
    input = Input{file};
    picture = BmpPicture{};
    rows = Rows{};
    Headers headers;
    BmpHeaders step = read_file_header(headers);
    if (step == BmpHeaders::kAccepted)
        step = read_information_header(headers, std::min(most_width, kBmpMostWidth),
                                       std::min(most_rows, kBmpMostRows));
    if (step == BmpHeaders::kAccepted) step = read_masks(headers);
    if (step == BmpHeaders::kAccepted) step = read_colour_table(headers);
    // A path that opens but cannot be read, such as a directory, cannot be used either.
    if (std::ferror(file)) return BmpHeaders::kReadFailed;
    if (step != BmpHeaders::kAccepted) return step;

    picture.indexed = rows.bits <= 8;
    rows.stride = (picture_width() * static_cast<std::size_t>(rows.bits) + 31) / 32 * 4;
    rows.read = row_reader();
    input.skip_to(static_cast<std::uint64_t>(picture.pixel_data_offset));
    return BmpHeaders::kAccepted;
}

bool next_bmp_row(BmpRow& row) {
    if (rows.read == nullptr || rows.next >= picture.rows) return false;
    const int file_row = rows.next++;
    row = BmpRow{};
    row.y = picture.height < 0 ? file_row : picture.rows - 1 - file_row;
    rows.read(row, file_row % 2);
    if (!picture.indexed) {
        row.previous_colours = rows.colours_before;
        rows.colours_before = row.colours;
    }
    return true;
}

bool bmp_pixels_cut_short() {
    if (rows.read == nullptr) return false;
    if (rle_rows()) {
        // After the last row, the codes of rows past the top, which are not shown, up to the
        // end of the codes. Most files hold only the end-of-bitmap code there.
        RleState& rle = rows.rle;
        while (!rle.stopped && rows.next == picture.rows) {
            rle.x = 0;
            rle.blank_rows = 0;
            read_rle_codes(0);
        }
        return rle.stopped && !rle.bitmap_ended;
    }
    // Every row is read as `stride` bytes, fewer only where the file ends. The last row's
    // padding is not asked for: paint programs write it, but a file without it lacks no pixel.
    if (rows.next == 0) return false;
    const std::uint64_t last_row_at = picture.pixel_data_offset + rows.stride * (rows.next - 1);
    const std::uint64_t pixels_end = last_row_at + (picture_width() * rows.bits + 7) / 8;
    return input.position() < pixels_end;
}

bool bmp_read_failed() {
    return input.file != nullptr && std::ferror(input.file) != 0;
}

void print_bmp_refusal(const char* file_name, BmpHeaders headers) {
    if (headers != BmpHeaders::kNotBmp)
        std::printf("Unsupported bitmap %s: %s.\n", file_name, picture.reason);
    else if (picture.reason[0] != '\0')
        std::printf("%s is not a BMP picture (it looks like %s).\n", file_name, picture.reason);
    else
        std::printf("%s is not a BMP picture.\n", file_name);
}

}  // namespace pg2
