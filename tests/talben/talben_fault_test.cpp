// Fault tests of the talben program, end to end, as tables of cases: the bitmap empty, a
// folder, or cut short at every length; the shape file failing while written; refused
// pictures leaving an earlier shape file untouched; the largest pictures and headers with
// extreme numbers. Every run must give its defined status, message and files and no
// sanitizer report, and every shape file must decode to what a model of the bitmap reader
// expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using test_support::ChildSetup;
using test_support::folder_contents;
using test_support::ScratchDir;
namespace fs = std::filesystem;

const Bytes kOldShape = test_support::to_bytes("old shape");

test_support::RunResult talben(const ScratchDir& dir, const ChildSetup& setup = {},
                               const std::string& name = "pic") {
    return test_support::run_program(TALBEN_EXE, {name}, dir.path(), setup);
}

// pic.bmp, and an earlier pic.shp that a refused or failed run must leave as it was.
void put_bitmap_and_old_shape(const ScratchDir& dir, const Bytes& bmp) {
    test_support::write_file(dir / "pic.bmp", bmp);
    test_support::write_file(dir / "pic.shp", kOldShape);
}

// Runs talben on what the caller has put in `dir`: it must end with `status` and `output`,
// nothing on standard error, and every file in the folder as it was, no temporary left.
void expect_run_changes_nothing(const ScratchDir& dir, int status, const std::string& output,
                                const ChildSetup& setup = {}) {
    const auto before = folder_contents(dir.path());
    const auto run = talben(dir, setup);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.output, output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

// ---- A model of the bitmap reader ----------------------------------------------------
// Its palette matcher is the scan of all 256 entries (scan_palette_indices, the plain scan of
// reference/palette_scan.h for many colours at once), so that the fast matcher of the program
// is checked against it on every pixel.

struct ModelBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    IndexPicture indices;  // for pictures with rows
};

std::int32_t header_value(const Bytes& file, std::size_t at, std::int32_t start) {
    if (file.size() < at + 4) return start;  // supplied only in part: the start value
    return static_cast<std::int32_t>(test_support::le32(file, at));
}

ModelBitmap read_model_bitmap(const Bytes& file) {
    ModelBitmap model;
    const std::int32_t offset = header_value(file, 10, 54);
    model.width = header_value(file, 18, 0);
    model.height = header_value(file, 22, 0);
    if (model.height <= 0) return model;
    const std::int64_t start = offset >= 0 ? offset : 26;  // right after the header values
    const std::int64_t stride = (std::int64_t{model.width} * 3 + 3) / 4 * 4;
    auto byte_at = [&](std::int64_t at) {
        return at < static_cast<std::int64_t>(file.size()) ? int{file[static_cast<std::size_t>(at)]}
                                                           : -1;
    };
    std::vector<ScanColour> colours;
    for (int y = 0; y < model.height; ++y) {
        for (int x = 0; x < model.width; ++x) {
            const std::int64_t at = start + (model.height - 1 - y) * stride + 3 * x;
            colours.push_back({byte_at(at + 2), byte_at(at + 1), byte_at(at)});
        }
    }
    model.indices = IndexPicture{model.width, model.height, scan_palette_indices(colours)};
    return model;
}

// Runs talben on `bmp` and checks the shape file against the model.
void expect_shape_of_model(const Bytes& bmp) {
    ScratchDir dir;
    test_support::write_file(dir / "pic.bmp", bmp);
    const auto run = talben(dir);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.output, "");
    ASSERT_EQ(run.errors, "");
    const Bytes shape_file = test_support::read_file(dir / "pic.shp");
    const ModelBitmap model = read_model_bitmap(bmp);
    ASSERT_GE(shape_file.size(), 40u);
    ASSERT_EQ(Bytes(shape_file.begin(), shape_file.begin() + 40),
              plain_shape_header(model.width, model.height));
    if (model.height <= 0) {
        ASSERT_EQ(shape_file.size(), 40u) << "a picture without rows is the header alone";
        return;
    }
    const DecodedShape shape = decode_shape(shape_file);
    ASSERT_EQ(shape.error, "");
    ASSERT_EQ(shape.picture.width, model.width);
    ASSERT_EQ(shape.picture.height, model.height);
    ASSERT_EQ(shape.picture.cells, model.indices.cells);
}

ColourPicture random_colours(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    ColourPicture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        picture.cells.push_back({static_cast<std::uint8_t>(byte(random)),
                                 static_cast<std::uint8_t>(byte(random)),
                                 static_cast<std::uint8_t>(byte(random))});
    }
    return picture;
}

