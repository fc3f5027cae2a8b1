// The pg2-slices program end to end, as a map maker runs it beside korvex, talben and shp2bmp:
// its command line; the inputs it refuses (a painted map cut short among them), each with its
// message and status and nothing written; the round of a map (korvex, join, paint, split,
// talben, view) with what each step must leave; join on slices in the other BMP formats;
// outputs that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/format/palette.h"
#include "common/format/version.h"
#include "support/bmp_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::ChildSetup;
using test_support::RunResult;
using test_support::ScratchDir;
using Contents = std::map<std::string, Bytes>;

constexpr int kSliceWidth = 640;
constexpr int kSliceHeight = 480;
constexpr int kMapSide = 1920;
constexpr std::size_t kHeaderSize = 54;

const std::string kUsage =
    "\n"
    "PG2-SLICES puts the twelve slices of a map together into one\n"
    "1920 x 1920 picture for painting, in the game's colours,\n"
    "cuts it back into slices, and shows the twelve shape files\n"
    "of a map as one picture; grid numbers every hex, check shows\n"
    "the pixels TALBEN will change.\n"
    "USAGE:\n"
    "PG2-SLICES join NN    mapNN00.bmp ... mapNN23.bmp -> mapNN.bmp\n"
    "PG2-SLICES join --rgb NN   the same in the slices' own colours\n"
    "PG2-SLICES split NN   mapNN.bmp -> mapNN00.bmp ... mapNN23.bmp\n"
    "PG2-SLICES view NN    mapNN00.shp ... mapNN23.shp -> mapNN.view.bmp\n"
    "PG2-SLICES grid NN    mapNN00.bmp ... mapNN23.bmp -> mapNN.grid.bmp\n"
    "PG2-SLICES check NN   mapNN00.bmp ... mapNN23.bmp -> mapNN.check.bmp\n"
    "  NN is the PG2 map number (32-99) given to KORVEX\n"
    "\n";
const std::string kRangeMessage = "Map number must be between 32 and 99.\n";

RunResult run(const fs::path& program, const ScratchDir& dir, const std::vector<std::string>& args,
              const ChildSetup& setup = {}) {
    const RunResult result = test_support::run_program(program, args, dir.path(), setup);
    EXPECT_EQ(result.errors, "") << program.filename();
    return result;
}

RunResult pg2_slices(const ScratchDir& dir, const std::vector<std::string>& args,
                     const ChildSetup& setup = {}) {
    return run(PG2_SLICES_PATH, dir, args, setup);
}

std::string slice_name(int i, int j, const char* extension = ".bmp") {
    return "map45" + std::to_string(i) + std::to_string(j) + extension;
}

// The sample's inputs and korvex's twelve slices of it.
void run_korvex(const ScratchDir& dir) {
    ASSERT_EQ(run(MAKE_SAMPLE_PATH, dir, {}).status, 0);
    const auto korvex = run(KORVEX_PATH, dir, {"m45.txt", "45"});
    ASSERT_EQ(korvex.status, 0) << korvex.output;
}

// The shape files of the twelve slices, by talben.
void run_talben(const ScratchDir& dir) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(run(TALBEN_PATH, dir, {slice_name(i, j, "")}).status, 0) << slice_name(i, j);
}

// Where the pixel (x, y), y = 0 the top row, of a bottom-up 24-bit BMP of `width` x `height`
// whose rows need no padding begins: blue, green, red.
std::size_t pixel_at(int width, int height, int x, int y) {
    return kHeaderSize + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
}

const std::uint8_t* pixel_of(const Bytes& file, int width, int height, int x, int y) {
    return &file.at(pixel_at(width, height, x, y));
}

// Whether the 1920 x 1920 picture holds each of the twelve 640 x 480 pictures `part(i, j)` at
// x = 640 i, y = 480 j; the first place that differs otherwise.
std::string compare_with_parts(const Bytes& whole, const std::function<Bytes(int, int)>& part) {
    if (whole.size() != kHeaderSize + kMapSide * kMapSide * 3) return "the size";
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Bytes piece = part(i, j);
            for (int y = 0; y < kSliceHeight; ++y) {
                const std::uint8_t* a = pixel_of(whole, kMapSide, kMapSide, 640 * i, 480 * j + y);
                const std::uint8_t* b = pixel_of(piece, kSliceWidth, kSliceHeight, 0, y);
                if (!std::equal(a, a + 3 * kSliceWidth, b))
                    return "slice " + std::to_string(i) + std::to_string(j) + " row " +
                           std::to_string(y);
            }
        }
    }
    return "";
}

