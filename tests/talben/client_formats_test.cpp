// Real clients: Debian's ImageMagick and Pillow save a korvex slice of the sample map, edited,
// in the formats they write (32 bits with masks, RLE8, 8, 4, 1 and 16 bits, the OS/2 header,
// RGBA, quantized), and decode it again. talben's shape file of each must hold, for every
// pixel, the nearest PG2 map palette entry of the colour the client itself decodes.
//
// A missing client skips its test, naming it; where the environment has CI=true (CI installs
// both), a missing client is a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reference/palette_scan.h"
#include "reference/plain_shape.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;
namespace fs = std::filesystem;

const char kConvert[] = "/usr/bin/convert";
const char kMogrify[] = "/usr/bin/mogrify";
const char kPython[] = "/usr/bin/python3";

// The sample map's slice 11, painted by korvex, in `dir` as slice.bmp, as korvex wrote it.
void make_slice(const fs::path& dir) {
    const auto sample = test_support::run_program(MAKE_SAMPLE_EXE, {}, dir);
    ASSERT_EQ(sample.status, 0) << sample.output;
    const auto korvex = test_support::run_program(KORVEX_EXE, {"m45.txt", "45"}, dir);
    ASSERT_EQ(korvex.status, 0) << korvex.output;
    fs::copy_file(dir / "map4511.bmp", dir / "slice.bmp");
}

// What a client wrote: the header fields that say the format.
struct Format {
    std::uint32_t header_size;
    int bits;
    std::uint32_t compression;  // not in the OS/2 header: 0
};

// The client wrote NAME.bmp in `dir` in the format the case names.
void expect_format(const fs::path& dir, const std::string& name, const Format& format) {
    const Bytes file = test_support::read_file(dir / (name + ".bmp"));
    ASSERT_GE(file.size(), 54u);
    const std::uint32_t header_size = test_support::le32(file, 14);
    const bool os2 = header_size == 12;
    EXPECT_EQ(header_size, format.header_size);
    EXPECT_EQ(test_support::le16(file, os2 ? 24 : 28), format.bits);
    EXPECT_EQ(os2 ? 0 : test_support::le32(file, 30), format.compression);
}

// A channel of `bits` bits as talben scales it, round(v x 255 / (2^bits - 1)), from the 8-bit
// value a client made of it. ImageMagick repeats the top bits instead (5 bits v: v << 3 |
// v >> 2), which is 1 more for some values (24: 198, not 197); both lie within half a level
// of the level's exact value, so the level is recovered by rounding and scaled again.
int rescaled(int value, int bits) {
    const int most = (1 << bits) - 1;
    const int level = (value * most * 2 + 255) / 510;
    return (level * 255 * 2 + most) / (most * 2);
}

// Runs talben on NAME.bmp in `dir` and checks its shape file against the client's decoding
// of the picture, NAME.rgb: red, green, blue of every pixel, top row first. `channel_bits`
// are those of red, green and blue in a 16-bit file (8 where the client's values stand).
// Every cell must be the nearest entry by the 256-entry scan, and the file byte for byte the
// one the plain encoder (reference/plain_shape.h) makes of those cells.
void expect_nearest_entries(const fs::path& dir, const std::string& name,
                            const int (&channel_bits)[3] = {8, 8, 8}) {
    const auto talben = test_support::run_program(TALBEN_EXE, {name}, dir);
    ASSERT_EQ(talben.status, 0) << talben.output;
    ASSERT_EQ(talben.output, "");
    const Bytes rgb = test_support::read_file(dir / (name + ".rgb"));
    const Bytes shape_file = test_support::read_file(dir / (name + ".shp"));
    const DecodedShape shape = decode_shape(shape_file);
    ASSERT_EQ(shape.error, "");
    ASSERT_EQ(shape.picture.width, 640);
    ASSERT_EQ(shape.picture.height, 480);
    ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
    int mismatches = 0;
    Bytes plain = reference::plain_shape_header(640, 480);
    std::vector<std::uint8_t> row(640);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 3;
            const int expected = reference::scan_palette_index(
                rescaled(rgb[at], channel_bits[0]), rescaled(rgb[at + 1], channel_bits[1]),
                rescaled(rgb[at + 2], channel_bits[2]));
            row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(expected);
            if (shape.picture.at(x, y) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "cell (" << x << ", " << y << ") holds "
                              << int{shape.picture.at(x, y)} << "; the client decodes ("
                              << int{rgb[at]} << ", " << int{rgb[at + 1]} << ", "
                              << int{rgb[at + 2]} << "), nearest entry " << expected;
            }
        }
        const Bytes codes = reference::plain_row_codes(row);
        plain.insert(plain.end(), codes.begin(), codes.end());
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(shape_file == plain)
        << "the shape file is not the plain encoder's of the nearest entries";
}

struct ClientCase {
    const char* name;               // also the file's base name
    std::vector<std::string> args;  // ImageMagick: after the program; Pillow: a statement
    Format format;
};

const char kDraw[] = "-fill";
const std::vector<std::string> kEdit = {kDraw,   "red",     "-draw", "circle 320,240 360,300",
                                        "-fill", "#3080c0", "-draw", "rectangle 10,10 200,60"};