// ---- Inputs empty, a folder, cut short -------------------------------------------------

TEST(TalbenFault, BitmapEmptyOrAFolder) {
    {
        SCOPED_TRACE("empty: not a BMP picture, and the old shape file stays");
        ScratchDir dir;
        put_bitmap_and_old_shape(dir, Bytes{});
        expect_run_changes_nothing(dir, 1, "pic.bmp is not a BMP picture.\n" + kTalbenUsage);
    }
    {
        SCOPED_TRACE("a folder: cannot be read, and the old shape file stays");
        ScratchDir dir;
        fs::create_directory(dir / "pic.bmp");
        test_support::write_file(dir / "pic.shp", kOldShape);
        expect_run_changes_nothing(dir, 1, "Error opening pic.bmp\n" + kTalbenUsage);
    }
}

// Every prefix of a small bitmap: one cut inside its 54 bytes of headers is refused (no
// shape file); one cut later is read as far as it goes, missing pixel bytes counting as -1.
TEST(TalbenFault, BitmapCutShortAtEveryLength) {
    const IndexPicture picture = random_runs_picture(5, 3, exact_indices(), 7);
    BmpLayout gap;  // pixel data 6 bytes after the header, filler between
    gap.pixel_data_offset_field = 60;
    gap.pixel_data_at = 60;
    const struct {
        const char* name;
        Bytes bmp;
    } bitmaps[] = {
        {"5 x 3, pixel data at 54", bmp_file(colours_of(picture))},
        {"5 x 3, pixel data at 60", bmp_file(colours_of(picture), gap)},
    };
    for (const auto& bitmap : bitmaps) {
        for (std::size_t length = 0; length <= bitmap.bmp.size(); ++length) {
            SCOPED_TRACE(std::string(bitmap.name) + ", first " + std::to_string(length) + " bytes");
            const Bytes cut(bitmap.bmp.begin(),
                            bitmap.bmp.begin() + static_cast<std::ptrdiff_t>(length));
            if (length >= 54) {
                expect_shape_of_model(cut);
                continue;
            }
            ScratchDir dir;
            test_support::write_file(dir / "pic.bmp", cut);
            const auto run = talben(dir);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, "");
            EXPECT_FALSE(fs::exists(dir / "pic.shp"));
        }
    }
}

// ---- The shape file failing or interrupted -------------------------------------------
//
// The shape file is written under a temporary name and renamed over pic.shp when whole:
// whatever fails or stops the run, an existing pic.shp stays as it was and no temporary is
// left (after SIGKILL, only a temporary). The fault library of tests/support and resource
// limits set in the child stand in for a full disk, a failing rename and a user's Ctrl-C;
// they do not reach a Windows program, so those cases are left out under wine.

ChildSetup with_faults(std::vector<std::pair<std::string, std::string>> settings) {
    return test_support::with_fault_library(FAULT_PRELOAD, std::move(settings));
}

ChildSetup file_size_limit(long long bytes) {
    ChildSetup setup;
    setup.file_size_limit = bytes;
    return setup;
}

// What a killed run of talben leaves beside `output`: its temporary <output>.talben-<k>.tmp,
// its lock <output>.talben-<k>.lock and, in the commit, the old file's second name
// <output>.talben-<k>.old, k a slot from 1 to 8.
bool is_left_by_a_killed_run(const std::string& name, const std::string& output) {
    const std::string lead = output + ".talben-";
    return name.compare(0, lead.size(), lead) == 0 && name.size() > lead.size() + 1 &&
           name[lead.size()] >= '1' && name[lead.size()] <= '8' &&
           (name.substr(lead.size() + 1) == ".tmp" || name.substr(lead.size() + 1) == ".lock" ||
            name.substr(lead.size() + 1) == ".old");
}

