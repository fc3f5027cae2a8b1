// Marked pictures (common/format/marked_bmp): the check value sees every change a paint program
// or a hand makes, each writer's mark is its own, and what stands at an output's name is kept
// or replaced by a writer's verdict (common/io/own_picture, output_set), in a set committed
// in this process.
#include "common/format/marked_bmp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/format/bmp_header.h"
#include "common/format/slice_layout.h"
#include "common/io/output_set.h"
#include "common/io/own_picture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pg2::BmpMark;
using test_support::Bytes;
using test_support::ScratchDir;

// Pixel data of a slice with a little of everything: runs of one colour, as korvex's sea,
// and bytes that change at every place.
Bytes slice_pixels() {
    Bytes pixels(pg2::kSliceFileSize - pg2::kBmpHeaderSize);
    for (std::size_t at = 0; at < pixels.size(); ++at)
        pixels[at] = at < pixels.size() / 2 ? static_cast<std::uint8_t>(at % 3 * 40)
                                            : static_cast<std::uint8_t>(at * 7 + at / 640);
    return pixels;
}

std::uint32_t korvex_value(const Bytes& pixels) {
    return pg2::check_value(pixels, BmpMark::kKorvexSlice);
}

// Each change a check value must see, of the kinds an edit makes.
TEST(MarkedBmp, CheckValueSeesEveryChange) {
    const Bytes pixels = slice_pixels();
    const std::size_t last = pixels.size() - 1;
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"first byte", [](Bytes& p) { p[0] ^= 1; }},
        {"top bit of the first word", [](Bytes& p) { p[7] ^= 0x80; }},
        {"top bit of two words of one lane", [](Bytes& p) { p[7] ^= 0x80, p[39] ^= 0x80; }},
        {"the same bit in all four lanes",
         [](Bytes& p) { p[1] ^= 4, p[9] ^= 4, p[17] ^= 4, p[25] ^= 4; }},
        {"last byte", [last](Bytes& p) { p[last] ^= 1; }},
        {"two pixels swapped",
         [](Bytes& p) {
             std::swap_ranges(p.begin() + 600000, p.begin() + 600003, p.begin() + 600003);
         }},
        {"two words of a lane swapped",
         [](Bytes& p) { std::swap_ranges(p.begin() + 64, p.begin() + 72, p.begin() + 96); }},
        {"two lanes' words swapped",
         [](Bytes& p) { std::swap_ranges(p.begin() + 64, p.begin() + 72, p.begin() + 72); }},
        {"one pixel painted in the sea", [](Bytes& p) { p[3000] = 255, p[3001] = 0, p[3002] = 0; }},
        {"a row painted over",
         [](Bytes& p) { std::fill(p.begin() + 1920 * 100, p.begin() + 1920 * 101, 9); }},
        {"one byte more", [](Bytes& p) { p.push_back(0); }},
        {"one byte less", [](Bytes& p) { p.pop_back(); }},
    };
    const std::uint32_t unchanged = korvex_value(pixels);
    for (const auto& c : cases) {
        Bytes changed = pixels;
        c.change(changed);
        EXPECT_NE(korvex_value(changed), unchanged) << c.name;
    }
}

// Short pixel data, as of a picture a few pixels wide, down to none: every length has a value
// of its own, also where the bytes are all 0.
TEST(MarkedBmp, CheckValueOfEveryShortLength) {
    std::map<std::uint32_t, std::size_t> seen;
    for (std::size_t length = 0; length <= 100; ++length) {
        const Bytes zeros(length, 0);
        const auto [at, fresh] = seen.emplace(korvex_value(zeros), length);
        EXPECT_TRUE(fresh) << length << " zero bytes have the value of " << at->second;
    }
}

TEST(MarkedBmp, EachWriterHasAMarkOfItsOwn) {
    const Bytes pixels = slice_pixels();
    const std::uint32_t korvex = korvex_value(pixels);
    const std::uint32_t split = pg2::check_value(pixels, BmpMark::kSplitSlice);
    const std::uint32_t joined = pg2::check_value(pixels, BmpMark::kJoinedMap);
    EXPECT_NE(korvex, split);
    EXPECT_NE(korvex, joined);
    EXPECT_NE(split, joined);
}

// A marked slice: the header, bytes 6 to 9 the check value of its pixels with `mark`.
Bytes marked_slice(BmpMark mark) {
    Bytes file(pg2::kSliceFileSize);
    pg2::put_marked_bmp_header(file.data(), pg2::kSliceWidth, pg2::kSliceHeight);
    const Bytes pixels = slice_pixels();
    std::copy(pixels.begin(), pixels.end(), file.begin() + pg2::kBmpHeaderSize);
    pg2::mark_bmp(file, mark);
    return file;
}

