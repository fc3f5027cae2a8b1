// make_palette_boxes: writes common/format/palette_boxes.inc, the table of palette entries that
// can be nearest somewhere in each box of the colour cube, for talben's palette matcher.
//
//   make_palette_boxes OUTPUT
//
// The colour cube, components 0 to 255, is cut into 32 x 32 x 32 boxes 8 values wide. Box
// number (r << 10) | (g << 5) | b covers red r, green g, blue b, counted in boxes.
//
// An entry is left out of a box when it can never be the nearest entry there, as the
// 256-entry scan finds it (least sum of component differences, lowest index on a tie):
// - of entries with the same colour, only the lowest index can win;
// - an entry whose least distance to the box exceeds the least greatest distance of any
//   entry is farther than that entry from every colour of the box;
// - an entry e that another entry g is at least as near to everywhere in the box, strictly
//   nearer or as near with the lower index, loses every colour of the box to g or to an
//   entry nearer still. The most that d(c, g) - d(c, e) reaches over the box is a sum over
//   the axes, and along one axis |c - g| - |c - e| only grows or only falls, so its most
//   is at one end of the box's span.
// The kept entries of a box are listed in ascending index order, so that comparing a
// colour with them in that order and keeping the first of the nearest gives the scan's
// index, ties included. They are stored in groups of four entries, one group or two per
// box, which the matcher compares with a colour all at once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/format/palette.h"
#include "palette_files.h"

namespace {

constexpr int kBoxesPerAxis = 32;
constexpr int kBoxEdge = 8;
constexpr int kGroupSize = 4;

struct Span {
    int low;
    int high;
};

Span box_span(int box) {
    return {box * kBoxEdge, box * kBoxEdge + kBoxEdge - 1};
}

int component(const pg2::PaletteColour& c, int axis) {
    return axis == 0 ? c.red : axis == 1 ? c.green : c.blue;
}

int least_distance(const pg2::PaletteColour& c, const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int v = component(c, axis);
        sum += std::max({box[axis].low - v, v - box[axis].high, 0});
    }
    return sum;
}

int greatest_distance(const pg2::PaletteColour& c, const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int v = component(c, axis);
        sum += std::max(std::abs(v - box[axis].low), std::abs(v - box[axis].high));
    }
    return sum;
}

// The most that d(c, g) - d(c, e) reaches over the colours c of the box.
int most_closer(const pg2::PaletteColour& g, const pg2::PaletteColour& e, const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int vg = component(g, axis), ve = component(e, axis);
        const int lo = box[axis].low, hi = box[axis].high;
        sum +=
            std::max(std::abs(lo - vg) - std::abs(lo - ve), std::abs(hi - vg) - std::abs(hi - ve));
    }
    return sum;
}

std::vector<int> kept_entries(const std::vector<int>& distinct, const Span (&box)[3]) {
    const auto& palette = pg2::kPg2MapPalette;
    int bound = 1 << 30;
    for (int i : distinct)
        bound = std::min(bound, greatest_distance(palette[i], box));
    std::vector<int> near;
    for (int i : distinct)
        if (least_distance(palette[i], box) <= bound) near.push_back(i);
    std::vector<int> kept;
    for (int e : near) {
        const bool beaten = std::any_of(near.begin(), near.end(), [&](int g) {
            if (g == e) return false;
            const int closer = most_closer(palette[g], palette[e], box);
            return closer < 0 || (closer == 0 && g < e);
        });
        if (!beaten) kept.push_back(e);
    }
    return kept;
}

// The kept entries of every box, padded to a whole number of groups of kGroupSize by
// repeating the last one (a repeat is never strictly nearer, so it never wins). Boxes that
// keep the same entries share their groups; groups of one-group sets come first, then the
// sets of two groups, so that a box's first group number tells how many it has.
struct Groups {
    std::vector<int> box_group;
    std::vector<std::vector<int>> groups;  // kGroupSize entries each
    int one_group_sets = 0;
    int most = 0;
};

Groups make_groups(const std::vector<int>& distinct) {
    std::vector<std::vector<int>> box_sets;
    for (int r = 0; r < kBoxesPerAxis; ++r) {
        for (int g = 0; g < kBoxesPerAxis; ++g) {
            for (int b = 0; b < kBoxesPerAxis; ++b) {
                const Span box[3] = {box_span(r), box_span(g), box_span(b)};
                box_sets.push_back(kept_entries(distinct, box));
            }
        }
    }
    Groups made;
    std::map<std::vector<int>, int> first_group;
    for (const int wanted_groups : {1, 2}) {
        for (const std::vector<int>& kept : box_sets) {
            const int groups = (static_cast<int>(kept.size()) + kGroupSize - 1) / kGroupSize;
            if (groups > 2) {
                std::printf("a box keeps %zu entries, more than two groups\n", kept.size());
                std::exit(1);
            }
            if (groups != wanted_groups || first_group.count(kept) != 0) continue;
            first_group[kept] = static_cast<int>(made.groups.size());
            std::vector<int> padded = kept;
            padded.resize(static_cast<std::size_t>(groups * kGroupSize), kept.back());
            for (int k = 0; k < groups; ++k)
                made.groups.emplace_back(padded.begin() + k * kGroupSize,
                                         padded.begin() + (k + 1) * kGroupSize);
        }
        if (wanted_groups == 1) made.one_group_sets = static_cast<int>(made.groups.size());
    }
    for (const std::vector<int>& kept : box_sets) {
        made.box_group.push_back(first_group[kept]);
        made.most = std::max(made.most, static_cast<int>(kept.size()));
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_palette_boxes OUTPUT\n");
        return 2;
    }
    const Groups made = make_groups(palette_files::distinct_entries());
    const std::size_t boxes = made.box_group.size();

    std::string text =
        "// The palette entries that can be nearest in each box of the colour cube, made by\n"
        "// tools/make_palette_boxes from the PG2 map palette; do not edit. Box\n"
        "// (r << 10) | (g << 5) | b keeps the 4 entries of group g = kBoxGroup[box], from\n"
        "// kGroupEntries[4 * g] on, and the 4 of group g + 1 after them when g >= kOneGroupSets,\n"
        "// in ascending index order, the last one repeated to fill the groups.\n"
        "// clang-format off\n";
    text += "inline constexpr int kOneGroupSets = " + std::to_string(made.one_group_sets) + ";\n";
    text += "inline constexpr std::uint16_t kBoxGroup[" + std::to_string(boxes) + "] = {";
    for (std::size_t i = 0; i < boxes; ++i) {
        text += i % 16 == 0 ? "\n    " : " ";
        text += std::to_string(made.box_group[i]) + ",";
    }
    text += "\n};\n";
    text += "inline constexpr std::uint8_t kGroupEntries[" +
            std::to_string(made.groups.size() * kGroupSize) + "] = {";
    for (std::size_t i = 0; i < made.groups.size(); ++i) {
        for (int k = 0; k < kGroupSize; ++k) {
            text += i % 4 == 0 && k == 0 ? "\n    " : " ";
            text += std::to_string(made.groups[i][static_cast<std::size_t>(k)]) + ",";
        }
    }
    text += "\n};\n";
    text += "// clang-format on\n";

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::printf("Could not open %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::printf("Could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu boxes, %zu groups (%d sets of one group), at most %d entries in a box\n",
                boxes, made.groups.size(), made.one_group_sets, made.most);
    return 0;
}
