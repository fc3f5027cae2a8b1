// The talben command: file names, messages, exit statuses and the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <thread>

#include "common/format/version.h"
#include "support/bmp_writer.h"
#include "talben_fixtures.h"

namespace {

using namespace talben_test;
using bmp_writer::bmp_in_format;
using bmp_writer::BmpFormat;
using bmp_writer::kBitFields;
namespace fs = std::filesystem;

// Built on the first call and kept for the rest of the run, so no test depends on the order in
// which globals of different source files are set up. Its counterpart is small_shape_file(): cases
// that convert this bitmap expect exactly those bytes.
const Bytes& small_bmp() {
    static const Bytes bmp = bmp_file(colours_of(small_picture()));
    return bmp;
}
// Plain text that no conversion would write. Finding these bytes after a run shows that the shape
// file was left alone; finding small_shape_file() in their place shows that it was replaced.
const Bytes kOldShape = test_support::to_bytes("old shape");
const Bytes& small_bmp_32() {
    // The same colours as small_bmp() behind a 124-byte header, so both bitmaps must give one and
    // the same shape file. The masks put red in bits 16 to 23, green in 8 to 15, blue in 0 to 7
    // and alpha in the top byte.
    static const Bytes bmp = bmp_in_format(
        colours_of(small_picture()),
        BmpFormat{"32 bits", 32, kBitFields, 124, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}});
    return bmp;
}
// The eight bytes of the PNG signature come first, then the length 13 and the name of the IHDR
// chunk. A hex escape runs on as long as hex digits follow, so it matters that P and I, which are
// none, come after \x89 and \x0d.
const Bytes kPng = test_support::to_bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
const Bytes& jpeg_compressed() {
    static const Bytes bmp = [] {
        // A copy, because small_bmp() hands out a reference to the shared bitmap; changing that
        // one would spoil it for the other tests.
        Bytes bytes = small_bmp();
        // Offset 30 is the 14-byte file header plus 16 bytes of the info header: the low byte of
        // the little-endian compression field, where 4 means JPEG. The pixel data stays as it was,
        // so the refusal has to come from the header.
        bytes[30] = 4;  // compression
        return bytes;
    }();
    return bmp;
}

using Files = test_support::FolderFiles;
using RunCase = test_support::FolderRunCase;

