// Pictures go through the reader and the writer and the shape file decodes back to them.
#include <gtest/gtest.h>

#include <random>

#include "reference/palette_scan.h"
#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;

class RoundTrip : public ::testing::Test {
  protected:
    // The shape file of the picture, read into a new shape, decoded.
    DecodedShape convert(const ColourPicture& picture) {
        test_support::write_file(dir_ / "pic.bmp", bmp_file(picture));
        const std::unique_ptr<talben::Shape> shape = empty_shape();
        EXPECT_EQ(talben::read_bmp("pic.bmp", *shape), talben::kBmpRead);
        return decode_shape(talben::shape_file_bytes(*shape));
    }

    test_support::ScratchDir dir_;
    // Declared after dir_, whose path it needs. Members are destroyed in reverse order, so this
    // one goes before the folder does.
    test_support::ScopedCwd in_folder_{dir_.path()};
};

struct SizeCase {
    int width, height;
};
// Bitmap rows are padded to a multiple of four bytes, and these widths cover each amount: 5 gives
// 15 + 1, 2 gives 6 + 2, 1 gives 3 + 1, and 640 gives 1920 with none.
constexpr SizeCase kSizes[] = {{1, 1},   {2, 7},   {3, 3},   {5, 4},     {127, 3},
                               {255, 2}, {638, 5}, {639, 6}, {640, 480}, {17, 480}};

// Palette colours read back as their own index, so the decoded shape must equal the picture.
TEST_F(RoundTrip, PaletteColouredPicturesDecodeToThemselves) {
    unsigned seed = 11;
    for (const SizeCase& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // The seed is fixed but differs for each size, so a failure can be repeated.
        const IndexPicture picture =
            random_runs_picture(size.width, size.height, exact_indices(), seed++);
        const DecodedShape shape = convert(colours_of(picture));
        ASSERT_EQ(shape.error, "");
        // The shape stores the last column and row, not the counts: 639 and 479 for a 640 x 480
        // picture.
        EXPECT_EQ(shape.last_column, size.width - 1);
        EXPECT_EQ(shape.last_row, size.height - 1);
        EXPECT_EQ(shape.picture.cells, picture.cells);
    }
}

// Any colours: the decoded shape holds the nearest palette entry of every pixel, as the
// 256-entry scan finds it.
TEST_F(RoundTrip, ArbitraryColoursDecodeToTheirNearestEntries) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    // The narrow picture has rows of 99 bytes, padded to 100.
    for (const SizeCase& size : {SizeCase{640, 40}, SizeCase{33, 9}}) {
        ColourPicture picture{size.width, size.height, {}};
        for (int i = 0; i < size.width * size.height; ++i) {
            picture.cells.push_back({static_cast<std::uint8_t>(byte(random)),
                                     static_cast<std::uint8_t>(byte(random)),
                                     static_cast<std::uint8_t>(byte(random))});
        }
        std::vector<std::uint8_t> nearest;
        for (const pg2::PaletteColour& c : picture.cells)
            nearest.push_back(
                static_cast<std::uint8_t>(reference::scan_palette_index(c.red, c.green, c.blue)));
        const DecodedShape shape = convert(picture);
        ASSERT_EQ(shape.error, "");
        EXPECT_EQ(shape.picture.cells, nearest);
    }
}

}  // namespace