// The names whose entries differ between two folders' contents, or that only one holds.
std::vector<std::string> differing(const Contents& a, const Contents& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names.push_back(name);
    return names;
}

std::vector<std::string> edit_files(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const std::string& name : test_support::list_dir(dir.path()))
        if (name.find(".edit") != std::string::npos) names.push_back(name);
    return names;
}

// The command line: the map number read as korvex reads it (leading blanks and a sign taken,
// digits up to the first other character, the rest ignored), so that a number korvex takes
// names the same map here; in an empty folder a number that passes finds no slice to read.
TEST(Pg2SlicesRun, CommandLine) {
    const std::string kNoSlice = "Could not open map4500.bmp.\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {"no argument", {}, 1, kUsage},
        {"--help alone",
         {"--help"},
         0,
         kUsage + "More in the manual page pg2-slices(1) (REFERENCE.txt on Windows) and in "
                  "README.md.\n"},
        {"--version alone", {"--version"}, 0, "pg2-slices " PG2_VERSION "\n"},
        {"--help after a command is no map number", {"join", "--help"}, 1, kUsage + kRangeMessage},
        {"--version before a command is none", {"--version", "join", "45"}, 1, kUsage},
        {"a command alone", {"join"}, 1, kUsage},
        {"an unknown command", {"cut", "45"}, 1, kUsage},
        {"commands are lower case", {"JOIN", "45"}, 1, kUsage},
        {"--rgb alone", {"join", "--rgb"}, 1, kUsage},
        {"--rgb only for join", {"split", "--rgb", "45"}, 1, kUsage + kRangeMessage},
        {"31 is too low", {"split", "31"}, 1, kUsage + kRangeMessage},
        {"100 is too high", {"split", "100"}, 1, kUsage + kRangeMessage},
        {"no digits", {"view", "abc"}, 1, kUsage + kRangeMessage},
        {"empty", {"join", ""}, 1, kUsage + kRangeMessage},
        {"too many digits to hold", {"join", "4294967341"}, 1, kUsage + kRangeMessage},
        {"digits and more: 45", {"join", "45x"}, 2, kNoSlice},
        {"a sign: 45", {"grid", "+45"}, 2, kNoSlice},
        {"a leading zero: 45", {"check", "045"}, 2, kNoSlice},
        {"join --rgb", {"join", "--rgb", "45"}, 2, kNoSlice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto result = pg2_slices(dir, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(test_support::list_dir(dir.path()).empty());
    }
}

// The sample's slice 11, as colours, for writing in other formats.
bmp_writer::ColourPicture picture_of_slice(const Bytes& slice) {
    bmp_writer::ColourPicture picture{kSliceWidth, kSliceHeight, {}};
    for (int y = 0; y < kSliceHeight; ++y) {
        for (int x = 0; x < kSliceWidth; ++x) {
            const std::uint8_t* p = pixel_of(slice, kSliceWidth, kSliceHeight, x, y);
            picture.cells.push_back({p[2], p[1], p[0]});
        }
    }
    return picture;
}

// A file standing for a slice or the map, made in a folder holding korvex's slices. The
// slices are links to the files of a folder the cases share: a file a maker puts at a name is
// a new one (write_new_file), which leaves the shared one as it was.
using Maker = std::function<void(const ScratchDir&)>;

Maker picture_at(const std::string& name, int width, int height) {
    return [=](const ScratchDir& dir) {
        const bmp_writer::ColourPicture picture{
            width, height,
            std::vector<pg2::PaletteColour>(static_cast<std::size_t>(width) * height)};
        test_support::write_new_file(dir / name, bmp_writer::bmp_in_format(picture, {}));
    };
}

Maker bytes_at(const std::string& name, const Bytes& bytes) {
    return [=](const ScratchDir& dir) { test_support::write_new_file(dir / name, bytes); };
}

// Paints a square of 21 x 21 pixels around (x, y) of map45.bmp in `colour` (blue, green, red),
// and saves it as a paint program does: bytes 6 to 9 0.
void paint_map(const ScratchDir& dir, int x, int y, std::array<std::uint8_t, 3> colour) {
    Bytes map = test_support::read_file(dir / "map45.bmp");
    for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx)
            std::copy(colour.begin(), colour.end(),
                      map.begin() + static_cast<std::ptrdiff_t>(
                                        pixel_at(kMapSide, kMapSide, x + dx, y + dy)));
    std::fill(map.begin() + 6, map.begin() + 10, 0);
    test_support::write_file(dir / "map45.bmp", map);
}