// Status 0 means converted, 1 a missing argument or a bitmap that could not be opened or was
// refused, 2 a shape file that could not be made. The usage text goes with status 1 but not with
// 2, where the command line was fine.
TEST(TalbenCommand, MessagesStatusesAndFiles) {
    // One column more than the 640 allowed, with the height well within its limit, so only the
    // width can cause the refusal.
    const Bytes big = bmp_header_only(641, 1);
    const std::string too_long(5000, 'p');  // longer than any file name
    // With ".bmp" this makes 4096 bytes, and the closing zero byte brings it to 4097, one more
    // than the 4096 that Linux takes for a path.
    const std::string one_too_long(4092, 'n');
    // The last part is 300 + 4 = 304 bytes, over the 255 a folder entry may have, while the whole
    // path of 309 bytes is far below the path limit. This separates the limit on an entry from the
    // limit on a path.
    const std::string long_entry = "maps/" + std::string(300, 'x');
    // Each case gives its name, the files there before, the folders made, the arguments, the
    // expected output, the exit status and the files expected afterwards. The last list names the
    // input bitmaps too, so a changed or deleted input counts as a failure; folders are not in it,
    // as the case with a folder pic.shp shows.
    const RunCase cases[] = {
        {"no argument: usage only", {}, {}, {}, kTalbenUsage, 1, {}},
        {"pic reads pic.bmp and writes pic.shp",
         {{"pic.bmp", small_bmp()}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", small_bmp()}, {"pic.shp", small_shape_file()}}},
        {"an existing shape file is replaced",
         {{"pic.bmp", small_bmp()}, {"pic.shp", kOldShape}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", small_bmp()}, {"pic.shp", small_shape_file()}}},
        {"a name longer than any file name is named whole",
         {},
         {},
         {too_long},
         "Error opening " + too_long + ".bmp\n" + kTalbenUsage,
         1,
         {}},
        // 4091 bytes and ".bmp" are the longest path Linux opens (TalbenOutputs.
        // LongestShapePathsWritten); one byte more is refused whole, not cut to another name.
        {"a name one byte longer than the longest path is named whole",
         {},
         {},
         {one_too_long},
         "Error opening " + one_too_long + ".bmp\n" + kTalbenUsage,
         1,
         {}},
        {"a name longer than a folder entry is opened, and named, whole",
         {},
         {"maps"},
         {long_entry},
         "Error opening " + long_entry + ".bmp\n" + kTalbenUsage,
         1,
         {}},
        {"an empty name reads .bmp and writes .shp",
         {{".bmp", small_bmp()}},
         {},
         {""},
         "",
         0,
         {{".bmp", small_bmp()}, {".shp", small_shape_file()}}},
        {"missing bitmap leaves the shape file alone",
         {{"pic.shp", kOldShape}},
         {},
         {"pic"},
         "Error opening pic.bmp\n" + kTalbenUsage,
         1,
         {{"pic.shp", kOldShape}}},
        {"long argument used whole",
         {{"ABCDEFGHIJKLMNOPQRS.bmp", small_bmp()}},
         {},
         {"ABCDEFGHIJKLMNOPQRS"},
         "",
         0,
         {{"ABCDEFGHIJKLMNOPQRS.bmp", small_bmp()},
          {"ABCDEFGHIJKLMNOPQRS.shp", small_shape_file()}}},
        {"long argument: a file of its first 16 characters is not taken",
         {{"ABCDEFGHIJKLMNOP.bmp", small_bmp()}, {"ABCDEFGHIJKLMNOP.shp", kOldShape}},
         {},
         {"ABCDEFGHIJKLMNOPQRS"},
         "Error opening ABCDEFGHIJKLMNOPQRS.bmp\n" + kTalbenUsage,
         1,
         {{"ABCDEFGHIJKLMNOP.bmp", small_bmp()}, {"ABCDEFGHIJKLMNOP.shp", kOldShape}}},
        {"directory part stays in the names",
         {{"maps/m45.bmp", small_bmp()}},
         {"maps"},
         {"maps/m45"},
         "",
         0,
         {{"maps/m45.bmp", small_bmp()}, {"maps/m45.shp", small_shape_file()}}},
        {"a long path with folders is used whole",
         {{"PG2/MAPS/edited slices/map4511 v2.bmp", small_bmp()}},
         {"PG2/MAPS/edited slices"},
         {"PG2/MAPS/edited slices/map4511 v2"},
         "",
         0,
         {{"PG2/MAPS/edited slices/map4511 v2.bmp", small_bmp()},
          {"PG2/MAPS/edited slices/map4511 v2.shp", small_shape_file()}}},
        {"a picture in another format converts like the 24-bit one",
         {{"pic.bmp", small_bmp_32()}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", small_bmp_32()}, {"pic.shp", small_shape_file()}}},
        {"a PNG picture named .bmp is refused, the shape file left alone",
         {{"pic.bmp", kPng}, {"pic.shp", kOldShape}},
         {},
         {"pic"},
         "pic.bmp is not a BMP picture (it looks like a PNG picture).\n" + kTalbenUsage,
         1,
         {{"pic.bmp", kPng}, {"pic.shp", kOldShape}}},
        {"an empty file is refused, no shape file made",
         {{"pic.bmp", Bytes{}}},
         {},
         {"pic"},
         "pic.bmp is not a BMP picture.\n" + kTalbenUsage,
         1,
         {{"pic.bmp", Bytes{}}}},
        {"JPEG compression is refused",
         {{"pic.bmp", jpeg_compressed()}, {"pic.shp", kOldShape}},
         {},
         {"pic"},
         "Unsupported bitmap pic.bmp: JPEG compressed.\n" + kTalbenUsage,
         1,
         {{"pic.bmp", jpeg_compressed()}, {"pic.shp", kOldShape}}},
        {"bitmap too big is refused",
         {{"big.bmp", big}, {"big.shp", kOldShape}},
         {},
         {"big"},
         "Unsupported bitmap size 641 x 1 in big.bmp: at most 640 x 480.\n" + kTalbenUsage,
         1,
         {{"big.bmp", big}, {"big.shp", kOldShape}}},
        {"a directory named like the bitmap cannot be opened",
         {},
         {"pic.bmp"},
         {"pic"},
         "Error opening pic.bmp\n" + kTalbenUsage,
         1,
         {}},
        {"shape file cannot be created",
         {{"pic.bmp", small_bmp()}},
         {"pic.shp"},
         {"pic"},
         "Could not open pic.shp.\n",
         2,
         {{"pic.bmp", small_bmp()}}},
    };
    test_support::expect_folder_runs(TALBEN_EXE, cases);
}

// Several names in one run, and the name forms tried where NAME.bmp is not there. A second
// picture, whose shape file a run of its own gives, tells which bitmap a shape file came from.
TEST(TalbenCommand, SeveralNamesAndNameForms) {
    const Bytes& a = small_bmp();
    const Bytes& shp_a = small_shape_file();
    // One row of three cells, given as palette indices and turned into colours for the bitmap. It
    // only has to differ from small_picture() enough to give another shape file.
    const Bytes b = bmp_file(colours_of(IndexPicture{3, 1, {17, 9, 17}}));
    // Talben itself makes the expected bytes here, so the cases below prove which bitmap was
    // converted, not that its encoding is right. A folder of its own keeps these files out of the
    // cases.
    const Bytes shp_b = [&] {
        test_support::ScratchDir alone;
        test_support::write_file(alone / "b.bmp", b);
        test_support::run_program(TALBEN_EXE, {"b"}, alone.path());
        return test_support::read_file(alone / "b.shp");
    }();
    // Without these two checks a failed run, or two equal shape files, would let a case pass
    // although the wrong bitmap was read.
    ASSERT_FALSE(shp_b.empty());
    ASSERT_NE(shp_b, shp_a);
    // For the argument a.bmp the names tried are a.bmp.bmp, then a.bmp itself. The shape file
    // follows the form that was found: a.bmp.bmp gives a.bmp.shp, while a.bmp gives a.shp.
    // Statuses combine by the highest: a.shp blocked by a folder gives 2, the missing b then gives
    // 1, and the run ends with 2, yet the usage text is still printed because of b. In the case
    // with the full path, a is given twice and the second conversion quietly replaces the first.
    const RunCase cases[] = {
        {"one name", {{"a.bmp", a}}, {}, {"a"}, "", 0, {{"a.bmp", a}, {"a.shp", shp_a}}},
        {"three names, the middle one missing: the others converted, the usage text once",
         {{"a.bmp", a}, {"c.bmp", b}},
         {},
         {"a", "b", "c"},
         "Error opening b.bmp\n" + kTalbenUsage,
         1,
         {{"a.bmp", a}, {"a.shp", shp_a}, {"c.bmp", b}, {"c.shp", shp_b}}},
        {"the usage text after the last name, not after the failing ones",
         {{"a.bmp", a}, {"c.bmp", b}},
         {},
         {"x", "a", "y", "c"},
         "Error opening x.bmp\nError opening y.bmp\n" + kTalbenUsage,
         1,
         {{"a.bmp", a}, {"a.shp", shp_a}, {"c.bmp", b}, {"c.shp", shp_b}}},
        {"a shape file that cannot be made: no usage text, the run goes on",
         {{"a.bmp", a}, {"c.bmp", b}},
         {"a.shp"},
         {"a", "c"},
         "Could not open a.shp.\n",
         2,
         {{"a.bmp", a}, {"c.bmp", b}, {"c.shp", shp_b}}},
        {"the highest status wins, whatever the order",
         {{"a.bmp", a}},
         {"a.shp"},
         {"a", "b"},
         "Could not open a.shp.\nError opening b.bmp\n" + kTalbenUsage,
         2,
         {{"a.bmp", a}}},
        {"a name ending in .bmp is read as it is where NAME.bmp is not there",
         {{"a.bmp", a}},
         {},
         {"a.bmp"},
         "",
         0,
         {{"a.bmp", a}, {"a.shp", shp_a}}},
        {"the typed extension in any case; the shape file ends in .shp",
         {{"Pic.Bmp", a}, {"MAP.BMP", b}},
         {},
         {"Pic.Bmp", "MAP.BMP"},
         "",
         0,
         {{"Pic.Bmp", a}, {"Pic.shp", shp_a}, {"MAP.BMP", b}, {"MAP.shp", shp_b}}},
        {"NAME.bmp comes first where it is there",
         {{"a.bmp", a}, {"a.bmp.bmp", b}},
         {},
         {"a.bmp"},
         "",
         0,
         {{"a.bmp", a}, {"a.bmp.bmp", b}, {"a.bmp.shp", shp_b}}},
        {"a name ending in .bmp that is not there either: today's message",
         {},
         {},
         {"gone.bmp"},
         "Error opening gone.bmp.bmp\n" + kTalbenUsage,
         1,
         {}},
        {"a folder named like the typed name is no bitmap: today's message",
         {},
         {"maps.bmp"},
         {"maps.bmp"},
         "Error opening maps.bmp.bmp\n" + kTalbenUsage,
         1,
         {}},
        {"three names, one a full path ending in .bmp with spaces in its folders",
         {{"a.bmp", a}, {"PG2 maps/edited slices/map4511.bmp", b}},
         {"PG2 maps/edited slices"},
         {"a", "{dir}/PG2 maps/edited slices/map4511.bmp", "a"},
         "",
         0,
         {{"a.bmp", a},
          {"a.shp", shp_a},
          {"PG2 maps/edited slices/map4511.bmp", b},
          {"PG2 maps/edited slices/map4511.shp", shp_b}}},
        {"NAME.BMP, as copied from Windows, where NAME.bmp is not there",
         {{"map4511.BMP", b}},
         {},
         {"map4511"},
         "",
         0,
         {{"map4511.BMP", b}, {"map4511.shp", shp_b}}},
        {"NAME.bmp comes before NAME.BMP",
         {{"pic.bmp", a}, {"pic.BMP", b}},
         {},
         {"pic"},
         "",
         0,
         {{"pic.bmp", a}, {"pic.BMP", b}, {"pic.shp", shp_a}}},
    };
    test_support::expect_folder_runs(TALBEN_EXE, cases);
}

// --help and --version alone answer, unless a picture of that name is there in one of the
// name forms: a slice saved as --help.bmp is converted as any other.
TEST(TalbenCommand, HelpAndVersionUnlessAPictureOfThatName) {
    const Bytes& a = small_bmp();
    const Bytes& shp_a = small_shape_file();
    // Follows the usage text only when help was asked for; after an error the usage text stands
    // without it.
    const std::string more =
        "More in the manual page talben(1) (REFERENCE.txt on Windows) and in README.md.\n";
    // The number of arguments decides first: with two, even the same option twice, each is a name
    // and gets its own error line. With one, the name forms are looked up before the option is
    // answered, and a folder does not count as a picture. An answered option ends with status 0,
    // although the same usage text after an error goes with 1.
    const RunCase cases[] = {
        {"--help: the usage text and where the rest is told",
         {},
         {},
         {"--help"},
         kTalbenUsage + more,
         0,
         {}},
        {"--version: the name and the version",
         {},
         {},
         {"--version"},
         "talben " PG2_VERSION "\n",
         0,
         {}},
        {"--help.bmp there: converted",
         {{"--help.bmp", a}},
         {},
         {"--help"},
         "",
         0,
         {{"--help.bmp", a}, {"--help.shp", shp_a}}},
        {"--help.BMP there: converted",
         {{"--help.BMP", a}},
         {},
         {"--help"},
         "",
         0,
         {{"--help.BMP", a}, {"--help.shp", shp_a}}},
        {"--version.bmp there: converted",
         {{"--version.bmp", a}},
         {},
         {"--version"},
         "",
         0,
         {{"--version.bmp", a}, {"--version.shp", shp_a}}},
        {"a folder --help.bmp is no picture: the help",
         {},
         {"--help.bmp"},
         {"--help"},
         kTalbenUsage + more,
         0,
         {}},
        {"--help beside another name is a name",
         {{"a.bmp", a}},
         {},
         {"--help", "a"},
         "Error opening --help.bmp\n" + kTalbenUsage,
         1,
         {{"a.bmp", a}, {"a.shp", shp_a}}},
        {"--version twice is two names",
         {},
         {},
         {"--version", "--version"},
         "Error opening --version.bmp\nError opening --version.bmp\n" + kTalbenUsage,
         1,
         {}},
    };
    test_support::expect_folder_runs(TALBEN_EXE, cases);
}

// A full path, as drag and drop gives it, from another working folder.
TEST(TalbenCommand, FullPathFromAnotherFolder) {
    test_support::ScratchDir dir;
    const fs::path folder = dir / "PG2" / "MAPS" / "a folder with a long name";
    fs::create_directories(folder);
    // The working folder of the run has to exist before the program is started in it.
    fs::create_directory(dir / "elsewhere");
    test_support::write_file(folder / "map4511.bmp", small_bmp());
    // The argument is the full path without .bmp, so talben has to add the extension to the whole
    // path and not to its last part alone.
    const auto run =
        test_support::run_program(TALBEN_EXE, {(folder / "map4511").string()}, dir / "elsewhere");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test_support::read_file(folder / "map4511.shp"), small_shape_file());
    // Any file here would mean that the shape file, or something made on the way to it, went to
    // the working folder instead of beside the bitmap.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// Backslashes are no folder separators on Linux: the name stays as typed, one file.
TEST(TalbenCommand, BackslashesStayInTheName) {
    // There a backslash does separate folders, so the name would point into folders that this test
    // never makes.
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "Windows folders";
    // Each doubled backslash is one character in the name. No folders are listed in the case
    // below, since the whole string is a single entry.
    const std::string name = "C:\\PG2\\MAPS\\map4511";
    const RunCase cases[] = {
        {"a Windows path on Linux",
         {{name + ".bmp", small_bmp()}},
         {},
         {name},
         "",
         0,
         {{name + ".bmp", small_bmp()}, {name + ".shp", small_shape_file()}}},
    };
    test_support::expect_folder_runs(TALBEN_EXE, cases);
}

// A name near the file system's limit of 255 bytes within a folder: the temporary keeps only
// the start of it and still lies beside the shape file.
TEST(TalbenCommand, NameNearTheFileSystemLimit) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "Windows paths stop at 260";
    // With the four bytes of the extension the entries are 237, 244 and 255 bytes long, leaving
    // 18, 11 and 0 bytes below the limit. At 251 the final name just fits, and a temporary made by
    // adding even one byte to it could not be created.
    for (const std::size_t length : {233, 240, 251}) {
        SCOPED_TRACE(length);
        test_support::ScratchDir dir;
        fs::create_directory(dir / "maps");
        const std::string base = "maps/" + std::string(length, 'y');
        test_support::write_file(dir / (base + ".bmp"), small_bmp());
        const auto run = test_support::run_program(TALBEN_EXE, {base}, dir.path());
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.status, 0);
        // Compares everything below the folder, so a temporary left behind fails the test as an
        // extra entry, even when the shape file itself is right.
        EXPECT_EQ(test_support::files_below(dir.path()),
                  (Files{{base + ".bmp", small_bmp()}, {base + ".shp", small_shape_file()}}));
    }
}

// The bitmap arriving through a FIFO: read front to back, it converts like the file.
TEST(TalbenCommand, BitmapThroughAFifo) {
    if (test_support::runs_windows_executables()) GTEST_SKIP() << "no FIFO under wine";
    // A FIFO cannot seek. The masks and the 124-byte header have to be taken in passing, and in
    // the last case the bytes between header and pixel data have to be read and dropped rather
    // than jumped over.
    const struct {
        const char* name;
        Bytes bmp;
    } cases[] = {
        {"24 bits", small_bmp()},
        {"32 bits, 124-byte header and masks", small_bmp_32()},
        {"pixel data after a gap",
         bmp_file(colours_of(small_picture()), BmpLayout{4000, 4000, 40, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        const fs::path fifo = dir / "pic.bmp";
        // This has to come before the thread starts. A failing ASSERT returns from the test, and
        // leaving while a std::thread is still joinable ends the whole process; for the same
        // reason nothing between here and the join below asserts.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing waits until someone opens it for reading, and run_program
        // waits for talben. On one thread the two would wait for each other for ever. Capturing by
        // reference works because the thread is joined within the same round of the loop.
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            std::size_t done = 0;
            // A write to a pipe may take fewer bytes than it was given, so the rest is offered
            // again from where the last one stopped.
            while (done < c.bmp.size()) {
                const ssize_t n = write(fd, c.bmp.data() + done, c.bmp.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // Closing the only write end is what tells the reader that the file is over; until
            // then a read past the last byte would wait.
            close(fd);
        });
        const auto run = test_support::run_program(TALBEN_EXE, {"pic"}, dir.path());
        // Should talben never have opened the FIFO, open it here so that the writer ends.
        const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // Joined before the read end is closed, so that a writer released only by the open above
        // still has a reader while it writes.
        writer.join();
        if (unblock >= 0) close(unblock);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.status, 0);
        // All three bitmaps hold the colours of small_picture(), so one expected shape file serves
        // every case.
        EXPECT_EQ(test_support::read_file(dir / "pic.shp"), small_shape_file());
    }
}

}  // namespace
