// make_seeds FOLDER
//
// Writes the seed corpora of the fuzz targets into FOLDER/text_map, FOLDER/tile_index,
// FOLDER/tile_library, FOLDER/bmp_shape and FOLDER/map_record, all made by our own code: the sample terrain
// art and map of fixtures/sample_art, small hand-made variants that reach the readers' edge
// cases, and bitmaps cut from the slices that korvex's own slicer makes of the painted sample
// canvas, also written again in every BMP format talben reads (tests/support/bmp_writer).
// Runs at build time; the same bytes every time.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/little_endian.h"
#include "common/format/marked_bmp.h"
#include "fuzz_support.h"
#include "korvex/bitmap_slices.h"
#include "korvex/text_map.h"
#include "korvex/tile_index.h"
#include "korvex/tile_library.h"
#include "library_input.h"
#include "sample_art.h"
#include "sample_run.h"
#include "support/bmp_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void put(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

std::string cell_line(const sample_art::MapCell& cell) {
    std::string line;
    for (int field = 0; field < sample_art::kCellFields; ++field) {
        char number[8];
        std::snprintf(number, sizeof number, "%s%02X", field ? " " : "", cell[field]);
        line += number;
    }
    return line;
}

void text_map_seeds(const fs::path& folder) {
    put(folder, "sample_44x39", bytes_of(sample_art::make_sample_map()));
    std::string small = "; a 3 x 2 map\r\n3\r\n2\r\n1\r\nthis line is passed over\r\n";
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            small += cell_line(sample_art::sample_map_cell(column, row)) + "\r\n";
    }
    put(folder, "small_3x2_crlf", bytes_of(small));
    put(folder, "header_too_tall", bytes_of("10\n40\n"));
    put(folder, "header_too_wide", bytes_of("; big\r\n45\r\n39\r\n0\r\n"));
    put(folder, "ends_early", bytes_of("44\r\n39\r\n0\r\n1 2 3 4 5 6 7 8 9 A B C D E F 10 11\r\n"));
    put(folder, "ctrl_z",
        bytes_of("2\n1\n0\n1 2 3\r\x1a"
                 "4\n5 6\x1a"
                 "7\n"));
    std::string long_line = "1\n1\n0\n";
    for (int i = 0; i < 60; ++i)
        long_line += "0x1F ";
    put(folder, "line_over_253", bytes_of(long_line + "\n"));
    put(folder, "extreme_numbers",
        bytes_of("99999999999\n-2147483648\n2147483647\n-FFFFFFFFF FFFFFFFFF +7f 0X10\n"));
    put(folder, "negative_width", bytes_of("-1\n39\n0\n1 2\n"));
    put(folder, "no_row", bytes_of("5\n0\n0\n1 2\n"));
    put(folder, "comments_and_skips",
        bytes_of(";x\n2\n;y\n2\n3\n;z\nskip\nskip\n;c\nskip\n0 1\n2 3\n4 5\n6 7\n"));
    put(folder, "empty", {});

    // The whole grid within the target's 20 KiB cap: 44 x 39 lines of field 0 alone.
    std::string full = "44\n39\n0\n";
    for (int cell = 0; cell < 44 * 39; ++cell)
        full += std::to_string(cell % 16) + "\n";
    put(folder, "full_44x39_short_lines", bytes_of(full));
    // A CR as the last byte of the reader's first 16 KiB block, ending the last of 164
    // skipped lines: the character after it, the first of the next block, is taken as it
    // stands (an LF), and the cell line follows.
    std::string straddle = "1\n1\n164\n";
    for (int line = 0; line < 163; ++line)
        straddle += std::string(99, '.') + "\n";
    straddle += std::string(16383 - straddle.size(), '.');
    straddle += "\r\n1 2 3 4 5 6 7 8 9 A B C D E F 10\n";
    put(folder, "cr_at_block_end", bytes_of(straddle));
}