std::vector<std::string> edited(std::vector<std::string> tail) {
    std::vector<std::string> args = {"slice.bmp"};
    args.insert(args.end(), kEdit.begin(), kEdit.end());
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

TEST(RealClients, ImageMagickSavesAnEditedSlice) {
    for (const char* program : {kConvert, kMogrify}) {
        PG2_REQUIRE_CLIENT(fs::exists(program), std::string("ImageMagick's ") + program);
    }
    test_support::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(make_slice(dir.path()));
    const ClientCase cases[] = {
        {"bmp3", edited({"BMP3:bmp3.bmp"}), {40, 24, 0}},
        {"bmp2_os2", edited({"BMP2:bmp2_os2.bmp"}), {12, 24, 0}},
        {"v5", edited({"-alpha", "on", "BMP:v5.bmp"}), {124, 32, 3}},
        {"palette_rle8", edited({"-type", "Palette", "palette_rle8.bmp"}), {124, 8, 1}},
        {"palette_rle8_40",
         edited({"-type", "Palette", "-compress", "RLE", "BMP3:palette_rle8_40.bmp"}),
         {40, 8, 1}},
        {"palette_8",
         edited({"-type", "Palette", "-compress", "None", "palette_8.bmp"}),
         {124, 8, 0}},
        {"colours_16",
         edited({"-colors", "16", "-type", "Palette", "BMP3:colours_16.bmp"}),
         {40, 4, 0}},
        {"monochrome", edited({"-monochrome", "monochrome.bmp"}), {108, 1, 0}},
        {"rgb565",
         edited({"-alpha", "off", "-define", "bmp:subtype=RGB565", "rgb565.bmp"}),
         {124, 16, 3}},
        {"rgb555",
         edited({"-alpha", "off", "-define", "bmp:subtype=RGB555", "rgb555.bmp"}),
         {124, 16, 3}},
    };
    // mogrify edits a copy of the slice in place, as a map maker would edit map4511.bmp.
    fs::copy_file(dir / "slice.bmp", dir / "in_place.bmp");
    std::vector<std::string> in_place = kEdit;
    in_place.push_back("in_place.bmp");
    const auto mogrify = test_support::run_program(kMogrify, in_place, dir.path());
    ASSERT_EQ(mogrify.status, 0) << mogrify.errors;

    std::vector<std::pair<std::string, Format>> files = {{"in_place", {124, 32, 3}}};
    for (const ClientCase& c : cases) {
        const auto run = test_support::run_program(kConvert, c.args, dir.path());
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.errors;
        files.emplace_back(c.name, c.format);
    }
    for (const auto& [name, format] : files) {
        SCOPED_TRACE(name);
        expect_format(dir.path(), name, format);
        const auto decode = test_support::run_program(
            kConvert, {name + ".bmp", "-depth", "8", "rgb:" + name + ".rgb"}, dir.path());
        ASSERT_EQ(decode.status, 0) << decode.errors;
        if (name == "rgb565") {
            expect_nearest_entries(dir.path(), name, {5, 6, 5});
        } else if (name == "rgb555") {
            expect_nearest_entries(dir.path(), name, {5, 5, 5});
        } else {
            expect_nearest_entries(dir.path(), name);
        }
    }
}

TEST(RealClients, PillowSavesAnEditedSlice) {
    PG2_REQUIRE_CLIENT(test_support::pillow_present(kPython), std::string("Pillow for ") + kPython);
    test_support::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(make_slice(dir.path()));
    const ClientCase cases[] = {
        {"rgb", {"im"}, {40, 24, 0}},
        {"rgba", {"im.convert('RGBA')"}, {40, 32, 0}},
        {"quantized", {"im.quantize()"}, {40, 8, 0}},
        {"quantized_16", {"im.quantize(16)"}, {40, 8, 0}},
        {"grey", {"im.convert('L')"}, {40, 8, 0}},
        {"one_bit", {"im.convert('1')"}, {40, 1, 0}},
    };
    // One run of Python writes every file and decodes each again as Pillow reads it.
    std::string script =
        "from PIL import Image, ImageDraw\n"
        "im = Image.open('slice.bmp').convert('RGB')\n"
        "draw = ImageDraw.Draw(im)\n"
        "for x in range(256):\n"
        "    draw.line([(100 + x, 300), (100 + x, 360)], fill=(x, 255 - x, 128))\n"
        "draw.ellipse([400, 100, 500, 180], fill=(250, 200, 40))\n";
    for (const ClientCase& c : cases) {
        const std::string name = c.name;
        script += c.args[0] + ".save('" + name + ".bmp')\n";
        script += "open('" + name + ".rgb', 'wb').write(Image.open('" + name +
                  ".bmp').convert('RGB').tobytes())\n";
    }
    const auto python = test_support::run_program(kPython, {"-c", script}, dir.path());
    ASSERT_EQ(python.status, 0) << python.errors;
    for (const ClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_format(dir.path(), c.name, c.format);
        expect_nearest_entries(dir.path(), c.name);
    }
}

}  // namespace
