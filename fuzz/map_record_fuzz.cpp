// Fuzz target: the record of the map painted (korvex/map_record.h) and the merge of an edited
// slice with the previous map painted again from it (korvex/slice_merge.h).
//
// The input is one byte, the slice taken modulo 12 (map45<i><j> for 4 i + j) in its low 7 bits,
// then the record file. Where the byte's top bit is set, the target writes the right check
// value into the record's last 4 bytes, so that any hexes are reachable behind a header that
// matches. The record goes to map45.korvex, and read_map_record reads it against the terrain art of the
// sample (fixtures/sample_art). Checked on every input:
//   - a record that is not usable leaves the previous map all 0;
//   - a usable one is built again, byte for byte, from the map it gave;
//   - then the previous map is painted from it, an edited slice is made of that map's slice
//     with the record's bytes laid over scattered pixels, and merged into the sample's slice:
//     every pixel is the edited one where the two maps have the same colour and the sample's
//     elsewhere, the header is the sample slice's but for its mark; the slice is painted when
//     a touched pixel's game colour (by the 256-entry scan) is not the previous map's there,
//     and the overwritten ones are those of them where the two maps differ.
//
// Inputs are capped at one byte more than the largest record and the byte before it, so that a
// record one byte too long is reachable.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/format/little_endian.h"
#include "common/format/marked_bmp.h"
#include "common/format/slice_layout.h"
#include "fuzz_support.h"
#include "korvex/bitmap_slices.h"
#include "korvex/map_record.h"
#include "korvex/slice_merge.h"
#include "reference/palette_scan.h"
#include "sample_run.h"

namespace {

constexpr std::size_t kMaxInput = korvex::kMostRecordSize + 2;
constexpr const char* kRecord = "map45.korvex";
constexpr std::size_t kCheckSize = 4;
// Record byte k lands on pixel byte k x kSpread of the slice: all of them on bytes of their
// own, across the whole slice.
constexpr std::size_t kSpread = 997;

bool same_map(const korvex::TextMap& a, const korvex::TextMap& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// korvex's own colour of canvas value `value`, as its slices hold it.
std::array<std::uint8_t, 3> own_colour(int value) {
    const std::uint8_t* rgb = korvex::source_palette[value];
    return {rgb[2], rgb[1], rgb[0]};
}

// The colour of the nearest palette entry, by the plain scan.
std::uint32_t game_colour(int red, int green, int blue) {
    const pg2::PaletteColour& c =
        pg2::kPg2MapPalette[reference::scan_palette_index(red, green, blue)];
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::default_max_len(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvex;
    const fuzz_support::SampleRun& sample = fuzz_support::sample_run();
    if (size < 1) return 0;
    const int slice = (data[0] & 0x7F) % pg2::kSliceCount;
    const int i = slice / pg2::kSlicesDown, j = slice % pg2::kSlicesDown;
    static std::vector<std::uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    if ((data[0] & 0x80) != 0 && bytes.size() >= kCheckSize) {
        const std::size_t check_at = bytes.size() - kCheckSize;
        pg2::put_le32(bytes.data() + check_at,
                      pg2::check_value({bytes.data(), check_at}, pg2::BmpMark::kMapRecord));
    }
    const std::span<const std::uint8_t> record(bytes);

    static TextMap previous;
    std::memset(&previous, 0xA5, sizeof previous);  // each read must write all of it
    const fuzz_support::InScratchFolder in_scratch;
    fuzz_support::write_file(kRecord, record);
    const int result = read_map_record(kRecord, sample.art, previous);
    FUZZ_CHECK(result == kRecordUsable || result == kRecordDamaged || result == kRecordOtherArt);
    if (result != kRecordUsable) {
        FUZZ_CHECK(same_map(previous, TextMap{}));
        return 0;
    }
    FUZZ_CHECK(0 <= previous.width && previous.width <= kGridColumns && 0 <= previous.height &&
               previous.height <= kGridRows);
    static std::array<std::uint8_t, kMostRecordSize> built;
    const std::size_t built_size = build_map_record(previous, sample.art, built);
    FUZZ_CHECK(built_size == record.size() &&
               std::equal(record.begin(), record.end(), built.begin()));

    static HexCanvas previous_canvas;
    std::memset(previous_canvas.places, 0, sizeof previous_canvas.places);
    paint_hex_canvas(previous, sample.library, previous_canvas);
    static std::array<std::uint8_t, pg2::kSliceFileSize> edited_file, merged, own;
    fill_slice_file(previous_canvas, i, j, edited_file);
    std::uint8_t* edited = edited_file.data() + pg2::kBmpHeaderSize;
    std::vector<bool> touched(pg2::kSliceWidth * pg2::kSliceHeight);
    for (std::size_t k = 0; k < record.size(); ++k) {
        const std::size_t at = k * kSpread % kSlicePixelBytes;
        edited[at] = record[k];
        touched[at / 3] = true;
    }
    fill_slice_file(sample.canvas, i, j, own);
    merged = own;
    const MergeCounts counts = merge_slice(previous_canvas, sample.canvas, i, j,
                                           SlicePixels(edited, kSlicePixelBytes), merged);
    // Painted are the touched pixels whose game colour, by the 256-entry scan, is not that of
    // the previous map's pixel; overwritten, those of them where the two maps differ.
    bool painted = false;
    int overwritten = 0;
    for (int pixel = 0; pixel < pg2::kSliceWidth * pg2::kSliceHeight; ++pixel) {
        if (!touched[pixel]) continue;
        const int k = pixel / pg2::kSliceWidth, x = pixel % pg2::kSliceWidth;
        const int place =
            canvas_place(pg2::kSliceWidth * i + pg2::kShownLeft + x,
                         pg2::kSliceHeight * j + pg2::kShownTop + pg2::kSliceHeight - 1 - k);
        const std::uint8_t* colour = edited + 3 * pixel;
        const std::array<std::uint8_t, 3> was = own_colour(previous_canvas.places[place]);
        if (game_colour(colour[2], colour[1], colour[0]) == game_colour(was[2], was[1], was[0]))
            continue;
        painted = true;
        overwritten += own_colour(sample.canvas.places[place]) == was ? 0 : 1;
    }
    FUZZ_CHECK(counts.overwritten == overwritten);
    // Once a pixel is found painted, the merge need not look at the unchanged rows further.
    FUZZ_CHECK(counts.painted == painted);
    FUZZ_CHECK(
        std::equal(own.begin(), own.begin() + 6, merged.begin()) &&
        std::equal(own.begin() + 10, own.begin() + pg2::kBmpHeaderSize, merged.begin() + 10));
    // File row k is canvas row y, the bottom one first; the slice shows the canvas from
    // (45, 23).
    for (int k = 0; k < pg2::kSliceHeight; ++k) {
        const int y = pg2::kSliceHeight * j + pg2::kShownTop + pg2::kSliceHeight - 1 - k;
        for (int x = 0; x < pg2::kSliceWidth; ++x) {
            const int place = canvas_place(pg2::kSliceWidth * i + pg2::kShownLeft + x, y);
            const bool same = own_colour(previous_canvas.places[place]) ==
                              own_colour(sample.canvas.places[place]);
            const std::size_t at = (static_cast<std::size_t>(k) * pg2::kSliceWidth + x) * 3;
            const std::uint8_t* expected =
                same ? edited + at : own.data() + pg2::kBmpHeaderSize + at;
            FUZZ_CHECK(std::memcmp(merged.data() + pg2::kBmpHeaderSize + at, expected, 3) == 0);
        }
    }
    return 0;
}