void tile_index_seeds(const fs::path& folder) {
    const Bytes index = sample_art::make_tile_index();
    put(folder, "sample", index);
    put(folder, "sample_last_record_short", Bytes(index.begin(), index.end() - 2));
    put(folder, "sample_last_record_cut", Bytes(index.begin(), index.end() - 10));
    Bytes plain = {'P', 'F', 'P', 0x1A};
    for (int set = 0; set < sample_art::kTerrainSetCount; ++set) {
        std::uint8_t record[16] = {};
        std::memcpy(record, sample_art::terrain_set_name(set),
                    std::strlen(sample_art::terrain_set_name(set)));
        record[12] = static_cast<std::uint8_t>(set == 5 ? 0 : 0x10 + set);
        record[13] = 0xFF;
        record[14] = static_cast<std::uint8_t>(set == 15 ? 0xFF : 0);
        plain.insert(plain.end(), std::begin(record), std::end(record));
    }
    put(folder, "sixteen_records_one_zero", plain);
    // korvex reads the index in 64 KiB pieces: 4094 empty records put the sample's second
    // record across the first piece boundary.
    Bytes across(index.begin(), index.begin() + 4);
    across.resize(4 + 16 * 4094, 0);
    across.insert(across.end(), index.begin() + 4, index.end());
    put(folder, "sample_across_a_piece_boundary", across);
    put(folder, "lead_only", {'P', 'F', 'P', 0x1A});
    put(folder, "empty", {});
}

// One block that every terrain set shares: tile 0 is a small hex, tile 1 a row of runs
// that runs off the canvas, tile 2 starts so close to the end of the block buffer that its
// codes are cut short there.
Bytes small_library() {
    constexpr std::size_t kBlockAt = 8;
    constexpr std::size_t kTileDataAt = 8 + 256 * 8;
    Bytes library(kBlockAt, 'L');
    Bytes block(kTileDataAt, 0);
    auto set_entry = [&](int tile, std::size_t position) {
        pg2::put_le<3>(&block[8 + 8 * tile], static_cast<std::int64_t>(position));
    };
    Bytes hex(24, 0x5A);
    for (int row = 0; row < 50; ++row) {
        const Bytes codes = {1, 5, 40, static_cast<std::uint8_t>(16 + row % 8), 7, 3, 4, 5, 0};
        hex.insert(hex.end(), codes.begin(), codes.end());
    }
    Bytes wide(24, 0x5A);
    for (int row = 0; row < 50; ++row) {
        const Bytes codes = {1, 255, 1, 255, 254, 33, 255, 0};
        wide.insert(wide.end(), codes.begin(), codes.end());
        wide.insert(wide.end(), 127, static_cast<std::uint8_t>(row));
        wide.push_back(0);
    }
    set_entry(0, kTileDataAt);
    set_entry(1, kTileDataAt + hex.size());
    set_entry(2, korvex::kTileBlockSize - 30);
    block.insert(block.end(), hex.begin(), hex.end());
    block.insert(block.end(), wide.begin(), wide.end());
    library.insert(library.end(), block.begin(), block.end());
    return library;
}

// Columns `left` to `left + width - 1` of the top `height` rows of the sample map, over
// sample tile blocks packed into `budget` bytes of til.pfp: the blocks of the first
// terrain sets that fit, every other set sharing one of those. The input's til.pfp is
// `packed`.
fuzz_support::LibraryInput sample_window(int left, int width, int height, std::size_t budget,
                                         Bytes& packed) {
    const Bytes sample_library = sample_art::make_tile_library();
    fuzz_support::LibraryInput sample;
    sample.window_left = left;
    sample.window_width = width;
    sample.height = height;
    for (int row = 0; row < height; ++row) {
        for (int column = left; column < left + width; ++column) {
            const sample_art::MapCell cell = sample_art::sample_map_cell(column, row);
            sample.tile_numbers.push_back(cell[korvex::kFieldTileNumber]);
            sample.terrain_sets.push_back(cell[korvex::kFieldTerrainSet]);
        }
    }
    packed.assign(8, 'L');  // no block at offset 0, which the input reads as 1
    int packed_sets = 0;
    for (int set = 0; set < sample_art::kTerrainSetCount; ++set) {
        const std::uint32_t at = sample_art::sample_block_offset(set);
        const std::uint32_t size = sample_art::sample_block_size(set);
        if (packed_sets == set && packed.size() + size <= budget) {
            sample.offsets[set] = static_cast<std::uint32_t>(packed.size());
            packed.insert(packed.end(), sample_library.begin() + at,
                          sample_library.begin() + at + size);
            ++packed_sets;
        } else {
            sample.offsets[set] = sample.offsets[set % packed_sets];
        }
    }
    sample.library = packed;
    return sample;
}

