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
#include <span>
#include <string>
#include <vector>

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
    // rescaled() of every value a channel can hold, worked out once a picture, not twice a
    // pixel by division.
    int levels[3][256];
    for (int k = 0; k < 3; ++k)
        for (int value = 0; value < 256; ++value)
            levels[k][value] = rescaled(value, channel_bits[k]);
    std::vector<ScanColour> colours;
    for (std::size_t at = 0; at < rgb.size(); at += 3)
        colours.push_back({levels[0][rgb[at]], levels[1][rgb[at + 1]], levels[2][rgb[at + 2]]});
    const std::vector<std::uint8_t> nearest = scan_palette_indices(colours);
    int mismatches = 0;
    Bytes plain = reference::plain_shape_header(640, 480);
    for (int y = 0; y < 480; ++y) {
        const auto row = std::span(nearest).subspan(static_cast<std::size_t>(y) * 640, 640);
        for (int x = 0; x < 640; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 3;
            const int expected = row[static_cast<std::size_t>(x)];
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
    std::vector<std::string> args;  // a Python statement that makes the picture
    Format format;
};

const char kDraw[] = "-fill";
const std::vector<std::string> kEdit = {kDraw,   "red",     "-draw", "circle 320,240 360,300",
                                        "-fill", "#3080c0", "-draw", "rectangle 10,10 200,60"};

// A file ImageMagick saves: the write settings before it, the file (FORMAT:name where the
// format is asked for), the format its header must say.
struct SavedFile {
    const char* name;  // also the file's base name
    std::vector<std::string> settings;
    std::string file;
    Format format;
};

// A picture ImageMagick makes of the edited slice, with `options`, and the files it saves it
// in, in order: the three palette files share one reduction to a palette, the longest step.
struct SavedPicture {
    std::vector<std::string> options;
    std::vector<SavedFile> files;
};

// One run of convert that edits slice.bmp once and saves every picture: each made from a clone
// of the edited slice, in parentheses whose settings end with them (-respect-parentheses). The
// files are byte for byte those of a run of convert for each, which took 0.54 s where this
// run takes 0.27 s: ImageMagick started, and reduced the slice to a palette, once a file.
std::vector<std::string> convert_saving(std::span<const SavedPicture> pictures) {
    std::vector<std::string> args = {"slice.bmp"};
    args.insert(args.end(), kEdit.begin(), kEdit.end());
    args.push_back("-respect-parentheses");
    for (const SavedPicture& picture : pictures) {
        args.insert(args.end(), {"(", "+clone"});
        args.insert(args.end(), picture.options.begin(), picture.options.end());
        for (const SavedFile& saved : picture.files) {
            args.insert(args.end(), saved.settings.begin(), saved.settings.end());
            args.insert(args.end(), {"-write", saved.file});
        }
        args.insert(args.end(), {"+delete", ")"});
    }
    args.push_back("null:");
    return args;
}

// One run of convert that decodes each NAME.bmp to NAME.rgb, red, green, blue of every pixel,
// top row first: each file alone in its parentheses, as a run of its own would read it.
std::vector<std::string> convert_decoding(const std::vector<std::string>& names) {
    std::vector<std::string> args;
    for (const std::string& name : names)
        args.insert(args.end(),
                    {"(", name + ".bmp", "-depth", "8", "-write", "rgb:" + name + ".rgb", ")"});
    args.push_back("null:");
    return args;
}

TEST(RealClients, ImageMagickSavesAnEditedSlice) {
    for (const char* program : {kConvert, kMogrify}) {
        PG2_REQUIRE_CLIENT(fs::exists(program), std::string("ImageMagick's ") + program);
    }
    test_support::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(make_slice(dir.path()));
    const SavedPicture pictures[] = {
        {{},
         {{"bmp3", {}, "BMP3:bmp3.bmp", {40, 24, 0}},
          {"bmp2_os2", {}, "BMP2:bmp2_os2.bmp", {12, 24, 0}}}},
        {{"-alpha", "on"}, {{"v5", {}, "BMP:v5.bmp", {124, 32, 3}}}},
        {{"-type", "Palette"},
         {{"palette_rle8", {}, "palette_rle8.bmp", {124, 8, 1}},
          {"palette_rle8_40", {"-compress", "RLE"}, "BMP3:palette_rle8_40.bmp", {40, 8, 1}},
          {"palette_8", {"-compress", "None"}, "palette_8.bmp", {124, 8, 0}}}},
        {{"-colors", "16", "-type", "Palette"},
         {{"colours_16", {}, "BMP3:colours_16.bmp", {40, 4, 0}}}},
        {{"-monochrome"}, {{"monochrome", {}, "monochrome.bmp", {108, 1, 0}}}},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB565"},
         {{"rgb565", {}, "rgb565.bmp", {124, 16, 3}}}},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB555"},
         {{"rgb555", {}, "rgb555.bmp", {124, 16, 3}}}},
    };
    // mogrify edits a copy of the slice in place, as a map maker would edit map4511.bmp.
    fs::copy_file(dir / "slice.bmp", dir / "in_place.bmp");
    std::vector<std::string> in_place = kEdit;
    in_place.push_back("in_place.bmp");
    const auto mogrify = test_support::run_program(kMogrify, in_place, dir.path());
    ASSERT_EQ(mogrify.status, 0) << mogrify.errors;

    const auto convert = test_support::run_program(kConvert, convert_saving(pictures), dir.path());
    ASSERT_EQ(convert.status, 0) << convert.errors;
    std::vector<std::pair<std::string, Format>> files = {{"in_place", {124, 32, 3}}};
    for (const SavedPicture& picture : pictures)
        for (const SavedFile& saved : picture.files)
            files.emplace_back(saved.name, saved.format);
    std::vector<std::string> names;
    for (const auto& [name, format] : files)
        names.push_back(name);
    const auto decode = test_support::run_program(kConvert, convert_decoding(names), dir.path());
    ASSERT_EQ(decode.status, 0) << decode.errors;
    for (const auto& [name, format] : files) {
        SCOPED_TRACE(name);
        expect_format(dir.path(), name, format);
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
