// Sample terrain art and text map.
//
// pfpdata.idx, the terrain tile index (little-endian):
//   offset 0        4 bytes   not interpreted by the reader ("PFP" and Ctrl-Z here)
//   4 + 16 k        16 bytes  record k, records run to the end of the file:
//     0   12  name, zero padded (only the first 7 or 8 bytes are compared)
//     12   3  tile block offset in til.pfp, 24-bit; 0 means "no block"
//     15   1  not interpreted (non-zero here, so a reader taking 4 bytes shows it)
//   The sixteen terrain set records stand in a mixed order among records of other
//   names, and one terrain set also has a record with offset 0 ahead of its real one.
//
// til.pfp, the tile library:
//   a file header, then sixteen tile blocks in a mixed order, the last block ending
//   the file. A tile block, positions counted from its first byte:
//     0             8 bytes  not interpreted ("BLK", set index, tile count, ...)
//     8 + 8 t       8 bytes  directory entry of tile number t (0 to 255):
//                             0..2 tile data offset D, 24-bit; 3..7 not interpreted
//     D             tile data: 24 header bytes (not interpreted), then the codes of
//                   tile rows 0 to 49, each row ending in an end-of-row code.
//   Codes, by code byte b:
//     0                       end of row
//     1, k                    skip k transparent places (k may be 0)
//     even 2..254, v          b / 2 pixels of value v (fill run)
//     odd 3..255, v1..vn      n = (b - 1) / 2 pixels, one value byte each (literal run)
//
// A hex tile is 50 rows of a flat-topped hex 60 pixels across at its widest: the
// top and bottom rows are 30 pixels wide and the left and right corners are pointed,
// so every row starts with a skip over the transparent left corner and ends after
// its last run (the right corner is simply not painted).