void tile_library_seeds(const fs::path& folder) {
    // The target caps its input at 32 KiB.
    constexpr std::size_t kLibraryBudget = 32 * 1024 - 128;
    const struct {
        const char* name;
        int left, width, height, slice, band;
    } windows[] = {
        {"sample_left_4x2", 0, 4, 2, 0, 5},
        {"sample_middle_3x2", 20, 3, 2, 4, 2},
        {"sample_right_4x2", 40, 4, 2, 8, 3},  // column 43 runs off the canvas
        {"sample_one_hex", 7, 1, 1, 0, 0},
    };
    Bytes packed;
    for (const auto& w : windows) {
        fuzz_support::LibraryInput sample =
            sample_window(w.left, w.width, w.height, kLibraryBudget, packed);
        sample.checked_slice = w.slice;
        sample.checked_band = w.band;
        put(folder, w.name, fuzz_support::encode_library_input(sample));
    }

    // The small shared block under the last four columns: tile 1 in columns 42 and 43
    // runs off the canvas, tile 2 meets the end of the block buffer.
    const Bytes library = small_library();
    fuzz_support::LibraryInput small;
    small.window_left = 40;
    small.window_width = 4;
    small.height = 2;
    for (std::uint32_t& offset : small.offsets)
        offset = 8;
    for (int row = 0; row < small.height; ++row) {
        for (int column = 40; column < 44; ++column) {
            small.tile_numbers.push_back(
                static_cast<std::uint8_t>(column >= 42 ? 1 : (column + row) % 3));
            small.terrain_sets.push_back(static_cast<std::uint8_t>((column * 7 + row) % 17));
        }
    }
    small.library = library;
    small.checked_slice = 8;
    small.checked_band = 3;
    put(folder, "small_block_4x2_right", fuzz_support::encode_library_input(small));
}

// A BMP of `width` x `height` cut from korvex's slice ij of the sample, its top left pixel
// at place (x, y) of the slice (from its top left), laid out and marked as korvex's slices
// are.
Bytes slice(int i, int j, int x, int y, int width, int height) {
    constexpr std::size_t kSliceRow = pg2::kSliceRowBytes;
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > pg2::kSliceWidth ||
        y + height > pg2::kSliceHeight) {
        std::fprintf(stderr, "make_seeds: cannot cut a %d x %d slice\n", width, height);
        std::exit(1);
    }
    static std::array<std::uint8_t, pg2::kSliceFileSize> file;
    korvex::fill_slice_file(fuzz_support::sample_run().canvas, i, j, file);
    Bytes picture(pg2::marked_bmp_size(width, height), 0);
    pg2::put_marked_bmp_header(picture.data(), width, height);
    const auto row_size = static_cast<std::size_t>(pg2::bmp_row_size(width, 24));
    for (int r = 0; r < height; ++r) {  // rows from the bottom one up
        const auto slice_row = static_cast<std::size_t>(pg2::kSliceHeight - y - height + r);
        const std::uint8_t* from = file.data() + pg2::kBmpHeaderSize + slice_row * kSliceRow +
                                   3 * static_cast<std::size_t>(x);
        std::copy(
            from, from + 3 * width,
            picture.begin() + pg2::kBmpHeaderSize + static_cast<std::ptrdiff_t>(r * row_size));
    }
    pg2::mark_bmp(picture, pg2::BmpMark::kKorvexSlice);
    return picture;
}

