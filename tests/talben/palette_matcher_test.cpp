// The fast matcher against the 256-entry scan it stands in for. The normal run checks a
// sample chosen where a box-based matcher goes wrong: every palette entry and its
// neighbours (ties and box edges sit there), every colour with a missing byte (-1 to the
// scan, read as 0 by the reader), the edges of the boxes, and a scattered spread of the
// cube. The full sweep of all 16,777,216 colours (all 257 x 257 x 257 with -1) is DISABLED_
// by default; the README gives the command that runs it.
#include "common/format/palette_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "reference/palette_scan.h"
#include "support/test_support.h"

namespace {

using pg2::nearest_palette_index;
using reference::scan_palette_index;

constexpr int kMissing = -1;

// Counts the colours where the two matchers differ and reports the first few. A byte past
// the end of the file is -1 to the scan and 0 to the reader: both must find the same entry.
struct Mismatches {
    int count = 0;
    void check(int r, int g, int b) {
        const int fast = nearest_palette_index(std::max(r, 0), std::max(g, 0), std::max(b, 0));
        const int scan = scan_palette_index(r, g, b);
        if (fast == scan) return;
        if (++count <= 10) {
            ADD_FAILURE() << "(" << r << ", " << g << ", " << b << "): fast " << fast << ", scan "
                          << scan;
        }
    }
};

TEST(PaletteMatcher, AgreesWithScanOnEntriesAndTheirNeighbours) {
    Mismatches m;
    constexpr int kReach = 3;
    for (const pg2::PaletteColour& c : pg2::kPg2MapPalette) {
        for (int dr = -kReach; dr <= kReach; ++dr)
            for (int dg = -kReach; dg <= kReach; ++dg)
                for (int db = -kReach; db <= kReach; ++db) {
                    const int r = c.red + dr, g = c.green + dg, b = c.blue + db;
                    if (r < kMissing || g < kMissing || b < kMissing) continue;
                    if (r > 255 || g > 255 || b > 255) continue;
                    m.check(r, g, b);
                }
    }
    EXPECT_EQ(m.count, 0);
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
    EXPECT_EQ(m.count, 0);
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
    EXPECT_EQ(m.count, 0);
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
    EXPECT_EQ(m.count, 0);
}

// The same colours, 1 to 16 at a time through the call for a stretch of pixels.
TEST(PaletteMatcher, StretchesAgreeWithScanOnScatteredColours) {
    constexpr std::uint32_t kScatter = 2654435761u;
    int mismatches = 0;
    std::uint32_t i = 0;
    for (int round = 0; round < 20000; ++round) {
        const int count = 1 + round % 16;
        std::uint32_t colours[16];
        std::uint8_t indices[16];
        for (int k = 0; k < count; ++k)
            colours[k] = (i++ * kScatter) & 0xFFFFFF;
        pg2::nearest_palette_indices_of(colours, count, indices);
        for (int k = 0; k < count; ++k) {
            const std::uint32_t c = colours[k];
            const int expected = reference::scan_palette_index(static_cast<int>(c >> 16),
                                                               static_cast<int>(c >> 8 & 0xFF),
                                                               static_cast<int>(c & 0xFF));
            if (indices[k] != expected && ++mismatches <= 5)
                ADD_FAILURE() << "colour 0x" << std::hex << c << ": " << std::dec << int{indices[k]}
                              << ", the scan says " << expected;
        }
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
    EXPECT_EQ(m.count, 0);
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