#include "sample_art.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace sample_art {
namespace {

constexpr std::uint8_t kEndOfRow = 0;
constexpr std::uint8_t kSkipCode = 1;
constexpr int kMaxRun = 127;      // pixels in one fill or literal run
constexpr int kMinFillRun = 3;    // shorter runs of one value go into literal runs
constexpr int kCornerInset = 15;  // transparent places left of the top and bottom rows
constexpr int kTileHeaderSize = 24;
constexpr int kBlockLeadSize = 8;
constexpr int kDirectoryEntrySize = 8;
constexpr int kDirectoryStart = kBlockLeadSize;
constexpr int kTileDataStart = kDirectoryStart + kDirectorySize * kDirectoryEntrySize;
constexpr int kLibraryHeaderSize = 32;
constexpr int kBlockGap = 16;  // filler bytes between two blocks
constexpr std::uint8_t kGapByte = 0xEE;
constexpr int kIndexLeadSize = 4;
constexpr int kIndexRecordSize = 16;
constexpr int kIndexNameSize = 12;
constexpr std::uint32_t kSeed = 0x5EA5EA45u;

constexpr const char* kTerrainSetNames[kTerrainSetCount] = {
    "T_CST_LD", "T_CLR_LD", "T_RD_LD",  "T_RIV_LD", "T_BCH_LD", "T_RF_LD",  "T_CTY_LD", "T_ISL_LD",
    "T_MNT_LD", "T_FRT_LD", "T_LAK_LD", "T_DES_LD", "T_FRM_LD", "T_DMT_LD", "T_SF1_LD", "T_SF2_LD"};

// Terrain set indices, for the map.
enum Set {
    kCoast = 0,
    kClear,
    kRoad,
    kRiver,
    kBeach,
    kReef,
    kCity,
    kIsland,
    kMountain,
    kForest,
    kLake,
    kDesert,
    kFarm,
    kDryMountain,
    kShallowSea,
    kDeepSea
};

// Source palette indices of each terrain set, light to dark, so a glance at a
// slice tells the sets apart: greys for road and city (city with the near-black
// entry 0 for windows), greens for clear, forest and farm, blues for water,
// sand for beach and desert, browns for mountains.
struct Family {
    int size;
    std::uint8_t colours[13];
};
constexpr Family kFamilies[kTerrainSetCount] = {
    {7, {96, 97, 98, 99, 100, 101, 102}},                                // coast: aqua to blue
    {6, {16, 17, 18, 19, 20, 21}},                                       // clear: grass greens
    {7, {1, 2, 3, 4, 5, 6, 7}},                                          // road: light greys
    {8, {117, 118, 119, 120, 121, 122, 123, 124}},                       // river: light blues
    {10, {157, 158, 159, 160, 161, 162, 163, 164, 165, 166}},            // beach: sand
    {8, {235, 236, 237, 238, 239, 240, 241, 242}},                       // reef: turquoise
    {8, {9, 10, 11, 12, 13, 14, 15, 0}},                                 // city: dark greys, black
    {12, {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},              // island: sea greens
    {12, {189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200}},  // mountain
    {12, {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},  // forest
    {6, {80, 81, 82, 83, 84, 85}},                                       // lake: sky blues
    {8, {176, 177, 178, 179, 180, 181, 182, 183}},                       // desert: yellow tans
    {6, {22, 23, 24, 25, 26, 27}},                                       // farm: olives
    {13, {67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}},          // dry mountain: browns
    {9, {243, 244, 245, 246, 247, 248, 249, 250, 251}},                  // shallow sea
    {6, {86, 87, 88, 89, 90, 91}},                                       // deep sea: deep blues
};

// Order of the tile blocks in til.pfp; the last one ends the file.
constexpr int kBlockFileOrder[kTerrainSetCount] = {4, 11, 0,  7, 15, 2, 9,  13,
                                                   1, 6,  10, 3, 14, 8, 12, 5};

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t hash4(int a, int b, int c, int d) {
    std::uint32_t h = kSeed;
    for (int v : {a, b, c, d})
        h = mix(h ^ (static_cast<std::uint32_t>(v) + 0x9E3779B9u));
    return h;
}

void check_set(int terrain_set) {
    if (terrain_set < 0 || terrain_set >= kTerrainSetCount)
        throw std::out_of_range("terrain set index out of range");
}

void put_le(Bytes& out, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_le(Bytes& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ---- Tile model --------------------------------------------------------------

// Painted places of one tile row: run positions from `start` up to `end`.
struct Span {
    int start = 0;
    int end = 0;
    bool empty() const { return end <= start; }
};

enum class TileKind { kHex, kBlank, kWide };

struct TileRef {
    TileKind kind;
    int tile;  // distinct tile number, for kHex
};

TileRef resolve_tile(int terrain_set, int tile_number) {
    if (terrain_set == kWideTileSet && tile_number == kWideTileNumber) return {TileKind::kWide, 0};
    if (tile_number >= kFirstBlankTile) return {TileKind::kBlank, 0};
    return {TileKind::kHex, tile_number % sample_tile_count(terrain_set)};
}

// Rows narrow towards the flat top and bottom; rows 24 and 25 are the full width.
int corner_inset(int row) {
    return (kCornerInset * std::abs(2 * row - (kTileRows - 1)) + 25) / 50;
}

Span hex_span(int row) {
    const int inset = corner_inset(row);
    return {inset, kHexWidth - inset};
}

// The wide strip: row 0 is one fill run at the cap, row 1 one literal run at the
// cap, row 2 a fill longer than one run can hold; the other rows paint nothing.
Span wide_span(int row) {
    if (row == 0 || row == 1) return {0, kMaxRun};
    if (row == 2) return {0, kMaxRun + 3};
    return {};
}

Span tile_span(TileKind kind, int row) {
    switch (kind) {
        case TileKind::kHex:
            return hex_span(row);
        case TileKind::kWide:
            return wide_span(row);
        case TileKind::kBlank:
            return {};
    }
    return {};
}

// Each distinct tile draws one pattern; neighbouring sets start at different
// patterns, so across the sixteen sets every pattern appears.
enum Pattern { kPlainRim = 0, kBands, kSpeckle, kStroke, kDots, kGradient, kPatternCount };

int hex_pixel(int terrain_set, int tile, int row, int pos, Span span) {
    const Family& f = kFamilies[terrain_set];
    const int n = f.size;
    auto colour = [&f](int i) { return static_cast<int>(f.colours[i]); };
    switch ((tile + terrain_set) % kPatternCount) {
        case kPlainRim: {
            const bool rim =
                row == 0 || row == kTileRows - 1 || pos == span.start || pos == span.end - 1;
            return colour(rim ? n - 1 : 0);
        }
        case kBands:
            return colour((row / 5) % n);
        case kSpeckle:
            return colour(static_cast<int>(hash4(terrain_set, tile, row, pos) % n));
        case kStroke: {
            // a road or river crossing the hex: diagonal in even sets, upright in odd
            const int centre = terrain_set % 2 == 0 ? 15 + row * 30 / (kTileRows - 1) : 30;
            const int off = std::abs(pos - centre);
            if (off <= 1) return colour(n - 1);
            if (off <= 3) return colour(n - 2);
            return colour(0);
        }
        case kDots: {
            const bool dot = row % 8 >= 3 && row % 8 <= 4 && (pos + 4 * (row / 8)) % 9 <= 1;
            return colour(dot ? n - 1 : 1);
        }
        case kGradient:
            return colour((pos / 4 + row / 10) % n);
    }
    return -1;
}

int wide_pixel(int terrain_set, int row, int pos) {
    const Family& f = kFamilies[terrain_set];
    if (row == 1) return f.colours[pos % f.size];
    return f.colours[row == 0 ? 0 : 1];
}

// ---- Encoder -------------------------------------------------------------------

int equal_run(const std::vector<int>& values, int from) {
    int length = 1;
    const int size = static_cast<int>(values.size());
    while (from + length < size && length < kMaxRun && values[from + length] == values[from])
        ++length;
    return length;
}

// One tile row: a skip over the transparent left corner (count 0 where the row is
// full width), fill runs for stretches of one value, literal runs for the rest,
// then the end-of-row code. An empty row is the end-of-row code alone.
void encode_row(Bytes& out, int start, const std::vector<int>& values) {
    if (!values.empty()) {
        out.push_back(kSkipCode);
        out.push_back(static_cast<std::uint8_t>(start));
    }
    const int size = static_cast<int>(values.size());
    int i = 0;
    while (i < size) {
        const int run = equal_run(values, i);
        if (run >= kMinFillRun) {
            out.push_back(static_cast<std::uint8_t>(2 * run));
            out.push_back(static_cast<std::uint8_t>(values[i]));
            i += run;
            continue;
        }
        int j = i;
        while (j < size && j - i < kMaxRun && equal_run(values, j) < kMinFillRun)
            ++j;
        out.push_back(static_cast<std::uint8_t>(2 * (j - i) + 1));
        for (int k = i; k < j; ++k)
            out.push_back(static_cast<std::uint8_t>(values[k]));
        i = j;
    }
    out.push_back(kEndOfRow);
}

void encode_tile(Bytes& out, int terrain_set, int tile_number) {
    const Span widest = tile_span(resolve_tile(terrain_set, tile_number).kind, kTileRows / 2);
    // Header: not read by the converter; it carries the tile's size and number.
    const std::uint8_t header[kTileHeaderSize] = {static_cast<std::uint8_t>(widest.end),
                                                  0,
                                                  kTileRows,
                                                  0,
                                                  static_cast<std::uint8_t>(tile_number),
                                                  static_cast<std::uint8_t>(terrain_set),
                                                  'S',
                                                  'A',
                                                  'M',
                                                  'P',
                                                  'L',
                                                  'E',
                                                  0xC0,
                                                  0xC1,
                                                  0xC2,
                                                  0xC3,
                                                  0xC4,
                                                  0xC5,
                                                  0xC6,
                                                  0xC7,
                                                  0xC8,
                                                  0xC9,
                                                  0xCA,
                                                  0xCB};
    out.insert(out.end(), header, header + kTileHeaderSize);
    for (int row = 0; row < kTileRows; ++row) {
        std::vector<int> values;
        const Span span = tile_span(resolve_tile(terrain_set, tile_number).kind, row);
        for (int pos = span.start; pos < span.end; ++pos)
            values.push_back(sample_tile_pixel(terrain_set, tile_number, row, pos));
        encode_row(out, span.start, values);
    }
}

// One terrain set's tile block, positions counted from its first byte.
Bytes make_block(int terrain_set) {
    const int count = sample_tile_count(terrain_set);
    Bytes block(kTileDataStart, 0);
    const std::uint8_t lead[kBlockLeadSize] = {
        'B',  'L',  'K', static_cast<std::uint8_t>(terrain_set), static_cast<std::uint8_t>(count),
        0x5A, 0xA5, 0xFF};
    std::memcpy(block.data(), lead, kBlockLeadSize);

    std::uint32_t tile_offset[kDirectorySize] = {};
    for (int tile = 0; tile < count; ++tile) {
        tile_offset[tile] = static_cast<std::uint32_t>(block.size());
        encode_tile(block, terrain_set, tile);
    }
    const auto blank_offset = static_cast<std::uint32_t>(block.size());
    encode_tile(block, terrain_set, kFirstBlankTile);
    std::uint32_t wide_offset = 0;
    if (terrain_set == kWideTileSet) {
        wide_offset = static_cast<std::uint32_t>(block.size());
        encode_tile(block, terrain_set, kWideTileNumber);
    }

    for (int t = 0; t < kDirectorySize; ++t) {
        std::uint32_t offset = t < kFirstBlankTile ? tile_offset[t % count] : blank_offset;
        if (terrain_set == kWideTileSet && t == kWideTileNumber) offset = wide_offset;
        const std::size_t entry = kDirectoryStart + t * kDirectoryEntrySize;
        put_le(block, entry, offset, 3);
        // entry bytes 3..7, not read by the converter: hex width, height, a marker
        put_le(block, entry + 3, kHexWidth, 2);
        put_le(block, entry + 5, kTileRows, 2);
        block[entry + 7] = 0x7E;
    }
    return block;
}

struct LibraryLayout {
    std::uint32_t offset[kTerrainSetCount] = {};
    std::uint32_t size[kTerrainSetCount] = {};
};

LibraryLayout library_layout() {
    LibraryLayout layout;
    std::uint32_t at = kLibraryHeaderSize;
    for (int k = 0; k < kTerrainSetCount; ++k) {
        const int s = kBlockFileOrder[k];
        if (k > 0) at += kBlockGap;
        layout.offset[s] = at;
        layout.size[s] = static_cast<std::uint32_t>(make_block(s).size());
        at += layout.size[s];
    }
    return layout;
}

// ---- Map -------------------------------------------------------------------------

// Field 15 of a cell, the terrain type, per set: the usual value and one that some
// cells take instead (shallow sea also uses the ends of the table, 0 and 36).
constexpr int kTerrainTypes[kTerrainSetCount][2] = {
    {1, 26}, {2, 3},   {5, 6},   {8, 14},  {11, 4},  {16, 18}, {10, 19}, {20, 22},
    {21, 9}, {23, 28}, {24, 25}, {29, 30}, {33, 34}, {35, 31}, {0, 36},  {0, 32}};

int squared(int v) {
    return v * v;
}

// The sample map: a large island in a shallow sea, deep sea at the edges, two small
// islands, a mountain range with a river running south, a lake, a desert with dry
// mountains in the east, forest in the west, farms in the south and three cities
// joined by roads.
int land_terrain(int c, int r) {
    if ((c == 14 && r == 12) || (c == 27 && r == 12) || (c == 21 && r == 27)) return kCity;
    if ((r == 12 && c > 14 && c < 27) || (c == 21 && r > 12 && r < 27)) return kRoad;
    if (r >= 18 && c == 17 + (r - 18) / 3) return kRiver;
    if (squared(c - 17) + squared(r - 16) <= 6) return kMountain;
    if (squared(c - 11) + squared(r - 21) <= 2) return kLake;
    if (squared(c - 31) + squared(r - 20) <= 3) return kDryMountain;
    if (c >= 28) return kDesert;
    if (c <= 14 && hash4(c, r, 7, 0) % 3 != 0) return kForest;
    if (r >= 23) return kFarm;
    return kClear;
}

int sea_terrain(int c, int r, int main_island) {
    const int north_east = squared(c - 38) + squared(r - 5);
    const int south_west = squared(c - 5) + squared(r - 33);
    if (north_east <= 4 || south_west <= 3) return kIsland;
    if (north_east <= 9 || (r == 36 && c >= 30 && c <= 36)) return kReef;
    if (south_west <= 6) return kCoast;
    return main_island < 64800 ? kShallowSea : kDeepSea;
}

int terrain_at(int c, int r) {
    // The main island is an ellipse of radii 15 and 12 around (22, 19), its shore
    // roughened; 32400 is the ellipse itself on this scale.
    const int noise = static_cast<int>(hash4(c, r, 3, 0) % 5) - 2;
    const int q = squared(c - 22) * 144 + squared(r - 19) * 225 + noise * 1200;
    if (q < 25920) return land_terrain(c, r);
    if (q < 30780) return kBeach;
    if (q < 38880) return kCoast;
    return sea_terrain(c, r, q);
}

void append_line(std::string& text, const std::string& line) {
    text += line + "\r\n";
}

std::string cell_line(const MapCell& cell) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line;
    for (int f = 0; f < kCellFields; ++f) {
        if (f > 0) line += ' ';
        line += kHex[cell[f] >> 4];
        line += kHex[cell[f] & 15];
    }
    return line;
}

}  // namespace

const char* terrain_set_name(int terrain_set) {
    check_set(terrain_set);
    return kTerrainSetNames[terrain_set];
}

int sample_tile_count(int terrain_set) {
    check_set(terrain_set);
    return 4 + terrain_set % 3;
}

int sample_tile_pixel(int terrain_set, int tile_number, int row, int position) {
    check_set(terrain_set);
    if (tile_number < 0 || tile_number >= kDirectorySize || row < 0 || row >= kTileRows) return -1;
    const TileRef ref = resolve_tile(terrain_set, tile_number);
    const Span span = tile_span(ref.kind, row);
    if (position < span.start || position >= span.end) return -1;
    if (ref.kind == TileKind::kWide) return wide_pixel(terrain_set, row, position);
    return hex_pixel(terrain_set, ref.tile, row, position, span);
}

std::uint32_t sample_block_offset(int terrain_set) {
    check_set(terrain_set);
    return library_layout().offset[terrain_set];
}

std::uint32_t sample_block_size(int terrain_set) {
    check_set(terrain_set);
    return library_layout().size[terrain_set];
}

MapCell sample_map_cell(int column, int row) {
    if (column < 0 || column >= kMapWidth || row < 0 || row >= kMapHeight)
        throw std::out_of_range("map cell out of range");
    MapCell cell{};
    for (int f = 0; f < kCellFields; ++f)
        cell[f] = static_cast<std::uint8_t>(hash4(column, row, 11, f));
    const int set = terrain_at(column, row);
    cell[0] = static_cast<std::uint8_t>(column);
    cell[1] = static_cast<std::uint8_t>(row);
    cell[12] = static_cast<std::uint8_t>(hash4(column, row, 12, 0) % sample_tile_count(set));
    cell[14] = static_cast<std::uint8_t>(set);
    cell[15] = static_cast<std::uint8_t>(kTerrainTypes[set][hash4(column, row, 15, 0) % 4 == 0]);
    return cell;
}

Bytes make_tile_index() {
    // -1 stands for a record of another name (its offset lies past the end of
    // til.pfp), -2 for a terrain set record with offset 0 (the reader must go on
    // past it to the real one).
    struct Record {
        const char* name;
        int terrain_set;  // 0 to 15, or -1 or -2 as above
    };
    const LibraryLayout layout = library_layout();
    const Record records[] = {
        {"T_FRT_LD", 9},  {"T_RD_LD", 2},   {"T_DMT_LD", 13}, {"T_UNIT_LD", -1}, {"T_CST_LD", 0},
        {"T_RF_LD", 5},   {"T_MNT_LD", -2}, {"T_DES_LD", 11}, {"T_SF1_LD", 14},  {"T_RIV_LD", 3},
        {"T_CLR_SM", -1}, {"T_MNT_LD", 8},  {"T_CLR_LD", 1},  {"T_SF2_LD", 15},  {"T_CTY_LD", 6},
        {"T_RD", -1},     {"T_LAK_LD", 10}, {"T_BCH_LD", 4},  {"T_FRM_LD", 12},  {"T_ISL_LD", 7},
        {"PALETTE", -1},
    };
    // The four leading bytes are not read by the converter.
    Bytes out = {'P', 'F', 'P', 0x1A};  // kIndexLeadSize bytes
    out.reserve(kIndexLeadSize + std::size(records) * kIndexRecordSize);
    std::uint32_t made_up = 0x0ABCDE;
    for (const Record& rec : records) {
        char name[kIndexNameSize] = {};
        std::memcpy(name, rec.name, std::strlen(rec.name));  // names are shorter than the field
        out.insert(out.end(), name, name + kIndexNameSize);
        std::uint32_t offset = 0;
        if (rec.terrain_set >= 0) offset = layout.offset[rec.terrain_set];
        if (rec.terrain_set == -1) offset = made_up++;
        append_le(out, offset, 3);
        out.push_back(0xA5);
    }
    return out;
}

Bytes make_tile_library() {
    Bytes out(kLibraryHeaderSize, 0);
    const char title[] = "Sample terrain art, not the game";
    std::memcpy(out.data(), title, sizeof title - 1);
    for (int k = 0; k < kTerrainSetCount; ++k) {
        if (k > 0) out.insert(out.end(), kBlockGap, kGapByte);
        const Bytes block = make_block(kBlockFileOrder[k]);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::string make_sample_map() {
    std::string text;
    append_line(text, "; Tidemark ASCII map: sample map made by make_sample");
    append_line(text,
                "; An island in a shallow sea; every one of the sixteen terrain sets is used.");
    append_line(text, std::to_string(kMapWidth));
    append_line(text, "; map height follows");
    append_line(text, std::to_string(kMapHeight));
    append_line(text, std::to_string(kSkippedLineCount));
    append_line(text, "Sample Island");
    append_line(text, "; a comment among the skipped lines is not counted");
    // looks like a cell line, but it is the second skipped line
    append_line(text, cell_line(MapCell{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (int r = 0; r < kMapHeight; ++r) {
        if (r % 10 == 0) append_line(text, "; row " + std::to_string(r));
        for (int c = 0; c < kMapWidth; ++c)
            append_line(text, cell_line(sample_map_cell(c, r)));
    }
    append_line(text, "; end of map");
    return text;
}

}  // namespace sample_art
