// Text map reader.
//
// A Tidemark ASCII map file is DOS text:
//   - a CR is dropped wherever it stands, and the character after it is taken
//     unchanged (even a second CR, or a Ctrl-Z);
//   - any other Ctrl-Z ends the text; so does the end of the file;
//   - a line is everything up to and including the next LF; one read takes at
//     most 253 characters, so a longer line reads as several lines;
//   - a line whose first character is ';' is a comment and is never counted.
// The file is opened in binary and these rules are applied here, so that a map
// reads the same on every platform. A real map is under 200 KB: the text ends after
// its first 16 MiB, so that no file (a pipe that never ends, a header that asks to pass
// over 2^31 - 1 lines) keeps the reader going for long.
//
// Data lines, in order:
//   map_width, map_height, skipped_line_count   decimal numbers, one per line
//   skipped_line_count lines                    passed over, whatever they hold
//   map_height x map_width cell lines           row 0 column 0, 1, ..., then row 1
// A cell line holds up to 17 hexadecimal numbers (sign and 0x prefix allowed),
// fields 0 to 16 of the map cell; each keeps the low 8 bits of its 32-bit value.
// A map is read only whole: a header of 1 x 1 to 44 x 39 hexes and every line up to its
// last cell line. A header outside that is refused as soon as it is read; text that ends
// earlier is a map cut short.
#include "korvex/text_map.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/format/numbers.h"
#include "common/io/file.h"

namespace korvex {

namespace {

constexpr int kLineCapacity = 253;
constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kCtrlZ = 26;
constexpr char kCommentMark = ';';

using LineBuffer = char[kLineCapacity + 1];

// Characters of the text map, after the DOS text rules. The file is taken a block at a
// time: a character per fgetc makes the sample map's run about 0.1 ms longer, 2 % of it in an
// empty folder. A read error ends the text like its end, and read_text_map asks ferror.
struct TextSource {
    explicit TextSource(std::FILE* text_file) : file(text_file) {}

    std::FILE* file;
    bool ended = false;
    std::size_t next_byte = 0;
    std::size_t block_size = 0;
    std::size_t bytes_taken = 0;  // from the file, up to kMaxTextBytes
    unsigned char block[1 << 14];

    int next_file_byte() {
        if (next_byte == block_size) {
            const std::size_t room = kMaxTextBytes - bytes_taken;
            block_size = room == 0 ? 0 : std::fread(block, 1, std::min(sizeof block, room), file);
            bytes_taken += block_size;
            next_byte = 0;
            if (block_size == 0) return EOF;
        }
        return block[next_byte++];
    }

    int next() {
        if (ended) return EOF;
        int c = next_file_byte();
        if (c == kCarriageReturn) {
            c = next_file_byte();  // taken as it stands, whatever it is
        } else if (c == kCtrlZ) {
            c = EOF;
        }
        if (c == EOF) ended = true;
        return c;
    }
};

// One read of at most 253 characters, up to and including an LF. Returns false
// when the text had ended before any character was read.
bool read_line(TextSource& text, LineBuffer& line) {
    int count = 0;
    while (count < kLineCapacity) {
        const int c = text.next();
        if (c == EOF) break;
        line[count++] = static_cast<char>(c);
        if (c == kLineFeed) break;
    }
    line[count] = '\0';
    return count > 0;
}

// The next line that is not a comment line.
bool read_data_line(TextSource& text, LineBuffer& line) {
    do {
        if (!read_line(text, line)) return false;
    } while (line[0] == kCommentMark);
    return true;
}

}  // namespace

void read_cell_line(const char* line, MapCell& cell) {
    int field = 0;
    for (const char* p = line; field < kCellFields; ++field) {
        std::int32_t value = 0;
        p = pg2::read_number(p, 16, value);
        // Without a digit the reading position stays put, so this field and
        // every later one of the line get 0.
        if (p == nullptr) break;
        cell[field] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
    }
    for (; field < kCellFields; ++field)
        cell[field] = 0;
}

int read_text_map(const char* path, TextMap& map, std::int32_t* hexes_read) {
    map = {};
    std::int32_t cells_read = 0;
    if (hexes_read != nullptr) *hexes_read = cells_read;
    const pg2::File file(std::fopen(path, "rb"));
    if (!file) return kTextMapUnreadable;
    TextSource text(file.get());
    LineBuffer line;

    std::int32_t skipped_line_count = 0;
    bool more = true;
    for (std::int32_t* header_value : {&map.width, &map.height, &skipped_line_count}) {
        more = read_data_line(text, line);
        if (!more) break;
        *header_value = pg2::decimal_number(line);
    }
    // A map larger than the grid, or of no hex, is refused once its header is read (or the
    // text has ended inside it): no line after it is read.
    int result = kTextMapRead;
    if (map.width > kGridColumns || map.height > kGridRows) {
        result = kTextMapTooLarge;
    } else if (map.width < 1 || map.height < 1) {
        result = kTextMapEmpty;
    }
    more = more && result == kTextMapRead;
    for (std::int32_t i = 0; more && i < skipped_line_count; ++i)
        more = read_data_line(text, line);
    for (std::int32_t row = 0; more && row < map.height; ++row) {
        for (std::int32_t column = 0; more && column < map.width; ++column) {
            more = read_data_line(text, line);
            if (!more) break;
            read_cell_line(line, map.cells[column][row]);
            ++cells_read;
        }
    }
    if (hexes_read != nullptr) *hexes_read = cells_read;
    // A read error ends the text like its end; only here does it show.
    if (std::ferror(file.get())) {
        map = {};
        return kTextMapUnreadable;
    }
    // Text that ends before the last cell line is a map cut short (a copy broken off, a
    // save that failed): what it would give is a map with blank hexes.
    if (result == kTextMapRead && !more) return kTextMapCutShort;
    return result;
}

}  // namespace korvex