TEST(TalbenOutputs, FailedShapeFileChangesNothing) {
    const Bytes tiny = bmp_file(colours_of(IndexPicture{1, 1, {1}}));
    const Bytes full = bmp_file(random_colours(640, 480, 3));
    const struct {
        const char* name;
        Bytes bmp;
        ChildSetup setup;
        bool folder;  // a folder at pic.shp
        std::string output;
    } cases[] = {
        {"a folder at pic.shp", tiny, {}, true, "Could not open pic.shp.\n"},
        {"writing fails as on a full disk", full, with_faults({{"PG2_FAULT_FAIL_CREATED", "1"}}),
         false, "Could not write pic.shp.\n"},
        {"file-size limit, reached while rows are written", full, file_size_limit(4096), false,
         "Could not write pic.shp.\n"},
        {"file-size limit, reached at the close", tiny, file_size_limit(40), false,
         "Could not write pic.shp.\n"},
        {"file-size limit below the header", bmp_header_only(4, 1), file_size_limit(39), false,
         "Could not write pic.shp.\n"},
        {"the rename fails", tiny, with_faults({{"PG2_FAULT_FAIL_RENAME", "1"}}), false,
         "Could not write pic.shp.\n"},
        {"the rename fails, no hard links", tiny,
         with_faults({{"PG2_FAULT_FAIL_RENAME", "1"}, {"PG2_FAULT_NO_HARD_LINKS", "1"}}), false,
         "Could not write pic.shp.\n"},
        {"pic.shp write-protected",
         tiny,
         {},
         false,
         "Could not write pic.shp: it is write-protected.\n"},
    };
    std::string left_out;
    for (const auto& c : cases) {
        const bool protected_shape = c.output.find("write-protected") != std::string::npos;
        if (!c.folder && !protected_shape && test_support::runs_windows_executables()) {
            left_out += std::string("\n  ") + c.name;
            continue;
        }
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.folder) {
            test_support::write_file(dir / "pic.bmp", c.bmp);
            fs::create_directory(dir / "pic.shp");
        } else {
            put_bitmap_and_old_shape(dir, c.bmp);
        }
        if (protected_shape)
            fs::permissions(dir / "pic.shp",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        expect_run_changes_nothing(dir, 2, c.output, c.setup);
    }
    if (!left_out.empty()) GTEST_SKIP() << "cases left out under wine:" << left_out;
}

// Stopped by a signal while the shape file is written: talben ends by that signal and leaves
// everything as it was. A signal that comes during the rename waits for it: the new shape
// file stands whole, then talben ends by the signal. SIGKILL leaves the temporary and the
// lock, in the folder of the shape file, and the next run there clears them.
TEST(TalbenOutputs, InterruptedRunChangesNothing) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "the fault library needs Linux";
    const Bytes full = bmp_file(random_colours(640, 480, 4));
    Bytes new_shape;
    {
        ScratchDir alone;
        test_support::write_file(alone / "pic.bmp", full);
        ASSERT_EQ(talben(alone, {}).status, 0);
        new_shape = test_support::read_file(alone / "pic.shp");
    }
    // talben writes its shape file in one piece; the fault library sends the signal once the
    // bytes up to the one named are written, so that the temporary holds part of the rows.
    auto inside_row = [&](int row) {
        std::size_t at = shape_decoder::kHeaderSize;
        for (int y = 0; y < row; ++y)
            at += decode_row(std::span(new_shape).subspan(at), 640).bytes_used;
        return std::to_string(at + 1);
    };
    const struct {
        const char* name;
        int sig;
        std::vector<std::pair<std::string, std::string>> when;
        bool replaced = false;
        bool temporary_left = false;
    } cases[] = {
        {"SIGTERM at the header", SIGTERM, {{"PG2_FAULT_SIGNAL_FILE", "1"}}},
        {"SIGINT in the 200th row",
         SIGINT,
         {{"PG2_FAULT_SIGNAL_FILE", "1"}, {"PG2_FAULT_SIGNAL_BYTE", inside_row(199)}}},
        {"SIGHUP at the rename", SIGHUP, {{"PG2_FAULT_SIGNAL_RENAME", "1"}}, true},
        {"SIGQUIT in the last row",
         SIGQUIT,
         {{"PG2_FAULT_SIGNAL_FILE", "1"}, {"PG2_FAULT_SIGNAL_BYTE", inside_row(479)}}},
        {"SIGKILL in the 200th row",
         SIGKILL,
         {{"PG2_FAULT_SIGNAL_FILE", "1"}, {"PG2_FAULT_SIGNAL_BYTE", inside_row(199)}},
         false,
         true},
        {"SIGKILL at the rename", SIGKILL, {{"PG2_FAULT_SIGNAL_RENAME", "1"}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directory(dir / "maps");
        test_support::write_file(dir / "maps" / "pic.bmp", full);
        test_support::write_file(dir / "maps" / "pic.shp", kOldShape);
        auto settings = c.when;
        settings.emplace_back("PG2_FAULT_SIGNAL", std::to_string(c.sig));
        const auto run = talben(dir, with_faults(settings), "maps/pic");
        EXPECT_EQ(run.end_signal, c.sig);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        auto after = test_support::list_dir(dir / "maps");
        if (c.temporary_left) {
            EXPECT_EQ(std::erase_if(after,
                                    [](const std::string& name) {
                                        return is_left_by_a_killed_run(name, "pic.shp");
                                    }),
                      c.sig == SIGKILL && c.when[0].first == "PG2_FAULT_SIGNAL_RENAME" ? 3u : 2u)
                << "the temporary and the lock, and at the rename the old file's second name";
        }
        EXPECT_EQ(after, (std::vector<std::string>{"pic.bmp", "pic.shp"}));
        EXPECT_TRUE(test_support::read_file(dir / "maps" / "pic.shp") ==
                    (c.replaced ? new_shape : kOldShape));
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"maps"});
        if (!c.temporary_left) continue;
        EXPECT_EQ(talben(dir, {}, "maps/pic").status, 0);
        EXPECT_EQ(test_support::list_dir(dir / "maps"),
                  (std::vector<std::string>{"pic.bmp", "pic.shp"}))
            << "after the next run";
        EXPECT_EQ(test_support::read_file(dir / "maps" / "pic.shp"), new_shape);
    }
}

