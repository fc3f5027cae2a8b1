// End to end: make_sample writes the sample terrain art and text map, korvex paints the
// slices, talben turns slice 11 into a shape file; every cell of the shape must be the
// nearest PG2 map palette index of the slice's pixel. And the row codes of the sea, coast
// and land slices: encode_row gives those of the plain encoder.
#include <gtest/gtest.h>

#include "talben/bmp_reader.h"
#include "talben/shape_writer.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;

constexpr int kSliceWidth = 640;
constexpr int kSliceHeight = 480;
constexpr std::size_t kSliceHeaderSize = 54;
constexpr std::size_t kSliceStride = kSliceWidth * 3;

TEST(KorvexSlice, TalbenShapeHoldsTheNearestPaletteIndexOfEveryPixel) {
    test_support::ScratchDir dir;
    const auto make_sample = test_support::run_program(MAKE_SAMPLE_EXE, {}, dir.path());
    ASSERT_EQ(make_sample.status, 0) << make_sample.output;
    const auto korvex = test_support::run_program(KORVEX_EXE, {"m45.txt", "45"}, dir.path());
    ASSERT_EQ(korvex.status, 0) << korvex.output;
    const auto talben = test_support::run_program(TALBEN_EXE, {"map4511"}, dir.path());
    ASSERT_EQ(talben.status, 0) << talben.output;
    EXPECT_EQ(talben.output, "");

    const Bytes slice = test_support::read_file(dir / "map4511.bmp");
    ASSERT_EQ(slice.size(), kSliceHeaderSize + kSliceStride * kSliceHeight);
    const DecodedShape shape = decode_shape(test_support::read_file(dir / "map4511.shp"));
    ASSERT_EQ(shape.error, "");
    ASSERT_EQ(shape.picture.width, kSliceWidth);
    ASSERT_EQ(shape.picture.height, kSliceHeight);

    std::vector<ScanColour> colours;
    for (int y = 0; y < kSliceHeight; ++y) {
        // The slice holds its bottom row first, each pixel as blue, green, red.
        const std::size_t row_at = kSliceHeaderSize + kSliceStride * (kSliceHeight - 1 - y);
        for (int x = 0; x < kSliceWidth; ++x) {
            const std::size_t at = row_at + 3 * static_cast<std::size_t>(x);
            colours.push_back({slice[at + 2], slice[at + 1], slice[at]});
        }
    }
    const std::vector<std::uint8_t> nearest = scan_palette_indices(colours);
    int mismatches = 0;
    for (int y = 0; y < kSliceHeight; ++y) {
        for (int x = 0; x < kSliceWidth; ++x) {
            const int expected = nearest[static_cast<std::size_t>(y) * kSliceWidth + x];
            if (shape.picture.at(x, y) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "cell (" << x << ", " << y << ") holds "
                              << int{shape.picture.at(x, y)} << ", nearest palette index is "
                              << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(KorvexSlice, RowCodesAreThoseOfThePlainEncoder) {
    test_support::ScratchDir dir;
    ASSERT_EQ(test_support::run_program(MAKE_SAMPLE_EXE, {}, dir.path()).status, 0);
    ASSERT_EQ(test_support::run_program(KORVEX_EXE, {"m45.txt", "45"}, dir.path()).status, 0);
    for (const char* slice : {"map4500", "map4501", "map4511"}) {
        SCOPED_TRACE(slice);
        ASSERT_EQ(test_support::run_program(TALBEN_EXE, {slice}, dir.path()).status, 0);
        const DecodedShape shape =
            decode_shape(test_support::read_file(dir / (std::string(slice) + ".shp")));
        ASSERT_EQ(shape.error, "");
        ASSERT_EQ(shape.picture.height, kSliceHeight);
        for (int y = 0; y < kSliceHeight; ++y) {
            const auto begin = shape.picture.cells.begin() + y * kSliceWidth;
            const std::vector<std::uint8_t> cells(begin, begin + kSliceWidth);
            const Bytes plain = reference::plain_row_codes(cells);
            std::uint8_t codes[talben::kMostRowBytes];
            const int size = talben::encode_row(cells, codes);
            ASSERT_EQ(Bytes(codes, codes + std::max(size, 0)), plain) << "row " << y;
        }
    }
}

}  // namespace
