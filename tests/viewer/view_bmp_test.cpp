// The view bitmap in-process, as the driver writes it (the header of
// common/format/shape_view.h, then the rows bottom row first): exact bytes of a small picture, the row padding for widths that need 0 to 3
// padding bytes, and a row made after a wider one in the same buffer.
#include "viewer/view_bmp.h"

#include <gtest/gtest.h>

#include "common/format/bmp_header.h"
#include "common/format/shape_view.h"
#include "common/io/shape_reader.h"
#include "support/test_support.h"
#include "viewer_fixtures.h"

namespace {

using viewer_test::Bytes;

// The view file of the first `width` x `height` cells of the view canvas, every row made in
// `row`.
Bytes view_file(int width, int height, viewer::ViewRow& row) {
    Bytes file(pg2::kBmpHeaderSize);
    pg2::put_bmp_header(file.data(), pg2::view_bmp_header(width, height));
    for (int y = height - 1; y >= 0; --y) {
        const auto bytes = viewer::view_row(pg2::view_canvas, y, width, row);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

TEST(ViewBmp, SmallPictureInThePaletteWithMagentaForTransparent) {
    ASSERT_EQ(pg2::decode_shape(viewer_test::small_shape()), pg2::kShapeDecoded);
    viewer::ViewRow row;
    EXPECT_EQ(view_file(3, 2, row), viewer_test::small_view());
}

// Every pixel index 9, 128,128,128; every padding byte 0, even where the row buffer held a
// wider row of index 232 (252,252,252) just before.
void expect_padded_view(int width, int height, std::uint32_t file_size, viewer::ViewRow& row) {
    Bytes rows;
    for (int y = 0; y < height; ++y)
        rows.insert(rows.end(), {static_cast<std::uint8_t>(2 * width), 9, 0});
    ASSERT_EQ(pg2::decode_shape(viewer_test::shape_file(width, height, rows)), pg2::kShapeDecoded);
    const Bytes file = view_file(width, height, row);
    ASSERT_EQ(file.size(), file_size);
    EXPECT_EQ(test_support::le32(file, 2), file_size);
    EXPECT_EQ(test_support::le32(file, 34), file_size - 54);
    const std::size_t stride = (file_size - 54) / static_cast<std::size_t>(height);
    for (std::size_t at = 54; at < file.size(); ++at) {
        const bool padding = (at - 54) % stride >= 3 * static_cast<std::size_t>(width);
        EXPECT_EQ(file[at], padding ? 0 : 128) << "byte " << at;
    }
}

TEST(ViewBmp, RowsArePaddedToFourBytes) {
    struct Case {
        int width;
        int height;
        std::uint32_t file_size;  // 54 + stride x height
    } cases[] = {{1, 1, 58}, {2, 3, 54 + 8 * 3}, {4, 2, 54 + 12 * 2}, {5, 1, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // A wider shape viewed first, in the same row buffer, leaves nothing in the padding.
        const int wide = c.width + 3;
        ASSERT_EQ(pg2::decode_shape(viewer_test::shape_file(
                      wide, 1, {static_cast<std::uint8_t>(2 * wide), 232, 0})),
                  pg2::kShapeDecoded);
        viewer::ViewRow row;
        view_file(wide, 1, row);
        expect_padded_view(c.width, c.height, c.file_size, row);
    }
}

}  // namespace