// The picture of a 24-bit slice of korvex's (54-byte header, bottom row first).
bmp_writer::ColourPicture picture_of(const Bytes& slice, int width, int height) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    bmp_writer::ColourPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + stride * static_cast<std::size_t>(height - 1 - y) +
                                   3 * static_cast<std::size_t>(x);
            picture.cells.push_back({slice[at + 2], slice[at + 1], slice[at]});
        }
    }
    return picture;
}

// At most `most` colours: every colour after the first `most` distinct ones becomes the first.
bmp_writer::ColourPicture with_at_most(bmp_writer::ColourPicture picture, std::size_t most) {
    std::vector<std::uint32_t> seen;
    for (pg2::PaletteColour& c : picture.cells) {
        const auto key = static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        if (seen.size() < most) {
            seen.push_back(key);
        } else {
            c = picture.cells.front();
        }
    }
    return picture;
}

// The slice again in every format: each header family, row order, depth and compression.
void format_seeds(const fs::path& folder, const Bytes& slice, int width, int height) {
    using bmp_writer::BmpFormat;
    const BmpFormat formats[] = {
        {"1_os2", 1, 0, 12},
        {"1", 1},
        {"4_top_first", 4, 0, 40, true},
        {"4_rle4", 4, 2},
        {"8_os2", 8, 0, 12},
        {"8_v5_top_first", 8, 0, 124, true},
        {"8_rle8", 8, 1},
        {"8_rle8_v4", 8, 1, 108},
        {"16_555", 16},
        {"16_565_after_header", 16, 3, 40, false, {0xF800, 0x7E0, 0x1F, 0}},
        {"16_4444_alpha", 16, 6, 40, true, {0xF00, 0xF0, 0xF, 0xF000}},
        {"24_os2", 24, 0, 12},
        {"24_top_first", 24, 0, 40, true},
        {"32", 32},
        {"32_v5_masks", 32, 3, 124, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"32_10_10_10", 32, 3, 56, false, {0x3FF00000, 0xFFC00, 0x3FF, 0}},
    };
    const bmp_writer::ColourPicture picture = picture_of(slice, width, height);
    for (const BmpFormat& format : formats) {
        const bmp_writer::ColourPicture fitting =
            format.bits <= 8 ? with_at_most(picture, std::size_t{1} << format.bits) : picture;
        put(folder,
            "format_" + std::string(format.name) + "_" + std::to_string(width) + "x" +
                std::to_string(height),
            bmp_writer::bmp_in_format(fitting, format));
    }
}

