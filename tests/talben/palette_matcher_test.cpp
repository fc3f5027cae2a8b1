// The fast matcher against the 256-entry scan it stands in for. The normal run checks a
// sample chosen where a box-based matcher goes wrong: every palette entry and its
// neighbours (ties and box edges sit there), every colour with a missing byte (-1 to the
// scan, read as 0 by the reader), the edges of the boxes, and a scattered spread of the
// cube. The full sweep of all 16,777,216 colours (all 257 x 257 x 257 with -1) is DISABLED_
// by default; the README gives the command that runs it.
//
// The scan is the tests' own of many colours at once (talben_fixtures.h); it is checked
// against the plain one of reference/palette_scan.h first, on the colours where ties sit.
#include "common/format/palette_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "reference/palette_scan.h"
#include "support/test_support.h"
#include "talben_fixtures.h"

namespace {

using pg2::nearest_palette_index;
using talben_test::scan_palette_indices;
using talben_test::ScanColour;

constexpr int kMissing = -1;

// Compares the two matchers on every colour checked, a batch at a time, and reports the first
// few where they differ. A byte past the end of the file is -1 to the scan and 0 to the
// reader: both must find the same entry.
class Mismatches {
  public:
    void check(int r, int g, int b) {
        pending_.push_back({r, g, b});
        if (pending_.size() == kBatch) compare();
    }
    // How many of the colours checked the matchers differ on.
    int count() {
        compare();
        return count_;
    }

  private:
    static constexpr std::size_t kBatch = 4096;

    void compare() {
        const std::vector<std::uint8_t> scanned = scan_palette_indices(pending_);
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            const auto [r, g, b] = pending_[k];
            const int fast = nearest_palette_index(std::max(r, 0), std::max(g, 0), std::max(b, 0));
            const int scan = scanned[k];
            if (fast != scan && ++count_ <= 10) {
                ADD_FAILURE() << "(" << r << ", " << g << ", " << b << "): fast " << fast
                              << ", scan " << scan;
            }
        }
        pending_.clear();
    }

    std::vector<ScanColour> pending_;
    int count_ = 0;
};

// Every palette entry and the colours up to 3 away in each component, within -1 to 255.
std::vector<ScanColour> entries_and_neighbours() {
    constexpr int kReach = 3;
    std::vector<ScanColour> colours;
    for (const pg2::PaletteColour& c : pg2::kPg2MapPalette) {
        for (int dr = -kReach; dr <= kReach; ++dr)
            for (int dg = -kReach; dg <= kReach; ++dg)
                for (int db = -kReach; db <= kReach; ++db) {
                    const int r = c.red + dr, g = c.green + dg, b = c.blue + db;
                    if (r < kMissing || g < kMissing || b < kMissing) continue;
                    if (r > 255 || g > 255 || b > 255) continue;
                    colours.push_back({r, g, b});
                }
    }
    return colours;
}

