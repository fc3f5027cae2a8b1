// talben against bench/talben_reference, a separate plain program that reads one byte per
// call, scans all 256 palette entries for every pixel and encodes one cell at a time: both
// must write the same shape file, byte for byte, whatever shortcuts talben takes.
#include <gtest/gtest.h>

#include "bench_pictures.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;

Bytes shape_from(const std::filesystem::path& program, const test_support::ScratchDir& dir,
                 const Bytes& bmp) {
    test_support::write_file(dir / "picture.bmp", bmp);
    const auto run = test_support::run_program(program, {"picture"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    return test_support::read_file(dir / "picture.shp");
}

// A picture of the benchmark's kind but 77 pixels wide (rows padded to 232 bytes), its
// pixel data after 30 filler bytes, and the file cut inside its 200th row.
Bytes narrow_padded_cut_picture() {
    const Bytes runs = bench::make_run_colour_picture();
    constexpr int kWidth = 77, kHeight = 300;
    ColourPicture picture{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y) * 1920 + 3 * x;
            picture.cells.push_back({runs[at + 2], runs[at + 1], runs[at]});
        }
    }
    BmpLayout layout;
    layout.pixel_data_offset_field = 84;
    layout.pixel_data_at = 84;
    Bytes bmp = bmp_file(picture, layout);
    bmp.resize(84 + 199 * 232 + 100);
    return bmp;
}

TEST(ReferenceProgram, WritesTheSameShapeFiles) {
    const struct {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"every pixel a different colour", bench::make_distinct_colour_picture()},
        {"colours in runs, rows like the row below", bench::make_run_colour_picture()},
        {"narrow, padded rows, data further on, file cut short", narrow_padded_cut_picture()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir fast, reference;
        const Bytes shape = shape_from(TALBEN_EXE, fast, c.bmp);
        ASSERT_FALSE(shape.empty());
        EXPECT_TRUE(shape == shape_from(TALBEN_REFERENCE_EXE, reference, c.bmp));
    }
}

}  // namespace