// A symbolic link at the shape file's name, to a file of the user's or to nothing, is
// replaced by the shape file; what it pointed to is never written or made.
TEST(TalbenOutputs, LinkAtTheShapeFileIsReplaced) {
    const Bytes bmp = bmp_file(colours_of(IndexPicture{2, 1, {1, 2}}));
    const Bytes kept = test_support::to_bytes("a file of the user's");
    for (const char* target : {"elsewhere/kept", "elsewhere/none"}) {
        SCOPED_TRACE(target);
        ScratchDir dir;
        test_support::write_file(dir / "pic.bmp", bmp);
        fs::create_directory(dir / "elsewhere");
        test_support::write_file(dir / "elsewhere" / "kept", kept);
        fs::create_symlink(target, dir / "pic.shp");
        const auto run = talben(dir, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "pic.shp")));
        EXPECT_EQ(test_support::read_file(dir / "pic.shp").size(), 40u + 4u);
        EXPECT_EQ(test_support::read_file(dir / "elsewhere" / "kept"), kept);
        EXPECT_EQ(test_support::list_dir(dir / "elsewhere"), std::vector<std::string>{"kept"});
    }
}

// A folder in which no temporary can be created: "Could not open", the old file kept.
TEST(TalbenOutputs, ReadOnlyFolder) {
    if (geteuid() == 0 && test_support::runs_windows_executables())
        GTEST_SKIP() << "wine's prefix belongs to root: it cannot run as nobody";
    ScratchDir dir;
    put_bitmap_and_old_shape(dir, bmp_file(colours_of(IndexPicture{1, 1, {1}})));
    // Readable and searchable by everyone, writable by no one: as root the tool runs as
    // nobody, since root would write into it anyway.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    expect_run_changes_nothing(dir, 2, "Could not open pic.shp.\n",
                               ChildSetup{.unprivileged = true});
    fs::permissions(dir.path(), fs::perms::owner_all);
}

// A shape path of 4090 bytes (and of 4095, the longest Linux opens), relative to the working
// folder, is written like a short one: the temporary is named within the shape file's folder,
// its name no longer than one name may be. Under wine a path stops at 259 characters.
TEST(TalbenOutputs, LongestShapePathsWritten) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "Windows paths stop at 259";
    const Bytes bmp = bmp_file(colours_of(IndexPicture{2, 1, {1, 2}}));
    Bytes expected;
    {
        ScratchDir alone;
        test_support::write_file(alone / "pic.bmp", bmp);
        ASSERT_EQ(talben(alone, {}).status, 0);
        expected = test_support::read_file(alone / "pic.shp");
    }
    for (const std::size_t length : {4090u, 4095u}) {
        SCOPED_TRACE(length);
        ScratchDir dir;
        const test_support::ScopedCwd in_dir(dir.path());  // the paths below are relative
        std::string folder;
        while (folder.size() + 201 < length - 20)
            folder += std::string(200, 'f') + "/";
        fs::create_directories(folder);
        const std::string base = folder + std::string(length - 4 - folder.size(), 'm');
        test_support::write_file(base + ".bmp", bmp);
        test_support::write_file(base + ".shp", kOldShape);
        const auto run = talben(dir, {}, base);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ((base + ".shp").size(), length);
        EXPECT_EQ(test_support::read_file(base + ".shp"), expected);
        EXPECT_EQ(test_support::list_dir(folder).size(), 2u);  // the picture and its shape
    }
}

