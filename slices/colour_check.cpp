// Colour check: every pixel matched with the PG2 map palette as talben matches it, through the
// memo of colours matched before (common/format/palette_matcher.h); the pixels that change
// counted by colour in a table of their own.
#include "slices/colour_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/format/palette_matcher.h"

namespace slices {
namespace {

using pg2::PaletteColour;

PaletteColour colour_from(std::uint32_t colour) {
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

// The colour of the palette entry that `colour` becomes.
std::uint32_t game_colour(pg2::NearestMemo& memo, std::uint32_t colour) {
    return pg2::palette_colour(pg2::nearest_remembered(memo, colour));
}

// ---- The tally --------------------------------------------------------------------------

// The pixels that change, counted by colour in an open-addressed table with room for twice
// the colours a slice can hold, so that a probe ends soon; slots in use are listed, so that
// clearing the table for the next slice costs what the slice used.
constexpr int kTallyBits = 20;
constexpr std::uint32_t kTallySlots = 1u << kTallyBits;
constexpr std::uint32_t kTaken = 0xFF000000;  // set in every key in use
static_assert(kTallySlots >= 2 * kSlicePixels);
struct Tally {
    std::uint32_t keys[kTallySlots];
    int pixels[kTallySlots];
    std::uint32_t used[kSlicePixels];
    int used_count;
};

void count_change(Tally& tally, std::uint32_t colour) {
    const std::uint32_t key = colour | kTaken;
    std::uint32_t slot = key * 2654435761u >> (32 - kTallyBits);
    while (tally.keys[slot] != key && tally.keys[slot] != 0)
        slot = (slot + 1) & (kTallySlots - 1);
    if (tally.keys[slot] == 0) {
        tally.keys[slot] = key;
        tally.used[tally.used_count++] = slot;
    }
    ++tally.pixels[slot];
}

// Whether change a goes before change b: more pixels first; of as many, the lower colour.
bool commoner(const ColourChange& a, const ColourChange& b) {
    if (a.pixels != b.pixels) return a.pixels > b.pixels;
    const auto key = [](const PaletteColour& c) {
        return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
    };
    return key(a.from) < key(b.from);
}

// ---- The line ---------------------------------------------------------------------------

void append(CheckLine& line, std::size_t& used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void append(CheckLine& line, std::size_t& used, const char* format, ...) {
    if (used >= sizeof line.text) return;
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line.text + used, sizeof line.text - used, format, arguments);
    va_end(arguments);
    if (length > 0) used = std::min(used + static_cast<std::size_t>(length), sizeof line.text);
}

void append_share(CheckLine& line, std::size_t& used, int changed) {
    constexpr long long kTenthsOfAll = 1000;  // 100.0 %
    const long long tenths =
        (2 * kTenthsOfAll * changed + kSlicePixels) / (2 * static_cast<long long>(kSlicePixels));
    if (changed > 0 && tenths == 0) {
        append(line, used, "< 0.05 %%");
    } else if (changed < kSlicePixels && tenths == kTenthsOfAll) {
        append(line, used, "> 99.95 %%");
    } else {
        append(line, used, "%lld.%lld %%", tenths / 10, tenths % 10);
    }
}

void append_colour(CheckLine& line, std::size_t& used, const PaletteColour& c) {
    append(line, used, "(%d, %d, %d)", c.red, c.green, c.blue);
}

// ---- The check picture ------------------------------------------------------------------

constexpr int kMidGrey = 128;

std::uint8_t dimmed(std::uint8_t channel) {
    return static_cast<std::uint8_t>((channel + kMidGrey) / 2);
}

}  // namespace

SliceCheck check_slice(SliceColours colours) {
    static pg2::NearestMemo memo;
    static Tally tally;
    SliceCheck check;
    for (std::size_t at = 0; at < colours.size(); at += pg2::kPixelBytes) {
        const std::uint32_t colour = pg2::colour_of(colours.data() + at);
        if (game_colour(memo, colour) == colour) continue;
        count_change(tally, colour);
        ++check.changed_pixels;
    }
    for (int k = 0; k < tally.used_count; ++k) {
        const std::uint32_t slot = tally.used[k];
        const std::uint32_t colour = tally.keys[slot] & ~kTaken;
        const ColourChange change = {colour_from(colour), colour_from(game_colour(memo, colour)),
                                     tally.pixels[slot]};
        tally.keys[slot] = 0;
        tally.pixels[slot] = 0;
        ColourChange* end = check.commonest + check.change_count;
        if (check.change_count == kChangesShown && !commoner(change, end[-1])) continue;
        if (check.change_count < kChangesShown) ++check.change_count, ++end;
        ColourChange* at = std::upper_bound(check.commonest, end - 1, change, commoner);
        std::move_backward(at, end - 1, end);
        *at = change;
    }
    tally.used_count = 0;
    return check;
}

void format_check_line(const char* slice_name, const SliceCheck& check, CheckLine& line) {
    std::size_t used = 0;
    line.text[0] = '\0';
    const bool one = check.changed_pixels == 1;
    append(line, used, "%s: %d %s (", slice_name, check.changed_pixels,
           one ? "pixel changes" : "pixels change");
    append_share(line, used, check.changed_pixels);
    append(line, used, ")");
    for (int k = 0; k < check.change_count; ++k) {
        const ColourChange& change = check.commonest[k];
        append(line, used, k == 0 ? ": " : ", ");
        append_colour(line, used, change.from);
        append(line, used, " becomes ");
        append_colour(line, used, change.to);
        append(line, used, " %d %s", change.pixels, change.pixels == 1 ? "time" : "times");
    }
    append(line, used, ".");
}

void paint_check_picture(WholeMap& map) {
    static pg2::NearestMemo memo;
    for (int y = 0; y < pg2::kMapSide; ++y) {
        std::uint8_t* pixel = map_row(map, y);
        for (int x = 0; x < pg2::kMapSide; ++x, pixel += pg2::kPixelBytes) {
            const std::uint32_t colour = pg2::colour_of(pixel);
            if (game_colour(memo, colour) != colour) {
                pixel[0] = kChangeMark.blue;
                pixel[1] = kChangeMark.green;
                pixel[2] = kChangeMark.red;
            } else {
                for (int channel = 0; channel < pg2::kPixelBytes; ++channel)
                    pixel[channel] = dimmed(pixel[channel]);
            }
        }
    }
}

}  // namespace slices