Bytes with_byte(Bytes file, std::size_t at, std::uint8_t value) {
    file[at] = value;
    return file;
}

// What stands at map4511.bmp (and maybe at its first edit name) before a set of one slice,
// written by a writer that replaces `replaced`; where the old file is afterwards.
TEST(MarkedBmp, WhatStandsAtTheNameIsKeptOrReplaced) {
    const Bytes korvex = marked_slice(BmpMark::kKorvexSlice);
    const Bytes split = marked_slice(BmpMark::kSplitSlice);
    const Bytes saved_by_a_painter = with_byte(korvex, 6, 0);
    // The two writers' verdicts: korvex replaces its own slices, split its own and korvex's.
    const pg2::OwnFile korvex_only = [](const char* name) {
        return pg2::is_own_picture(name, 640, 480, {BmpMark::kKorvexSlice});
    };
    const pg2::OwnFile both = [](const char* name) {
        return pg2::is_own_picture(name, 640, 480, {BmpMark::kKorvexSlice, BmpMark::kSplitSlice});
    };
    enum class Other { kNone, kFileAtEdit1, kLinkAtEdit1, kLinkAtSlice, kFifo };
    const struct {
        const char* name;
        Bytes old;  // the old slice's bytes
        Other other;
        pg2::OwnFile own;
        const char* kept_as;  // "" when not kept
    } cases[] = {
        {"korvex's own slice, by korvex", korvex, Other::kNone, korvex_only, ""},
        {"korvex's own slice, by split", korvex, Other::kNone, both, ""},
        {"a split slice, by split", split, Other::kNone, both, ""},
        {"a split slice, by korvex", split, Other::kNone, korvex_only, "map4511.edit1.bmp"},
        {"saved by a paint program (bytes 6 to 9 are 0)", saved_by_a_painter, Other::kNone,
         korvex_only, "map4511.edit1.bmp"},
        {"a pixel changed in place", with_byte(korvex, 90000, 1), Other::kNone, korvex_only,
         "map4511.edit1.bmp"},
        {"the last byte changed in place", with_byte(korvex, korvex.size() - 1, 1), Other::kNone,
         korvex_only, "map4511.edit1.bmp"},
        {"a header field changed, the mark still right", with_byte(korvex, 38, 0x13), Other::kNone,
         korvex_only, "map4511.edit1.bmp"},
        {"cut short by a byte", Bytes(korvex.begin(), korvex.end() - 1), Other::kNone, korvex_only,
         "map4511.edit1.bmp"},
        {"one byte longer",
         [&] {
             Bytes b = korvex;
             b.push_back(0);
             return b;
         }(),
         Other::kNone, korvex_only, "map4511.edit1.bmp"},
        {"no BMP at all", test_support::to_bytes("my notes"), Other::kNone, korvex_only,
         "map4511.edit1.bmp"},
        {"an empty file", {}, Other::kNone, korvex_only, "map4511.edit1.bmp"},
        {"edit1 taken by a file", saved_by_a_painter, Other::kFileAtEdit1, korvex_only,
         "map4511.edit2.bmp"},
        {"edit1 taken by a dangling link", saved_by_a_painter, Other::kLinkAtEdit1, korvex_only,
         "map4511.edit2.bmp"},
        {"a FIFO at the name is kept, not opened",
         {},
         Other::kFifo,
         korvex_only,
         "map4511.edit1.bmp"},
        {"a symbolic link is replaced", {}, Other::kLinkAtSlice, korvex_only, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const test_support::ScopedCwd cwd(dir.path());
        switch (c.other) {
            case Other::kFifo:
                ASSERT_EQ(mkfifo("map4511.bmp", 0644), 0);
                break;
            case Other::kLinkAtSlice:
                fs::create_symlink("elsewhere.bmp", "map4511.bmp");
                break;
            default:
                test_support::write_file("map4511.bmp", c.old);
        }
        if (c.other == Other::kFileAtEdit1) test_support::write_file("map4511.edit1.bmp", "mine");
        if (c.other == Other::kLinkAtEdit1) fs::create_symlink("nowhere", "map4511.edit1.bmp");
        // A FIFO is not read, here either.
        const bool fifo = c.other == Other::kFifo;
        const auto before =
            fifo ? std::map<std::string, Bytes>{} : test_support::folder_contents(dir.path());

        const Bytes fresh = marked_slice(BmpMark::kKorvexSlice);
        pg2::OutputSet set("test");
        ASSERT_EQ(pg2::add_output(set, "map4511.bmp", c.own), 0);
        ASSERT_EQ(pg2::start_outputs(set), pg2::kOutputWritten);
        pg2::keep_unless_own(set, 0);
        ASSERT_TRUE(pg2::write_output(set, 0, fresh));
        ASSERT_EQ(pg2::commit_outputs(set), pg2::kOutputWritten);

        const char* kept_as = pg2::kept_as(set, 0);
        EXPECT_STREQ(kept_as != nullptr ? kept_as : "", c.kept_as);
        if (fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status("map4511.edit1.bmp")));
            EXPECT_EQ(test_support::read_file("map4511.bmp"), fresh);
            EXPECT_EQ(test_support::list_dir(dir.path()),
                      (std::vector<std::string>{"map4511.bmp", "map4511.edit1.bmp"}));
            continue;
        }
        auto expected = before;
        expected["map4511.bmp"] = fresh;
        if (*c.kept_as != '\0') expected[c.kept_as] = before.at("map4511.bmp");
        EXPECT_EQ(test_support::folder_contents(dir.path()), expected);
    }
}

