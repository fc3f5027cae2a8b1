// Colour check: every pixel matched with the PG2 map palette as talben matches it
// (pg2::nearest_palette_index), through a table of the colours matched before, whose slots
// also count the pixels of their colour that change; the counts tallied by colour at the end.
#include "slices/colour_check.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "common/format/palette_matcher.h"

namespace slices {
namespace {

using pg2::PaletteColour;

// A colour as red << 16 | green << 8 | blue, the form the palette matcher takes.
constexpr std::uint32_t colour_key(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue);
}

// The colour of a pixel stored blue, green, red.
std::uint32_t pixel_key(const std::uint8_t* pixel) {
    return colour_key(pixel[2], pixel[1], pixel[0]);
}

PaletteColour colour_of(std::uint32_t key) {
    return {static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
            static_cast<std::uint8_t>(key)};
}

constexpr std::array<std::uint32_t, pg2::kPaletteSize> kPaletteKeys = [] {
    std::array<std::uint32_t, pg2::kPaletteSize> keys{};
    for (int i = 0; i < pg2::kPaletteSize; ++i) {
        const PaletteColour& c = pg2::kPg2MapPalette[i];
        keys[i] = colour_key(c.red, c.green, c.blue);
    }
    return keys;
}();

// ---- Colours matched before -------------------------------------------------------------

// The nearest palette entry of colours matched before, by a hash of the colour, as talben's
// reader keeps them (talben/bmp_reader.cpp): a map repeats its colours far more often than it
// has new ones. A slot holds a colour's key with the top byte set, or 0 when empty; a colour
// whose slot another holds is matched again and takes the slot.
constexpr int kKnownBits = 12;
constexpr int kKnownSlots = 1 << kKnownBits;
constexpr std::uint32_t kKnownMark = 0xFF000000;
constexpr std::uint32_t kColourBits = 0xFFFFFF;
struct KnownColours {
    std::uint32_t keys[kKnownSlots] = {};
    std::uint8_t entries[kKnownSlots] = {};
};

std::uint32_t slot_of(std::uint32_t marked) {
    return marked * 2654435761u >> (32 - kKnownBits);
}

void match_into(KnownColours& known, std::uint32_t slot, std::uint32_t marked) {
    known.keys[slot] = marked;
    known.entries[slot] =
        static_cast<std::uint8_t>(pg2::nearest_palette_index_of(marked & kColourBits));
}

// The colour of the palette entry that `key` becomes.
std::uint32_t game_colour(KnownColours& known, std::uint32_t key) {
    const std::uint32_t marked = key | kKnownMark;
    const std::uint32_t slot = slot_of(marked);
    if (known.keys[slot] != marked) match_into(known, slot, marked);
    return kPaletteKeys[known.entries[slot]];
}

// ---- The tally --------------------------------------------------------------------------

// The changes are counted in the slots of the colours matched before: each slot counts the
// pixels of its colour that change, and hands its count over here when another colour takes
// the slot, and at the end of the slice. A colour may be handed over more than once; sorted by
// colour, its counts come together. Each hand-over holds at least one pixel, so there are no
// more than the slice's pixels. (Sorting the colour of every pixel that changes instead, the
// check of korvex's twelve sample slices, whose colours nearly all change, took 62 ms instead
// of 25.)
struct HandedOver {
    std::uint32_t key;
    int pixels;
};
HandedOver handed_over[kSlicePixels];

struct Tally {
    KnownColours known;
    int pixels[kKnownSlots] = {};  // the pixels of the slot's colour that change
    int handed = 0;                // in handed_over
};

void hand_over(Tally& tally, std::uint32_t slot) {
    if (tally.pixels[slot] == 0) return;
    handed_over[tally.handed++] = {tally.known.keys[slot] & kColourBits, tally.pixels[slot]};
    tally.pixels[slot] = 0;
}

// Takes the change of `key`, with `pixels` pixels, into the commonest if it has more pixels
// than one of them. The changes come in the order of their colours, so that of two with as
// many pixels the one with the lower colour stays ahead.
void keep_if_commoner(SliceCheck& check, std::uint32_t key, int pixels) {
    int at = check.change_count;
    while (at > 0 && check.commonest[at - 1].pixels < pixels)
        --at;
    if (at == kChangesShown) return;
    check.change_count = std::min(check.change_count + 1, kChangesShown);
    for (int k = check.change_count - 1; k > at; --k)
        check.commonest[k] = check.commonest[k - 1];
    const std::uint32_t becomes = kPaletteKeys[pg2::nearest_palette_index_of(key)];
    check.commonest[at] = {colour_of(key), colour_of(becomes), pixels};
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
    Tally tally;
    int changed = 0;
    for (std::size_t at = 0; at < colours.size(); at += pg2::kPixelBytes) {
        const std::uint32_t key = pixel_key(colours.data() + at);
        const std::uint32_t marked = key | kKnownMark;
        const std::uint32_t slot = slot_of(marked);
        if (tally.known.keys[slot] != marked) {
            hand_over(tally, slot);
            match_into(tally.known, slot, marked);
        }
        if (kPaletteKeys[tally.known.entries[slot]] != key) {
            ++tally.pixels[slot];
            ++changed;
        }
    }
    for (int slot = 0; slot < kKnownSlots; ++slot)
        hand_over(tally, static_cast<std::uint32_t>(slot));

    SliceCheck check;
    check.changed_pixels = changed;
    HandedOver* const end = handed_over + tally.handed;
    std::sort(handed_over, end,
              [](const HandedOver& a, const HandedOver& b) { return a.key < b.key; });
    for (const HandedOver* run = handed_over; run != end;) {
        int pixels = 0;
        const HandedOver* next = run;
        for (; next != end && next->key == run->key; ++next)
            pixels += next->pixels;
        keep_if_commoner(check, run->key, pixels);
        run = next;
    }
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
    KnownColours known;
    for (int y = 0; y < pg2::kMapSide; ++y) {
        std::uint8_t* pixel = map_row(map, y);
        for (int x = 0; x < pg2::kMapSide; ++x, pixel += pg2::kPixelBytes) {
            const std::uint32_t key = pixel_key(pixel);
            if (game_colour(known, key) != key) {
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
