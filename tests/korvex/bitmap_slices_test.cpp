// Bitmap slicer: slice geometry, BMP layout, colours and the check value.
#include "korvex/bitmap_slices.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "common/format/marked_bmp.h"
#include "korvex/tile_library.h"
#include "support/test_support.h"

namespace {

using test_support::Bytes;

// 54 header bytes plus 480 rows of 640 pixels at 3 bytes each: 54 + 921600 = 921654. A row takes
// 1920 bytes, already a multiple of 4, so full slices carry no padding.
constexpr std::size_t kSliceFileSize = 921654;

// The 54 header bytes of every slice, bytes 6 to 9 (the check value) aside; the file size
// field holds 921654 = 0x000E1036.
const Bytes kSliceHeader = {'B', 'M', 0x36, 0x10, 0x0E, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                            128, 2,   0,    0,    224,  1, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                            0,   0,   0,    0,    0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};

// Whether `file` begins with kSliceHeader and carries korvex's check value of all of its
// pixel data.
bool has_slice_header_and_mark(const Bytes& file) {
    Bytes header(file.begin(), file.begin() + 54);
    const std::uint32_t stored = test_support::le32(header, 6);
    std::fill(header.begin() + 6, header.begin() + 10, 0);
    return header == kSliceHeader &&
           stored ==
               pg2::check_value({file.data() + 54, file.size() - 54}, pg2::BmpMark::kKorvexSlice);
}

// Each test slices a canvas of its own, and fills one slice file after the other into the same
// buffer, as korvex does; bytes after the file's end show a slice written too long.
class BitmapSlices : public ::testing::Test {
  protected:
    static constexpr std::uint8_t kGuard = 0xA5;

    // Every canvas place a value of its own position.
    void paint_varied_canvas() {
        for (int y = 0; y < kCanvas; ++y)
            for (int x = 0; x < kCanvas; ++x)
                canvas_->places[korvex::canvas_place(x, y)] =
                    static_cast<std::uint8_t>(x * 31 + y * 17 + x / 256);
    }
    int canvas(int x, int y) const { return canvas_->places[korvex::canvas_place(x, y)]; }

    Bytes slice(int i, int j) {
        korvex::fill_slice_file(*canvas_, i, j, std::span(buffer_).first<kSliceFileSize>());
        EXPECT_EQ(buffer_.back(), kGuard) << "written past the slice file's end";
        return Bytes(buffer_.begin(), buffer_.end() - 1);
    }

    static constexpr int kCanvas = 2000;
    std::unique_ptr<korvex::HexCanvas> canvas_ = std::make_unique<korvex::HexCanvas>();
    std::array<std::uint8_t, kSliceFileSize + 1> buffer_ = [] {
        std::array<std::uint8_t, kSliceFileSize + 1> bytes;
        bytes.fill(kGuard);
        return bytes;
    }();
};

TEST_F(BitmapSlices, TwelveSlicesShowTheCanvasSquare) {
    paint_varied_canvas();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE("slice " + std::to_string(i) + std::to_string(j));
            const Bytes file = slice(i, j);
            EXPECT_TRUE(has_slice_header_and_mark(file));
            // File row k is canvas row y = 480 j + 502 - k; pixels from x = 640 i + 45.
            int mismatches = 0;
            for (int k = 0; k < 480; ++k) {
                for (int p = 0; p < 640; ++p) {
                    const std::uint8_t* colour =
                        korvex::source_palette[canvas(640 * i + 45 + p, 480 * j + 502 - k)];
                    const std::size_t at = 54 + 1920 * k + 3 * p;
                    mismatches += file[at] != colour[2] || file[at + 1] != colour[1] ||
                                  file[at + 2] != colour[0];
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(BitmapSlices, FirstAndLastPixelsComeFromTheSliceCorners) {
    paint_varied_canvas();
    struct Case {
        int i, j;
        int first_x, first_y, last_x, last_y;
    } cases[] = {
        {0, 0, 45, 502, 684, 23},
        {2, 3, 1325, 1942, 1964, 1463},
        {1, 1, 685, 982, 1324, 503},
    };
    for (const auto& c : cases) {
        const Bytes file = slice(c.i, c.j);
        const std::uint8_t* first = korvex::source_palette[canvas(c.first_x, c.first_y)];
        const std::uint8_t* last = korvex::source_palette[canvas(c.last_x, c.last_y)];
        EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57),
                  (Bytes{first[2], first[1], first[0]}))
            << c.i << c.j;
        EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{last[2], last[1], last[0]}))
            << c.i << c.j;
    }
}

// The first pixels of slice 00's file, its bottom row, are canvas row 502 from x = 45.
TEST_F(BitmapSlices, PixelsAreWrittenBlueGreenRed) {
    const std::uint8_t values[] = {0, 16, 254, 255, 1};
    for (int k = 0; k < 5; ++k)
        canvas_->places[korvex::canvas_place(45 + k, 502)] = values[k];
    const Bytes file = slice(0, 0);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 54 + 15),
              (Bytes{8, 8, 8, 124, 240, 188, 232, 0, 212, 228, 232, 228, 240, 240, 240}));
    EXPECT_EQ(test_support::le32(file, 6),
              pg2::check_value({file.data() + 54, file.size() - 54}, pg2::BmpMark::kKorvexSlice));
}

}  // namespace