// The old file is read in blocks of 64 KiB and hashed 32 bytes at a time; its check value
// must come out as check_value's whatever the seams: pixel data shorter than a hash block,
// not a whole number of them, and one ending 4 bytes into a second read. Each marked picture
// is the writer's own; with its last byte changed, or one byte more, it is not.
TEST(MarkedBmp, MarkedPicturesOfOtherSizesAreRecognised) {
    const struct {
        int width, height;  // pixel data: the rows of bmp_row_size bytes
    } sizes[] = {{5, 1}, {3, 7}, {641, 3}, {1, 16385}, {2000, 11}, {640, 480}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        ScratchDir dir;
        const test_support::ScopedCwd cwd(dir.path());
        Bytes file(pg2::marked_bmp_size(size.width, size.height));
        pg2::put_marked_bmp_header(file.data(), size.width, size.height);
        for (std::size_t at = pg2::kBmpHeaderSize; at < file.size(); ++at)
            file[at] = static_cast<std::uint8_t>(at * 13 + at / 251);
        pg2::mark_bmp(file, BmpMark::kKorvexSlice);
        Bytes longer = file;
        longer.push_back(0);
        const struct {
            const char* name;
            Bytes bytes;
            bool own;
        } cases[] = {
            {"unchanged", file, true},
            {"last byte changed", with_byte(file, file.size() - 1, 0x5A ^ file.back()), false},
            {"one byte more", longer, false}};
        for (const auto& c : cases) {
            test_support::write_file("picture.bmp", c.bytes);
            EXPECT_EQ(pg2::is_own_picture("picture.bmp", size.width, size.height,
                                          {BmpMark::kKorvexSlice}),
                      c.own)
                << c.name;
        }
    }
}

// A set that fails keeps nothing: the edit stays at its own name, no edit name is made.
TEST(MarkedBmp, AFailedSetKeepsNothing) {
    ScratchDir dir;
    const test_support::ScopedCwd cwd(dir.path());
    const Bytes edited = with_byte(marked_slice(BmpMark::kKorvexSlice), 6, 0);
    test_support::write_file("map4511.bmp", edited);
    fs::create_directory("map4512.bmp");
    const pg2::OwnFile korvex_only = [](const char* name) {
        return pg2::is_own_picture(name, 640, 480, {BmpMark::kKorvexSlice});
    };
    pg2::OutputSet set("test");
    ASSERT_EQ(pg2::add_output(set, "map4511.bmp", korvex_only), 0);
    ASSERT_EQ(pg2::add_output(set, "map4512.bmp", korvex_only), 1);
    ASSERT_EQ(pg2::start_outputs(set), pg2::kOutputWritten);
    for (int k = 0; k < 2; ++k) {
        pg2::keep_unless_own(set, k);
        ASSERT_TRUE(pg2::write_output(set, k, test_support::to_bytes("new")));
    }
    EXPECT_EQ(pg2::commit_outputs(set), pg2::kOutputFailed);
    EXPECT_EQ(pg2::kept_as(set, 0), nullptr);
    EXPECT_EQ(test_support::list_dir(dir.path()),
              (std::vector<std::string>{"map4511.bmp", "map4512.bmp"}));
    EXPECT_EQ(test_support::read_file("map4511.bmp"), edited);
}

}  // namespace
