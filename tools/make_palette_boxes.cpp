// make_palette_boxes: writes talben/palette_boxes.inc, the table of palette entries that
// can be nearest somewhere in each box of the colour cube, for talben's palette matcher.
//
//   make_palette_boxes OUTPUT
//
// The colour cube, components -1 (a byte past the end of a bitmap file) to 255, is cut
// into 16 x 16 x 16 boxes 16 values wide; the first box of an axis also holds -1. Box
// number (r << 8) | (g << 4) | b covers red r, green g, blue b, counted in boxes.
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
// index, ties included.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "talben/bmp_reader.h"

namespace {

constexpr int kBoxesPerAxis = 16;
constexpr int kBoxEdge = 16;
constexpr int kLowestComponent = -1;

struct Span {
    int low;
    int high;
};

Span box_span(int box) {
    return {box == 0 ? kLowestComponent : box * kBoxEdge, box * kBoxEdge + kBoxEdge - 1};
}

int component(const talben::PaletteColour& c, int axis) {
    return axis == 0 ? c.red : axis == 1 ? c.green : c.blue;
}

int least_distance(const talben::PaletteColour& c, const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int v = component(c, axis);
        sum += std::max({box[axis].low - v, v - box[axis].high, 0});
    }
    return sum;
}

int greatest_distance(const talben::PaletteColour& c, const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int v = component(c, axis);
        sum += std::max(std::abs(v - box[axis].low), std::abs(v - box[axis].high));
    }
    return sum;
}

// The most that d(c, g) - d(c, e) reaches over the colours c of the box.
int most_closer(const talben::PaletteColour& g, const talben::PaletteColour& e,
                const Span (&box)[3]) {
    int sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const int vg = component(g, axis), ve = component(e, axis);
        const int lo = box[axis].low, hi = box[axis].high;
        sum +=
            std::max(std::abs(lo - vg) - std::abs(lo - ve), std::abs(hi - vg) - std::abs(hi - ve));
    }
    return sum;
}

std::vector<int> distinct_entries() {
    std::vector<int> entries;
    for (int i = 0; i < talben::kPaletteSize; ++i) {
        const talben::PaletteColour& c = talben::pg2_map_palette[i];
        const bool repeat = std::any_of(entries.begin(), entries.end(), [&](int k) {
            const talben::PaletteColour& d = talben::pg2_map_palette[k];
            return c.red == d.red && c.green == d.green && c.blue == d.blue;
        });
        if (!repeat) entries.push_back(i);
    }
    return entries;
}

std::vector<int> kept_entries(const std::vector<int>& distinct, const Span (&box)[3]) {
    const auto& palette = talben::pg2_map_palette;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_palette_boxes OUTPUT\n");
        return 2;
    }
    const std::vector<int> distinct = distinct_entries();
    std::vector<int> starts;
    std::vector<int> entries;
    int most = 0;
    for (int r = 0; r < kBoxesPerAxis; ++r) {
        for (int g = 0; g < kBoxesPerAxis; ++g) {
            for (int b = 0; b < kBoxesPerAxis; ++b) {
                const Span box[3] = {box_span(r), box_span(g), box_span(b)};
                const std::vector<int> kept = kept_entries(distinct, box);
                starts.push_back(static_cast<int>(entries.size()));
                entries.insert(entries.end(), kept.begin(), kept.end());
                most = std::max(most, static_cast<int>(kept.size()));
            }
        }
    }
    starts.push_back(static_cast<int>(entries.size()));

    std::string text =
        "// The palette entries that can be nearest in each box of the colour cube, made by\n"
        "// tools/make_palette_boxes from the PG2 map palette; do not edit. Box\n"
        "// (r << 8) | (g << 4) | b keeps kBoxEntries[kBoxStart[box]] to\n"
        "// kBoxEntries[kBoxStart[box + 1] - 1], in ascending index order.\n"
        "// clang-format off\n";
    text += "inline constexpr int kMostBoxEntries = " + std::to_string(most) + ";\n";
    auto put_table = [&text](const char* declaration, const std::vector<int>& values) {
        text += declaration;
        text += " = {";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += i % 16 == 0 ? "\n    " : " ";
            text += std::to_string(values[i]) + ",";
        }
        text += "\n};\n";
    };
    put_table("inline constexpr std::uint16_t kBoxStart[4097]", starts);
    put_table(("inline constexpr std::uint8_t kBoxEntries[" + std::to_string(entries.size()) + "]")
                  .c_str(),
              entries);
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
    std::printf("%zu boxes, %zu entries, at most %d in a box\n", starts.size() - 1, entries.size(),
                most);
    return 0;
}
