// The view bitmap writer in-process: exact bytes of a small picture, and the row padding
// for widths that need 0 to 3 padding bytes.
#include "viewer/view_bmp.h"

#include <gtest/gtest.h>

#include "common/io/shape_reader.h"
#include "support/test_support.h"
#include "viewer_fixtures.h"

namespace {

using viewer_test::Bytes;

TEST(WriteViewBmp, SmallPictureInThePaletteWithMagentaForTransparent) {
    test_support::ScratchDir dir;
    ASSERT_EQ(pg2::decode_shape(viewer_test::small_shape()), pg2::kShapeDecoded);
    const std::string name = (dir / "small.view.bmp").string();
    ASSERT_EQ(viewer::write_view_bmp(name.c_str(), 3, 2), viewer::kViewWritten);
    EXPECT_EQ(test_support::read_file(name), viewer_test::small_view());
}

TEST(WriteViewBmp, RowsArePaddedToFourBytes) {
    struct Case {
        int width;
        int height;
        std::uint32_t file_size;  // 54 + stride x height
    } cases[] = {{1, 1, 58}, {2, 3, 54 + 8 * 3}, {4, 2, 54 + 12 * 2}, {5, 1, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        test_support::ScratchDir dir;
        Bytes rows;
        for (int y = 0; y < c.height; ++y)
            rows.insert(rows.end(), {static_cast<std::uint8_t>(2 * c.width), 9, 0});
        ASSERT_EQ(pg2::decode_shape(viewer_test::shape_file(c.width, c.height, rows)),
                  pg2::kShapeDecoded);
        const std::string name = (dir / "pad.view.bmp").string();
        ASSERT_EQ(viewer::write_view_bmp(name.c_str(), c.width, c.height), viewer::kViewWritten);
        const Bytes file = test_support::read_file(name);
        ASSERT_EQ(file.size(), c.file_size);
        EXPECT_EQ(test_support::le32(file, 2), c.file_size);
        EXPECT_EQ(test_support::le32(file, 34), c.file_size - 54);
        // Index 9 is 128,128,128; every padding byte is 0.
        const std::size_t stride = (c.file_size - 54) / static_cast<std::size_t>(c.height);
        for (std::size_t at = 54; at < file.size(); ++at) {
            const bool padding = (at - 54) % stride >= 3 * static_cast<std::size_t>(c.width);
            EXPECT_EQ(file[at], padding ? 0 : 128) << "byte " << at;
        }
    }
}

}  // namespace
