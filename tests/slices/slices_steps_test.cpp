// The steps of pg2-slices in-process, each on a whole map the test owns: the twelve slices
// read into their places and cut back out, pictures refused with their messages, the twelve
// shapes drawn into their places, and the headers of the joined map and of the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/format/marked_bmp.h"
#include "common/format/palette.h"
#include "common/format/shape_view.h"
#include "common/format/slice_layout.h"
#include "reference/plain_shape.h"
#include "slices/picture_reader.h"
#include "slices/shape_views.h"
#include "slices/slice_cutter.h"
#include "slices/whole_map.h"
#include "support/bmp_writer.h"
#include "support/test_support.h"

namespace {

using slices::WholeMap;
using test_support::Bytes;

// A whole map of zero bytes; 11 MB, so not on the stack.
std::unique_ptr<WholeMap> empty_map() {
    return std::make_unique<WholeMap>();
}

// The colour painted at pixel (x, y) of the whole map: every pixel tells where it stands.
pg2::PaletteColour colour_at(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>((x >> 8) * 16 + (y >> 8))};
}

// Slice ij of the map painted with colour_at.
bmp_writer::ColourPicture painted_slice(int i, int j) {
    bmp_writer::ColourPicture slice{pg2::kSliceWidth, pg2::kSliceHeight, {}};
    for (int y = 0; y < pg2::kSliceHeight; ++y)
        for (int x = 0; x < pg2::kSliceWidth; ++x)
            slice.cells.push_back(colour_at(pg2::kSliceWidth * i + x, pg2::kSliceHeight * j + y));
    return slice;
}

// The pixel (x, y) of the picture in `map`, as blue, green, red.
pg2::PaletteColour pixel_of(WholeMap& map, int x, int y) {
    const std::uint8_t* pixel = slices::map_row(map, y) + pg2::kPixelBytes * x;
    return {pixel[2], pixel[1], pixel[0]};
}