// The map joined, painted where the lower slices lie and saved by a paint program that
// stopped halfway (a full disk): the file holds the rows of the bottom half, stored first,
// with the paint. Slice 22 painted on its own and saved too, so that a split would keep it.
void cut_painted_map(const ScratchDir& dir) {
    ASSERT_EQ(pg2_slices(dir, {"join", "--rgb", "45"}).status, 0);
    paint_map(dir, 640, 1440, {200, 40, 10});
    Bytes map = test_support::read_file(dir / "map45.bmp");
    map.resize(map.size() / 2);
    test_support::write_file(dir / "map45.bmp", map);
    Bytes slice = test_support::read_file(dir / "map4522.bmp");
    std::fill(slice.begin() + 6, slice.begin() + 10, 0);
    test_support::write_new_file(dir / "map4522.bmp", slice);
}

// Every input refused: the message names it, the status says why, and nothing is written.
TEST(Pg2SlicesRun, InputsThatAreRefused) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(64, 0);
    Bytes rle24 = bmp_writer::bmp_in_format({2, 2, std::vector<pg2::PaletteColour>(4)}, {});
    rle24[30] = 1;  // RLE8 with 24 bits per pixel
    const struct {
        const char* name;
        const char* command;
        Maker make;
        int status;
        std::string output;
    } cases[] = {
        {"join: a slice missing", "join",
         [](const ScratchDir& d) { fs::remove(d / "map4512.bmp"); }, 2,
         "Could not open map4512.bmp.\n"},
        {"join: a folder at a slice", "join",
         [](const ScratchDir& d) {
             fs::remove(d / "map4523.bmp");
             fs::create_directory(d / "map4523.bmp");
         },
         2, "Could not open map4523.bmp.\n"},
        {"join: a slice one row short", "join", picture_at("map4501.bmp", 640, 479), 3,
         "Unsupported bitmap size 640 x 479 in map4501.bmp: a slice is 640 x 480.\n"},
        {"join: a slice one column wider", "join", picture_at("map4520.bmp", 641, 480), 3,
         "Unsupported bitmap size 641 x 480 in map4520.bmp: a slice is 640 x 480.\n"},
        {"join: text at a slice's name", "join",
         bytes_at("map4500.bmp", test_support::to_bytes("notes")), 3,
         "map4500.bmp is not a BMP picture.\n"},
        {"join: a PNG picture", "join", bytes_at("map4511.bmp", png), 3,
         "map4511.bmp is not a BMP picture (it looks like a PNG picture).\n"},
        {"join: a BMP that is not read", "join", bytes_at("map4511.bmp", rle24), 3,
         "Unsupported bitmap map4511.bmp: RLE8 compressed with 24 bits per pixel.\n"},
        {"split: no map picture", "split", [](const ScratchDir&) {}, 2,
         "Could not open map45.bmp.\n"},
        {"split: a map one row short", "split", picture_at("map45.bmp", 1920, 1919), 3,
         "Unsupported bitmap size 1920 x 1919 in map45.bmp: the whole map is 1920 x 1920.\n"},
        {"split: a slice for the map", "split", picture_at("map45.bmp", 640, 480), 3,
         "Unsupported bitmap size 640 x 480 in map45.bmp: the whole map is 1920 x 1920.\n"},
        {"split: a painted map cut to half its bytes", "split", cut_painted_map, 3,
         "Could not read map45.bmp: it is cut short.\n"},
        {"view: a shape missing", "view",
         [](const ScratchDir& d) { fs::remove(d / "map4513.shp"); }, 2,
         "Could not open map4513.shp.\n"},
        {"view: a shape cut short", "view",
         [](const ScratchDir& d) {
             Bytes shape = test_support::read_file(d / "map4502.shp");
             shape.resize(1000);
             test_support::write_new_file(d / "map4502.shp", shape);
         },
         3, "Damaged shape file map4502.shp at byte 1000: the file ends inside a row.\n"},
        {"view: the shape of a small picture", "view",
         [](const ScratchDir& d) {
             picture_at("small.bmp", 4, 3)(d);
             ASSERT_EQ(run(TALBEN_PATH, d, {"small"}).status, 0);
             fs::rename(d / "small.shp", d / "map4521.shp");
         },
         3, "Shape map4521.shp is 4 x 3 pixels; a slice is 640 x 480.\n"},
    };
    ScratchDir sample;
    run_korvex(sample);
    run_talben(sample);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        test_support::link_files(sample.path(), dir.path());
        c.make(dir);
        const Contents before = test_support::folder_contents(dir.path());
        const auto result = pg2_slices(dir, {c.command, "45"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(differing(test_support::folder_contents(dir.path()), before),
                  std::vector<std::string>{});
    }
}