// A refused picture stops the run before the shape file is opened: an earlier one stays.
TEST(TalbenFault, RefusedSizesLeaveTheShapeFileUntouched) {
    const struct {
        std::int32_t width, height;
    } cases[] = {
        {641, 1},           {640, 481},    {0, 5},         {-1, 5},         {INT_MAX, 1},
        {INT_MIN, 1},       {INT_MAX, -1}, {641, INT_MIN}, {1073741824, 4}, {640, INT_MAX},
        {INT_MIN, INT_MAX},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        SCOPED_TRACE(size);
        ScratchDir dir;
        put_bitmap_and_old_shape(dir, bmp_header_only(c.width, c.height));
        expect_run_changes_nothing(
            dir, 1,
            "Unsupported bitmap size " + size + " in pic.bmp: at most 640 x 480.\n" + kTalbenUsage);
    }
}

// ---- The largest pictures and extreme header numbers -----------------------------------

TEST(TalbenFault, LargestPictures) {
    const Bytes full = bmp_file(random_colours(640, 480, 5));
    const struct {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"640 x 480 of any colours", full},
        {"640 x 480, the top half missing from the file",
         Bytes(full.begin(), full.begin() + 54 + 1920 * 240)},
        {"640 x 480 header alone: all black", bmp_header_only(640, 480)},
        {"640 x 1", bmp_file(random_colours(640, 1, 6))},
        {"1 x 480", bmp_file(random_colours(1, 480, 7))},
        {"639 x 3, rows padded", bmp_file(random_colours(639, 3, 8))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_shape_of_model(c.bmp);
    }
}

TEST(TalbenFault, HeadersWithExtremeNumbers) {
    const Bytes small = bmp_file(random_colours(5, 3, 9));
    const struct {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"pixel data offset 16 MiB: every pixel past the end", with_le32(small, 10, 16 << 20)},
        {"pixel data offset at the end of the file",
         with_le32(small, 10, static_cast<std::int32_t>(small.size()))},
        {"640 x 480 with offset 16 MiB", with_le32(bmp_header_only(640, 480), 10, 16 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_shape_of_model(c.bmp);
    }
    // Refused before any pixel is read: the old shape file stays.
    const struct {
        const char* name;
        Bytes bmp;
        std::string message;
    } refused[] = {
        {"pixel data offset -2147483648", with_le32(small, 10, INT_MIN),
         "Unsupported bitmap pic.bmp: pixel data offset -2147483648 is negative.\n"},
        {"pixel data offset -1", with_le32(small, 10, -1),
         "Unsupported bitmap pic.bmp: pixel data offset -1 is negative.\n"},
        {"pixel data offset 0", with_le32(small, 10, 0),
         "Unsupported bitmap pic.bmp: pixel data offset 0 lies inside the headers.\n"},
        {"pixel data offset 2147483647", with_le32(small, 10, INT_MAX),
         "Unsupported bitmap pic.bmp: the pixel data starts past 16 MiB, at byte 2147483647.\n"},
        {"640 x 480 with offset 16 MiB and one byte",
         with_le32(bmp_header_only(640, 480), 10, (16 << 20) + 1),
         "Unsupported bitmap pic.bmp: the pixel data starts past 16 MiB, at byte 16777217.\n"},
        {"height -2147483648", with_le32(small, 22, INT_MIN),
         "Unsupported bitmap size 5 x -2147483648 in pic.bmp: at most 640 x 480.\n"},
        {"width -2147483648 without rows", with_le32(with_le32(small, 18, INT_MIN), 22, 0),
         "Unsupported bitmap size -2147483648 x 0 in pic.bmp: at most 640 x 480.\n"},
        {"width -5 and height -7", with_le32(with_le32(small, 18, -5), 22, -7),
         "Unsupported bitmap size -5 x -7 in pic.bmp: at most 640 x 480.\n"},
        {"information header size 4294967295", with_le32(small, 14, -1),
         "Unsupported bitmap pic.bmp: the file ends inside its header.\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        put_bitmap_and_old_shape(dir, c.bmp);
        expect_run_changes_nothing(dir, 1, c.message + kTalbenUsage);
    }
}

}  // namespace