bool operator==(pg2::PaletteColour a, pg2::PaletteColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The number of pixels of the whole map that are not colour_at's.
int misplaced_pixels(WholeMap& map) {
    int misplaced = 0;
    for (int y = 0; y < pg2::kMapSide; ++y)
        for (int x = 0; x < pg2::kMapSide; ++x)
            misplaced += pixel_of(map, x, y) == colour_at(x, y) ? 0 : 1;
    return misplaced;
}

// The twelve slices, read one after the other into one map, each in a format of its own
// (bottom row or top row first, 24 or 32 bits), fill the map, every pixel in its place; each
// slice cut back out holds the slice's pixels as a 24-bit file does, marked as a split slice.
TEST(SlicesSteps, SlicesReadIntoTheirPlacesAndCutBackOut) {
    const bmp_writer::BmpFormat formats[] = {
        {"24 bits", 24},
        {"32 bits, top row first", 32, bmp_writer::kNoCompression, 40, true},
    };
    test_support::ScratchDir dir;
    const auto map = empty_map();
    for (int i = 0; i < pg2::kSlicesAcross; ++i) {
        for (int j = 0; j < pg2::kSlicesDown; ++j) {
            const std::string name =
                (dir / ("slice" + std::to_string(i) + std::to_string(j))).string();
            test_support::write_file(
                name, bmp_writer::bmp_in_format(painted_slice(i, j), formats[(i + j) % 2]));
            ASSERT_EQ(slices::read_picture(name.c_str(), slices::PictureKind::kSlice,
                                           pg2::kSliceWidth * i, pg2::kSliceHeight * j, *map),
                      slices::kRead)
                << name;
        }
    }
    EXPECT_EQ(misplaced_pixels(*map), 0);

    static std::uint8_t cut[pg2::kSliceFileSize];
    for (const auto& [i, j] : {std::pair{0, 0}, {0, 3}, {1, 2}, {2, 0}, {2, 3}}) {
        SCOPED_TRACE(std::to_string(i) + std::to_string(j));
        slices::cut_slice(*map, i, j, cut);
        const Bytes slice(cut, cut + sizeof cut);
        const Bytes plain = bmp_writer::bmp_in_format(painted_slice(i, j), formats[0]);
        ASSERT_EQ(plain.size(), slice.size());
        EXPECT_TRUE(std::equal(slice.begin() + pg2::kBmpHeaderSize, slice.end(),
                               plain.begin() + pg2::kBmpHeaderSize));
        EXPECT_EQ(test_support::le32(slice, 2), pg2::kSliceFileSize);
        EXPECT_EQ(test_support::le32(slice, 18), 640u);
        EXPECT_EQ(test_support::le32(slice, 22), 480u);
        EXPECT_EQ(test_support::le16(slice, 28), 24u);
        EXPECT_EQ(
            test_support::le32(slice, pg2::kCheckValueAt),
            pg2::check_value({cut + pg2::kBmpHeaderSize, pg2::kSliceFileSize - pg2::kBmpHeaderSize},
                             pg2::BmpMark::kSplitSlice));
    }
}

// Each refusal prints its message and says what kind of failure it was.
TEST(SlicesSteps, PicturesRefusedWithTheirMessages) {
    test_support::ScratchDir dir;
    const bmp_writer::ColourPicture short_slice{
        640, 479, std::vector<pg2::PaletteColour>(640 * 479, pg2::PaletteColour{1, 2, 3})};
    test_support::write_file(dir / "short.bmp", bmp_writer::bmp_in_format(short_slice, {}));
    test_support::write_file(dir / "slice.bmp", bmp_writer::bmp_in_format(painted_slice(0, 0), {}));
    test_support::write_file(dir / "text.bmp", std::string_view("hello, this is no picture"));
    // A failed save: the file ends halfway through the pixel data.
    const auto cut_in_half = [](Bytes file) {
        file.resize(pg2::kBmpHeaderSize + (file.size() - pg2::kBmpHeaderSize) / 2);
        return file;
    };
    const bmp_writer::ColourPicture whole_map{
        pg2::kMapSide, pg2::kMapSide,
        std::vector<pg2::PaletteColour>(std::size_t{pg2::kMapSide} * pg2::kMapSide,
                                        pg2::PaletteColour{1, 2, 3})};
    test_support::write_file(dir / "cut_map.bmp",
                             cut_in_half(bmp_writer::bmp_in_format(whole_map, {})));
    test_support::write_file(dir / "cut_slice.bmp",
                             cut_in_half(bmp_writer::bmp_in_format(painted_slice(0, 0), {})));
    const struct {
        const char* fault;
        const char* file;
        slices::PictureKind kind;
        int result;
        std::string message;
    } cases[] = {
        {"a missing file read", "missing.bmp", slices::PictureKind::kSlice, slices::kNotOpened,
         "Could not open {}.\n"},
        {"a slice of 640 x 479 taken", "short.bmp", slices::PictureKind::kSlice, slices::kRefused,
         "Unsupported bitmap size 640 x 479 in {}: a slice is 640 x 480.\n"},
        {"a slice taken for the whole map", "slice.bmp", slices::PictureKind::kWholeMap,
         slices::kRefused,
         "Unsupported bitmap size 640 x 480 in {}: the whole map is 1920 x 1920.\n"},
        {"a text taken for a picture", "text.bmp", slices::PictureKind::kSlice, slices::kRefused,
         "{} is not a BMP picture.\n"},
        {"a whole map cut short taken as whole", "cut_map.bmp", slices::PictureKind::kWholeMap,
         slices::kRefused, "Could not read {}: it is cut short.\n"},
        {"a slice cut short refused (join reads it, black below the cut)", "cut_slice.bmp",
         slices::PictureKind::kSlice, slices::kRead, ""},
    };
    const auto map = empty_map();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string name = (dir / c.file).string();
        std::string message = c.message;
        if (const std::size_t at = message.find("{}"); at != std::string::npos)
            message.replace(at, 2, name);
        testing::internal::CaptureStdout();
        const int result = slices::read_picture(name.c_str(), c.kind, 0, 0, *map);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
        EXPECT_EQ(result, c.result);
    }
}

// A shape of 640 x 480 whose cells are all `cell` but the top left one, which is transparent.
Bytes slice_shape(std::uint8_t cell, int height = pg2::kSliceHeight) {
    Bytes file = reference::plain_shape_header(pg2::kSliceWidth, height);
    std::vector<std::uint8_t> row(pg2::kSliceWidth, cell);
    for (int y = 0; y < height; ++y) {
        row[0] = y == 0 ? pg2::kTransparentIndex : cell;
        const Bytes codes = reference::plain_row_codes(row);
        file.insert(file.end(), codes.begin(), codes.end());
    }
    return file;
}

