// Shape reader.
//
// The shape file format is laid out in common/format/shape_format.h. The reader takes the
// one-picture shapes laid out there and refuses, with the place where it found the damage:
// - a file that ends inside the 40-byte header, or inside a row's codes;
// - a file that does not begin with "1.10";
// - a header whose fixed fields (4 to 15 and 20 to 31) differ from a one-picture shape's;
// - a width or height (the 32-bit fields) outside 1 to 2048;
// - 16-bit size fields that differ from the low 16 bits of the 32-bit ones;
// - a skip code of 0 cells;
// - a value byte of 255, which stands for transparent cells and is written as skips;
// - a code that reaches past the picture's right edge;
// - bytes after the last row's code 0.
// A row may end before its last cell (the writer drops a skip to the row's end); the rest
// of it is transparent.
#include "common/io/shape_reader.h"

#include <algorithm>
#include <cstdio>

#include "common/format/little_endian.h"
#include "common/io/file.h"

namespace pg2 {
namespace {

// Header fields that hold the same value in every one-picture shape.
struct FixedField {
    int at;
    int width;  // bytes
    std::int32_t value;
};
constexpr FixedField kFixedFields[] = {
    {kVersionAt, 4, kShapeVersion},
    {kSizeFieldsOffsetAt, 4, kSizeFieldsOffset},
    {12, 4, 0},
    {20, 2, 0},
    {22, 2, 0},
    {24, 4, 0},
    {28, 4, 0},
};

constexpr const char* kFaultText[kShapeResultCount] = {
    "",
    "the file ends inside the 40-byte header",
    "the file does not begin with 1.10",
    "this header field is not that of a one-picture shape",
    "",  // the size has a message of its own
    "the 16-bit size disagrees with the 32-bit one",
    "the file ends inside a row",
    "a skip code counts 0 cells",
    "a run holds the value 255, which only skip codes may stand for",
    "a code reaches past the right edge of the picture",
    "bytes follow the last row",
};

std::uint8_t canvas[kViewCanvasCells];
long long width_value = 0;
long long height_value = 0;
long fault_at = 0;

std::uint8_t file_buffer[kMaxShapeFileSize + 1];

// The 2- or 4-byte field at `at`; check_header has made sure that the header is whole.
std::uint32_t field_at(std::span<const std::uint8_t> file, int at, int width) {
    const std::uint8_t* field = file.data() + at;
    return width == 2 ? get_le16(field) : get_le32(field);
}

std::int32_t signed32_at(std::span<const std::uint8_t> file, int at) {
    return static_cast<std::int32_t>(field_at(file, at, 4));
}

int fail(int result, long at) {
    fault_at = at;
    return result;
}

int check_header(std::span<const std::uint8_t> file) {
    if (file.size() < kShapeHeaderSize) return fail(kEndsInHeader, static_cast<long>(file.size()));
    if (!std::equal(std::begin(kShapeSignature), std::end(kShapeSignature), file.begin()))
        return fail(kNoSignature, 0);
    for (const FixedField& field : kFixedFields)
        if (field_at(file, field.at, field.width) != static_cast<std::uint32_t>(field.value))
            return fail(kNotOnePicture, field.at);
    // Worked out in 64 bits: a last column of 2147483647 must not wrap round to a small width.
    width_value = static_cast<long long>(signed32_at(file, kLastColumnAt)) + 1;
    height_value = static_cast<long long>(signed32_at(file, kLastRowAt)) + 1;
    if (width_value < 1 || width_value > kMaxShapeWidth) return fail(kSizeRefused, kLastColumnAt);
    if (height_value < 1 || height_value > kMaxShapeHeight) return fail(kSizeRefused, kLastRowAt);
    if (field_at(file, kLastRow16At, 2) != static_cast<std::uint32_t>(height_value - 1))
        return fail(kSizesDisagree, kLastRow16At);
    if (field_at(file, kLastColumn16At, 2) != static_cast<std::uint32_t>(width_value - 1))
        return fail(kSizesDisagree, kLastColumn16At);
    return kShapeDecoded;
}

// Decodes row y from file[at] on; on success `at` stands after the row's end-of-row code.
int decode_row(std::span<const std::uint8_t> file, std::size_t& at, int y, int width) {
    std::uint8_t* row = canvas + view_cell(0, y);
    int x = 0;
    for (;;) {
        if (at >= file.size()) return fail(kEndsInRow, static_cast<long>(at));
        const std::size_t code_at = at;
        const std::uint8_t code = file[at++];
        if (code == kEndOfRow) break;
        // Every other code has at least one byte after it.
        if (at >= file.size()) return fail(kEndsInRow, static_cast<long>(at));
        if (code == kSkipCode) {
            const int count = file[at++];
            if (count == 0) return fail(kEmptySkip, static_cast<long>(code_at));
            if (count > width - x) return fail(kPastRightEdge, static_cast<long>(code_at));
            std::fill_n(row + x, count, kTransparentCell);
            x += count;
        } else if (code % 2 == 0) {
            const int count = code / 2;
            const std::uint8_t value = file[at++];
            if (value == kTransparentCell)
                return fail(kTransparentValue, static_cast<long>(at - 1));
            if (count > width - x) return fail(kPastRightEdge, static_cast<long>(code_at));
            std::fill_n(row + x, count, value);
            x += count;
        } else {
            const std::size_t count = (code - 1u) / 2;
            if (count > file.size() - at) return fail(kEndsInRow, static_cast<long>(file.size()));
            if (static_cast<int>(count) > width - x)
                return fail(kPastRightEdge, static_cast<long>(code_at));
            const auto values = file.subspan(at, count);
            const auto bad = std::find(values.begin(), values.end(), kTransparentCell);
            if (bad != values.end())
                return fail(kTransparentValue, static_cast<long>(at + (bad - values.begin())));
            std::copy(values.begin(), values.end(), row + x);
            x += static_cast<int>(count);
            at += count;
        }
    }
    std::fill(row + x, row + width, kTransparentCell);
    return kShapeDecoded;
}

}  // namespace

const std::uint8_t (&view_canvas)[kViewCanvasCells] = canvas;
const long long& shape_width = width_value;
const long long& shape_height = height_value;
const long& shape_fault_at = fault_at;
const char* const (&shape_fault_text)[kShapeResultCount] = kFaultText;

int load_shape_file(const char* file_name, std::span<const std::uint8_t>& loaded) {
    const File file(std::fopen(file_name, "rb"));
    if (!file) return kShapeNotOpened;
    const std::size_t size = std::fread(file_buffer, 1, sizeof file_buffer, file.get());
    if (std::ferror(file.get())) return kShapeNotOpened;
    loaded = std::span<const std::uint8_t>(file_buffer, size);
    return kShapeLoaded;
}

int decode_shape(std::span<const std::uint8_t> file) {
    width_value = 0;
    height_value = 0;
    fault_at = 0;
    if (const int result = check_header(file); result != kShapeDecoded) return result;
    const int width = static_cast<int>(width_value);
    const int height = static_cast<int>(height_value);
    std::size_t at = kShapeHeaderSize;
    for (int y = 0; y < height; ++y)
        if (const int result = decode_row(file, at, y, width); result != kShapeDecoded)
            return result;
    if (at != file.size()) return fail(kBytesAfterLastRow, static_cast<long>(at));
    return kShapeDecoded;
}

void print_shape_damage(const char* file_name, int result) {
    std::printf("Damaged shape file %s at byte %ld: %s.\n", file_name, fault_at,
                kFaultText[result]);
}

}  // namespace pg2