// The round of a map in korvex's own colours (join --rgb): korvex, join, split (nothing
// changes, nothing kept), paint across the meeting point of four slices and on one slice of
// its own, split (the stroke in all four, the painted slice kept), korvex (the painting of the
// four carried over to the new map, the others replaced), join over a painted map (kept),
// talben and shp2bmp on the twelve, view.
TEST(Pg2SlicesRun, TheRoundOfAMap) {
    ScratchDir dir;
    run_korvex(dir);
    const Contents korvex_slices = test_support::folder_contents(dir.path());
    const auto korvex_slice = [&](int i, int j) { return korvex_slices.at(slice_name(i, j)); };

    auto result = pg2_slices(dir, {"join", "--rgb", "45"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    const Bytes joined = test_support::read_file(dir / "map45.bmp");
    EXPECT_EQ(compare_with_parts(joined, korvex_slice), "") << "differs from korvex's slices";
    EXPECT_EQ(test_support::le32(joined, 2), joined.size());
    EXPECT_EQ(test_support::le32(joined, 18), 1920u);
    EXPECT_EQ(test_support::le32(joined, 22), 1920u);

    // Split at once: the same pixels as korvex's, and korvex's slices replaced without a word.
    result = pg2_slices(dir, {"split", "45"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(edit_files(dir), std::vector<std::string>{});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Bytes split = test_support::read_file(dir / slice_name(i, j));
            const Bytes& korvex = korvex_slices.at(slice_name(i, j));
            ASSERT_EQ(split.size(), korvex.size()) << slice_name(i, j);
            EXPECT_TRUE(std::equal(split.begin(), split.begin() + 6, korvex.begin()) &&
                        std::equal(split.begin() + 10, split.end(), korvex.begin() + 10))
                << slice_name(i, j) << " differs from korvex's but in bytes 6 to 9";
            EXPECT_NE(test_support::le32(split, 6), test_support::le32(korvex, 6))
                << slice_name(i, j) << " carries korvex's mark";
        }
    }

    // A stroke across the meeting point of slices 00, 10, 01 and 11, then a second split; a
    // slice that a paint program painted and saved in between is kept.
    const std::array<std::uint8_t, 3> blue = {200, 40, 10};
    paint_map(dir, 640, 480, blue);
    Bytes painted_slice = test_support::read_file(dir / "map4522.bmp");
    std::fill(painted_slice.begin() + 6, painted_slice.begin() + 10, 0);
    std::fill(painted_slice.begin() + 54, painted_slice.begin() + 54 + 3 * 600, 255);  // white
    test_support::write_file(dir / "map4522.bmp", painted_slice);
    result = pg2_slices(dir, {"split", "45"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Kept the edited map4522.bmp as map4522.edit1.bmp.\n");
    EXPECT_EQ(edit_files(dir), std::vector<std::string>{"map4522.edit1.bmp"});
    EXPECT_EQ(test_support::read_file(dir / "map4522.edit1.bmp"), painted_slice);
    fs::remove(dir / "map4522.edit1.bmp");
    const struct {
        int i, j, x, y;  // a corner of the stroke in the slice
    } corners[] = {{0, 0, 639, 479}, {1, 0, 0, 479}, {0, 1, 639, 0}, {1, 1, 0, 0}};
    for (const auto& corner : corners) {
        const Bytes slice = test_support::read_file(dir / slice_name(corner.i, corner.j));
        const std::uint8_t* p = pixel_of(slice, kSliceWidth, kSliceHeight, corner.x, corner.y);
        EXPECT_TRUE(std::equal(blue.begin(), blue.end(), p))
            << slice_name(corner.i, corner.j) << " lacks the stroke";
    }
    const Bytes painted_map = test_support::read_file(dir / "map45.bmp");
    EXPECT_EQ(compare_with_parts(
                  painted_map,
                  [&](int i, int j) { return test_support::read_file(dir / slice_name(i, j)); }),
              "");

    // korvex again, the text map as it was: the painting of the four slices the stroke crosses
    // is carried over, every pixel as split left it; the other split slices hold no painting
    // and are replaced by korvex's.
    const Contents split_slices = test_support::folder_contents(dir.path());
    result = run(KORVEX_PATH, dir, {"m45.txt", "45"});
    EXPECT_EQ(result.status, 0);
    std::string carried;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Bytes slice = test_support::read_file(dir / slice_name(i, j));
            if (i < 2 && j < 2) {
                carried +=
                    "Carried the painting of " + slice_name(i, j) + " over to the new map.\n";
                EXPECT_TRUE(std::equal(slice.begin() + 54, slice.end(),
                                       split_slices.at(slice_name(i, j)).begin() + 54))
                    << slice_name(i, j);
            } else {
                EXPECT_EQ(slice, korvex_slice(i, j)) << slice_name(i, j);
            }
        }
    }
    EXPECT_EQ(result.output, carried);
    EXPECT_EQ(edit_files(dir), std::vector<std::string>{});

    // join again over a map painted since: it is kept.
    paint_map(dir, 1500, 1500, blue);
    const Bytes painted_again = test_support::read_file(dir / "map45.bmp");
    result = pg2_slices(dir, {"join", "--rgb", "45"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Kept the edited map45.bmp as map45.edit1.bmp.\n");
    EXPECT_EQ(test_support::read_file(dir / "map45.edit1.bmp"), painted_again);

    // The twelve shapes, as shp2bmp shows each and as view shows them together.
    run_talben(dir);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(run(SHP2BMP_PATH, dir, {slice_name(i, j, "")}).status, 0);
    result = pg2_slices(dir, {"view", "45"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    const Bytes view = test_support::read_file(dir / "map45.view.bmp");
    EXPECT_EQ(
        compare_with_parts(view,
                           [&](int i, int j) {
                               return test_support::read_file(dir / slice_name(i, j, ".view.bmp"));
                           }),
        "");
    // The header of shp2bmp's view of that size: image size and resolution given.
    const Bytes one_view = test_support::read_file(dir / "map4500.view.bmp");
    EXPECT_EQ(test_support::le32(view, 34), 1920u * 1920u * 3u);
    EXPECT_EQ(test_support::le32(view, 38), test_support::le32(one_view, 38));
    EXPECT_EQ(test_support::le32(view, 42), test_support::le32(one_view, 42));
}

// join reads a slice in every kind of BMP format talben reads: each pixel as that format
// stores its colour (joined in the slices' own colours).
TEST(Pg2SlicesRun, JoinReadsTheOtherFormats) {
    ScratchDir sample;
    run_korvex(sample);
    const bmp_writer::ColourPicture picture =
        picture_of_slice(test_support::read_file(sample / "map4511.bmp"));
    using bmp_writer::BmpFormat;
    const BmpFormat formats[] = {
        {.name = "32 bits", .bits = 32},
        {.name = "16 bits 5-6-5",
         .bits = 16,
         .compression = bmp_writer::kBitFields,
         .masks = {0xF800, 0x07E0, 0x001F, 0}},
        {.name = "RLE8", .bits = 8, .compression = bmp_writer::kRle8},
        {.name = "8 bits, OS/2 header", .bits = 8, .header_size = 12},
        {.name = "24 bits, top row first", .top_row_first = true},
    };
    for (const BmpFormat& format : formats) {
        SCOPED_TRACE(format.name);
        ScratchDir dir;
        test_support::link_files(sample.path(), dir.path());
        test_support::write_new_file(dir / "map4511.bmp",
                                     bmp_writer::bmp_in_format(picture, format));
        ASSERT_EQ(pg2_slices(dir, {"join", "--rgb", "45"}).status, 0);
        const Bytes joined = test_support::read_file(dir / "map45.bmp");
        int mismatches = 0;
        for (int y = 0; y < kSliceHeight; ++y) {
            for (int x = 0; x < kSliceWidth; ++x) {
                const pg2::PaletteColour stored =
                    bmp_writer::stored_colour(picture.at(x, y), format);
                const std::uint8_t* p = pixel_of(joined, kMapSide, kMapSide, 640 + x, 480 + y);
                mismatches += p[0] != stored.blue || p[1] != stored.green || p[2] != stored.red;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// An output that cannot be written: the message names it, status 4, and nothing changes, an
// edited slice included; a signal while the slices are written changes nothing either.
TEST(Pg2SlicesRun, OutputsThatCannotBeWritten) {
    const struct {
        const char* name;
        const char* command;
        const char* folder_at;  // or nullptr
        std::vector<std::pair<std::string, std::string>> faults;
        long long file_size_limit;
        std::string output;
        int signal = 0;
    } cases[] = {
        {"join: a folder at the map picture",
         "join",
         "map45.bmp",
         {},
         -1,
         "Could not write map45.bmp.\n"},
        {"split: a folder at the last slice",
         "split",
         "map4523.bmp",
         {},
         -1,
         "Could not write map4523.bmp.\n"},
        {"view: a folder at the view",
         "view",
         "map45.view.bmp",
         {},
         -1,
         "Could not write map45.view.bmp.\n"},
        {"split: the file-size limit",
         "split",
         nullptr,
         {},
         921653,
         "Could not write map4500.bmp.\n"},
        {"split: a rename fails after the edit was linked: every slice is put back",
         "split",
         nullptr,
         {{"PG2_FAULT_FAIL_RENAME", "6"}},
         -1,
         "Could not write map4511.bmp.\n"},
        {"split: SIGTERM in the sixth slice",
         "split",
         nullptr,
         {{"PG2_FAULT_SIGNAL_FILE", "6"}, {"PG2_FAULT_SIGNAL", std::to_string(SIGTERM)}},
         -1,
         "",
         SIGTERM},
    };
    ScratchDir sample;
    run_korvex(sample);
    run_talben(sample);
    ASSERT_EQ(pg2_slices(sample, {"join", "45"}).status, 0);
    Bytes edited = test_support::read_file(sample / "map4500.bmp");
    std::fill(edited.begin() + 6, edited.begin() + 10, 0);
    test_support::write_file(sample / "map4500.bmp", edited);
    std::vector<std::string> left_out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder_at == nullptr && test_support::runs_windows_executables()) {
            left_out.push_back(c.name);
            continue;
        }
        ScratchDir dir;
        test_support::link_files(sample.path(), dir.path());
        if (c.folder_at != nullptr) {
            fs::remove(dir / c.folder_at);
            fs::create_directory(dir / c.folder_at);
        }
        ChildSetup setup = c.faults.empty()
                               ? ChildSetup{}
                               : test_support::with_fault_library(FAULT_PRELOAD, c.faults);
        setup.file_size_limit = c.file_size_limit;
        const Contents expected = test_support::folder_contents(dir.path());
        const auto result = pg2_slices(dir, {c.command, "45"}, setup);
        if (c.signal != 0) {
            EXPECT_EQ(result.end_signal, c.signal);
        } else {
            EXPECT_EQ(result.status, 4);
        }
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(differing(test_support::folder_contents(dir.path()), expected),
                  std::vector<std::string>{});
    }
    if (!left_out.empty())
        GTEST_SKIP()
            << left_out.size()
            << " cases left out: limits and the fault library do not reach a Windows program";
}

}  // namespace