// The twelve shapes of a map, each drawn in its slice's place, as shp2bmp draws it; a
// missing or a wrongly sized shape is refused.
TEST(SlicesSteps, ShapesDrawnIntoTheirPlaces) {
    test_support::ScratchDir dir;
    const test_support::ScopedCwd cwd(dir.path());
    for (int k = 0; k < pg2::kSliceCount; ++k) {
        const std::string name = "map46" + std::to_string(k / 4) + std::to_string(k % 4) + ".shp";
        test_support::write_file(name, slice_shape(static_cast<std::uint8_t>(10 + k)));
    }
    const auto map = empty_map();
    ASSERT_EQ(slices::read_shapes(46, *map), slices::kRead);
    for (int k = 0; k < pg2::kSliceCount; ++k) {
        SCOPED_TRACE(k);
        const int x0 = pg2::kSliceWidth * (k / 4), y0 = pg2::kSliceHeight * (k % 4);
        const pg2::PaletteColour magenta = {pg2::kTransparentRed, pg2::kTransparentGreen,
                                            pg2::kTransparentBlue};
        EXPECT_TRUE(pixel_of(*map, x0, y0) == magenta);
        for (const auto& [x, y] : {std::pair{1, 0}, {0, 1}, {639, 479}, {320, 240}})
            EXPECT_TRUE(pixel_of(*map, x0 + x, y0 + y) == pg2::kPg2MapPalette[10 + k]);
    }

    testing::internal::CaptureStdout();
    EXPECT_EQ(slices::read_shapes(47, *map), slices::kNotOpened);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open map4700.shp.\n");
    test_support::write_file("map4623.shp", slice_shape(1, pg2::kSliceHeight - 1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(slices::read_shapes(46, *map), slices::kRefused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Shape map4623.shp is 640 x 479 pixels; a slice is 640 x 480.\n");
}

// The header steps put in the header of each file and leave the pixels as they are.
TEST(SlicesSteps, HeadersOfTheJoinedMapAndTheView) {
    const struct {
        const char* file;
        void (*put_header)(WholeMap&);
        std::uint32_t image_size;
        std::uint32_t pixels_per_metre;
        bool marked;  // bytes 6 to 9 the joined map's check value of the pixels, or 0
    } cases[] = {
        {"mapNN.bmp",
         [](WholeMap& map) { slices::put_marked_map_header(map, pg2::BmpMark::kJoinedMap); }, 0, 0,
         true},
        {"mapNN.view.bmp", slices::put_map_view_header, 1920 * 5760, 2835, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto map = empty_map();
        for (int y = 0; y < pg2::kMapSide; ++y)
            std::fill_n(slices::map_row(*map, y), pg2::kMapRowBytes, static_cast<std::uint8_t>(y));
        c.put_header(*map);
        const Bytes file(map->file, map->file + pg2::kMapFileSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(test_support::le32(file, 2), 11059254u);
        EXPECT_EQ(test_support::le32(file, 10), 54u);
        EXPECT_EQ(test_support::le32(file, 18), 1920u);
        EXPECT_EQ(test_support::le32(file, 22), 1920u);
        EXPECT_EQ(test_support::le16(file, 28), 24u);
        EXPECT_EQ(test_support::le32(file, 34), c.image_size);
        EXPECT_EQ(test_support::le32(file, 38), c.pixels_per_metre);
        EXPECT_EQ(test_support::le32(file, 42), c.pixels_per_metre);
        const std::uint32_t joined =
            pg2::check_value({map->file + 54, pg2::kMapFileSize - 54}, pg2::BmpMark::kJoinedMap);
        EXPECT_EQ(test_support::le32(file, pg2::kCheckValueAt), c.marked ? joined : 0u);
        // The bottom file row is picture row 1919, the top one row 0.
        EXPECT_EQ(file[54], static_cast<std::uint8_t>(1919));
        EXPECT_EQ(file.back(), 0);
    }
}

}  // namespace