// The tests' scan of many colours at once gives the plain scan's entry: on every entry and its
// neighbours, where ties between entries sit, and with a byte missing in each place.
TEST(PaletteMatcher, ScanOfManyColoursIsThePlainScan) {
    std::vector<ScanColour> colours = entries_and_neighbours();
    constexpr int kStep = 3;
    for (int a = kMissing; a <= 255; a += kStep) {
        for (int b = kMissing; b <= 255; b += kStep) {
            colours.push_back({kMissing, a, b});
            colours.push_back({a, kMissing, b});
            colours.push_back({a, b, kMissing});
        }
    }
    const std::vector<std::uint8_t> scanned = scan_palette_indices(colours);
    int mismatches = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const auto [r, g, b] = colours[k];
        const int plain = reference::scan_palette_index(r, g, b);
        if (scanned[k] != plain && ++mismatches <= 10) {
            ADD_FAILURE() << "(" << r << ", " << g << ", " << b << "): " << int{scanned[k]}
                          << ", the plain scan " << plain;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PaletteMatcher, AgreesWithScanOnEntriesAndTheirNeighbours) {
    Mismatches m;
    for (const auto [r, g, b] : entries_and_neighbours())
        m.check(r, g, b);
    EXPECT_EQ(m.count(), 0);
}

// Every palette colour is matched to an entry of that same colour (the first of the 56 blacks
// for black): a pixel already in a game colour keeps it, which is how korvex and pg2-slices
// tell a painted pixel from one that only took the game's colour.
TEST(PaletteMatcher, EveryPaletteColourKeepsItsColour) {
    for (int entry = 0; entry < pg2::kPaletteSize; ++entry) {
        const std::uint32_t colour = pg2::palette_colour(entry);
        EXPECT_EQ(pg2::palette_colour(pg2::nearest_palette_index_of(colour)), colour)
            << "entry " << entry;
    }
}

// A byte past the end of the file is -1 in any of the three places.
TEST(PaletteMatcher, AgreesWithScanWhereBytesAreMissing) {
    Mismatches m;
    for (int a = kMissing; a <= 255; ++a) {
        for (int b = kMissing; b <= 255; ++b) {
            m.check(kMissing, a, b);
            m.check(a, kMissing, b);
            m.check(a, b, kMissing);
        }
    }
    EXPECT_EQ(m.count(), 0);
}

// Both sides of every edge between boxes, for every value of the third component.
TEST(PaletteMatcher, AgreesWithScanAtBoxEdges) {
    Mismatches m;
    constexpr int kEdge = 8;
    for (int edge = kMissing; edge <= 255; edge += kEdge) {
        for (int side : {edge - 1, edge, edge + 1, edge + kEdge - 1}) {
            if (side < kMissing || side > 255) continue;
            for (int other = kMissing; other <= 255; other += 3) {
                for (int third = kMissing; third <= 255; ++third) {
                    m.check(side, other, third);
                    m.check(third, side, other);
                }
            }
        }
    }
    EXPECT_EQ(m.count(), 0);
}

// Colours scattered over the whole cube, as the worst-case benchmark picture has them.
TEST(PaletteMatcher, AgreesWithScanOnScatteredColours) {
    Mismatches m;
    constexpr std::uint32_t kScatter = 2654435761u;
    constexpr int kColours = 300000;
    for (int i = 0; i < kColours; ++i) {
        const std::uint32_t c = (static_cast<std::uint32_t>(i) * kScatter) & 0xFFFFFF;
        m.check(static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                static_cast<int>(c & 0xFF));
    }
    EXPECT_EQ(m.count(), 0);
}

// The same colours, 1 to 16 at a time through the call for a stretch of pixels; the scan
// takes them all at the end.
TEST(PaletteMatcher, StretchesAgreeWithScanOnScatteredColours) {
    constexpr std::uint32_t kScatter = 2654435761u;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> matched;
    std::uint32_t i = 0;
    for (int round = 0; round < 20000; ++round) {
        const int count = 1 + round % 16;
        std::uint32_t stretch[16];
        std::uint8_t indices[16];
        for (int k = 0; k < count; ++k)
            stretch[k] = (i++ * kScatter) & 0xFFFFFF;
        pg2::nearest_palette_indices_of(stretch, count, indices);
        colours.insert(colours.end(), stretch, stretch + count);
        matched.insert(matched.end(), indices, indices + count);
    }
    std::vector<ScanColour> scan_colours;
    for (const std::uint32_t c : colours) {
        scan_colours.push_back({static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                                static_cast<int>(c & 0xFF)});
    }
    const std::vector<std::uint8_t> expected = scan_palette_indices(scan_colours);
    int mismatches = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        if (matched[k] != expected[k] && ++mismatches <= 5)
            ADD_FAILURE() << "colour 0x" << std::hex << colours[k] << ": " << std::dec
                          << int{matched[k]} << ", the scan says " << int{expected[k]};
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PaletteMatcher, DISABLED_FullSweepAgreesWithScanOnEveryColour) {
    Mismatches m;
    for (int r = kMissing; r <= 255; ++r) {
        for (int g = kMissing; g <= 255; ++g) {
            for (int b = kMissing; b <= 255; ++b)
                m.check(r, g, b);
        }
    }
    EXPECT_EQ(m.count(), 0);
}

}  // namespace

namespace {

// The committed box table is what make_palette_boxes makes from the palette now: a palette
// edited without remaking the table would leave boxes without their nearest entries.
TEST(PaletteBoxes, CommittedTableIsUpToDate) {
    test_support::ScratchDir dir;
    const auto made = dir / "palette_boxes.inc";
    const auto run = test_support::run_program(MAKE_PALETTE_BOXES_EXE, {made.string()}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(test_support::read_file(made), test_support::read_file(PALETTE_BOXES_SOURCE))
        << "run make_palette_boxes common/format/palette_boxes.inc";
}

}  // namespace
