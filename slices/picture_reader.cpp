// Picture reader: the rows of common/bmp_decoder, as colours, into the whole map. A picture
// with a colour table gives each pixel its entry's colour, black past the pixels the file
// holds; every other one gives its colours as they are. The refusals are talben's, but for
// the size, which must be the slice's or the whole map's exactly, and for a whole map whose
// pixel data ends early: a paint program's failed save, or a full disk. Cut into slices, the
// rows its file lacks would be black and replace the slices that held the painting. A slice
// cut short is joined as talben reads it, black where it ends.
#include "slices/picture_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/format/slice_layout.h"
#include "common/io/bmp_colours.h"
#include "common/io/bmp_decoder.h"
#include "common/io/file.h"
#include "slices/whole_map.h"

namespace slices {
namespace {

// The size each kind of picture must have, and whether one cut short is refused, by
// PictureKind.
struct KindRule {
    int width;
    int height;
    bool refuse_cut_short;
};
constexpr KindRule kRules[] = {{pg2::kSliceWidth, pg2::kSliceHeight, false},
                               {pg2::kMapSide, pg2::kMapSide, true}};

int report_not_opened(const char* file_name) {
    std::printf("Could not open %s.\n", file_name);
    return kNotOpened;
}

int report_size(const char* file_name, PictureKind kind) {
    const pg2::BmpPicture& picture = pg2::bmp_picture;
    const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
    if (kind == PictureKind::kSlice) {
        std::printf("Unsupported bitmap size %d x %d in %s: a slice is 640 x 480.\n", width, height,
                    file_name);
    } else {
        std::printf("Unsupported bitmap size %d x %d in %s: the whole map is 1920 x 1920.\n", width,
                    height, file_name);
    }
    return kRefused;
}

int report_cut_short(const char* file_name) {
    std::printf("Could not read %s: it is cut short.\n", file_name);
    return kRefused;
}

}  // namespace

int read_picture(const char* file_name, PictureKind kind, int x0, int y0, WholeMap& map) {
    const KindRule rule = kRules[static_cast<int>(kind)];
    const pg2::File file(std::fopen(file_name, "rb"));
    if (!file) return report_not_opened(file_name);
    // The whole map's rows lie bottom row first: its row y0 is the top of the picture, and
    // each row below it one map row lower in memory.
    std::uint8_t* const top_left = map_row(map, y0) + pg2::kPixelBytes * x0;
    const std::ptrdiff_t next_row = -static_cast<std::ptrdiff_t>(pg2::kMapRowBytes);
    const pg2::BmpHeaders headers =
        pg2::read_bmp_colours(file.get(), rule.width, rule.height, top_left, next_row);
    if (headers == pg2::BmpHeaders::kReadFailed) return report_not_opened(file_name);
    if (headers == pg2::BmpHeaders::kSizeRefused) return report_size(file_name, kind);
    if (headers != pg2::BmpHeaders::kAccepted) {
        pg2::print_bmp_refusal(file_name, headers);
        return kRefused;
    }
    // Asked first: for RLE it reads the codes after the last row, and a read of them that
    // fails is reported as any other.
    const bool cut_short = rule.refuse_cut_short && pg2::bmp_pixels_cut_short();
    if (pg2::bmp_read_failed()) return report_not_opened(file_name);
    if (cut_short) return report_cut_short(file_name);
    return kRead;
}

}  // namespace slices