void bmp_shape_seeds(const fs::path& folder) {
    const struct {
        const char* name;
        int i, j, x, y, width, height;
    } cuts[] = {
        {"slice_1x1", 0, 0, 255, 277, 1, 1},
        {"slice_2x2", 0, 0, 55, 77, 2, 2},
        {"slice_5x3", 0, 0, 15, 17, 5, 3},
        {"slice_17x9", 0, 1, 355, 0, 17, 9},
        {"slice_64x48", 1, 1, 215, 397, 64, 48},
        {"slice_639x2", 0, 1, 0, 97, 639, 2},
        {"slice_640x3", 1, 2, 0, 237, 640, 3},
        {"slice_640x16", 1, 1, 0, 0, 640, 16},
        // The tallest picture, kept narrow: every pixel costs 256 palette comparisons.
        {"slice_17x480", 2, 2, 135, 0, 17, 480},
    };
    for (const auto& cut : cuts)
        put(folder, cut.name, slice(cut.i, cut.j, cut.x, cut.y, cut.width, cut.height));

    format_seeds(folder, slice(0, 0, 155, 177, 8, 4), 8, 4);
    format_seeds(folder, slice(0, 0, 595, 277, 33, 7), 33, 7);
    Bytes offset_inside = slice(0, 1, 455, 0, 7, 5);
    pg2::put_le32(&offset_inside[10], 20);
    put(folder, "offset_into_header_7x5", offset_inside);
    Bytes gap = slice(0, 1, 455, 17, 6, 6);
    gap.insert(gap.begin() + 54, 100, 0x5A);
    pg2::put_le32(&gap[10], 154);
    put(folder, "offset_after_a_gap_6x6", gap);
    Bytes cut_short = slice(1, 1, 115, 297, 33, 20);
    cut_short.resize(cut_short.size() / 2);
    put(folder, "cut_short_33x20", cut_short);
    Bytes too_wide = slice(1, 1, 115, 297, 3, 1);
    pg2::put_le32(&too_wide[18], 641);
    put(folder, "too_wide_641x1", too_wide);
    Bytes extreme = slice(1, 1, 115, 297, 3, 1);
    pg2::put_le32(&extreme[10], 2147483647);
    pg2::put_le32(&extreme[18], -2147483647 - 1);
    pg2::put_le32(&extreme[22], -2147483647 - 1);
    put(folder, "extreme_header", extreme);
    Bytes header_only = slice(0, 0, 0, 0, 1, 1);
    header_only.resize(54);
    put(folder, "header_only_54", header_only);
    Bytes jpeg = slice(0, 0, 0, 0, 2, 2);
    pg2::put_le32(&jpeg[30], 4);
    put(folder, "jpeg_compressed", jpeg);
    put(folder, "png_signature", bytes_of("\x89PNG\r\n\x1a\n"));
    put(folder, "empty", {});
}

// Records of the map painted, each after the byte that picks the slice merged: the sample's
// record as korvex writes it (merged into slices 00, 11 and 23), of other terrain art, cut
// short, a byte too long, with a damaged check value, and the records of a map of one hex and
// of no hex.
void map_record_seeds(const fs::path& folder) {
    const fuzz_support::SampleRun& sample = fuzz_support::sample_run();
    std::array<std::uint8_t, korvex::kMostRecordSize> record;
    const auto seed = [&](const char* name, std::uint8_t slice, Bytes bytes) {
        bytes.insert(bytes.begin(), slice);
        put(folder, name, bytes);
    };
    const auto record_of = [&](const korvex::TextMap& map, const korvex::TerrainArt& art) {
        const std::size_t size = korvex::build_map_record(map, art, record);
        return Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size));
    };
    const Bytes whole = record_of(sample.map, sample.art);
    seed("sample-00", 0, whole);
    seed("sample-11", 5, whole);
    seed("sample-23", 11, whole);
    korvex::TerrainArt other = sample.art;
    other.library.length += 1;
    seed("other-art", 5, record_of(sample.map, other));
    seed("cut-short", 5, Bytes(whole.begin(), whole.end() - 1));
    Bytes longer = whole;
    longer.push_back(0);
    seed("a-byte-more", 5, longer);
    Bytes damaged = whole;
    damaged[100] ^= 1;
    seed("damaged", 5, damaged);
    korvex::TextMap small = sample.map;
    small.width = 1;
    small.height = 1;
    seed("one-hex", 0, record_of(small, sample.art));
    // The top bit: the target mends the check value after the hexes change.
    Bytes changed = whole;
    changed[korvex::kRecordHeaderSize + 2 * 300] ^= 3;
    seed("hexes-changed", 0x80 | 5, changed);
    small.width = 0;
    seed("no-hex", 0, record_of(small, sample.art));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const struct {
        const char* target;
        void (*make)(const fs::path&);
    } corpora[] = {{"text_map", text_map_seeds},
                   {"tile_index", tile_index_seeds},
                   {"tile_library", tile_library_seeds},
                   {"bmp_shape", bmp_shape_seeds},
                   {"map_record", map_record_seeds}};
    for (const auto& corpus : corpora) {
        const fs::path folder = root / corpus.target;
        fs::remove_all(folder);
        fs::create_directories(folder);
        corpus.make(folder);
    }
    return 0;
}
