// Marked pictures: the 24-bit BMP files that a tool writes and may later replace without a
// word, because it can make them again: korvex's slices, and pg2-slices' slices and whole
// map. Anything else standing at such an output's name may hold hours of painting, and is
// kept.
//
// A marked picture is laid out as korvex lays out its slices: the 54-byte header of
// common/format/bmp_header.h for W x H pixels of 24 bits (its other fields 0), then the rows, bottom
// row first, blue, green, red, each padded to a multiple of 4 bytes. Its two reserved header
// fields, bytes 6 to 9, which picture readers ignore and paint programs save as 0, hold a
// 32-bit check value of the file's own pixel data (byte 54 to the end), little-endian,
// worked out with the seed of the writer's mark: so each writer tells its own files from the
// other's.
//
// Before a tool replaces such an output, it looks at what stands at the name
// (look_at_old_output):
//
// | At the name                                            | What happens               |
// |--------------------------------------------------------|----------------------------|
// | nothing                                                | the new file is written    |
// | a folder                                               | the set fails, as always   |
// | a symbolic link                                        | replaced; its target stays |
// |                                                        | untouched (no edit of ours)|
// | the layout above, W x H, bytes 6 to 9 the check value  | replaced                   |
// | of its pixels with a mark the writer replaces          |                            |
// | anything else (a paint program's save, pixels changed  | kept under the first free  |
// | in place, another size, no BMP at all, a file that     | name <name>.edit<N>.bmp,   |
// | cannot be read)                                        | N = 1, 2, ...              |
//
// A name taken by anything, a dangling link included, is not free. The kept file is the
// same file, linked under its new name just before the new one is renamed over the old
// name (common/io/output_file.h, keep_old_output_as); a set that fails keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "common/format/file_name.h"
#include "common/io/output_file.h"

namespace pg2 {

// Who wrote a marked picture; each mark has a seed of its own.
enum class BmpMark { kKorvexSlice, kSplitSlice, kJoinedMap };

// Bytes 6 to 9 of the header.
inline constexpr int kCheckValueAt = 6;

// The 32-bit check value of `count` bytes of pixel data, with `mark`'s seed.
std::uint32_t check_value(const std::uint8_t* pixels, std::size_t count, BmpMark mark);

// Writes the header of a marked picture of `width` x `height` at `file`, its check value 0.
void put_marked_bmp_header(std::uint8_t* file, int width, int height);

// The size of a marked picture of `width` x `height`.
std::size_t marked_bmp_size(int width, int height);

// Puts the check value of the pixel data of the `size` bytes of `file` into bytes 6 to 9.
void mark_bmp(std::uint8_t* file, std::size_t size, BmpMark mark);

// An output and what is to become of the file at its name.
struct KeptEdit {
    FileName name;
    bool keep = false;  // the old file is to be kept
    FileName edit;      // its edit name; empty when none could be formed
};

// For output `name`, a marked picture of `width` x `height`: looks at what stands at `name`
// and decides, by the table above, whether it is to be kept and under which edit name.
// Before the output is opened: the look needs a file descriptor of its own, which a low
// limit of open files leaves free only between two outputs (common/io/output_file.h).
void look_at_old_output(const char* name, int width, int height,
                        std::initializer_list<BmpMark> replaced, KeptEdit& kept);

// For the output of `kept`, opened: asks the set to keep the old file under its edit name
// (keep_old_output_as), when it is to be kept. An edit name that could not be formed fails
// the commit rather than lose the file.
void keep_old_output(const KeptEdit& kept);

// After the set has been committed: whether the old file of `kept.name` now stands at its
// edit name.
bool edit_kept(const KeptEdit& kept);

// After the set has been committed: "Kept the edited NAME as EDIT." on standard output for
// each of `kept` whose old file now stands at its edit name, in their order.
void print_kept_edits(std::span<const KeptEdit> kept);

// Writes output `name` of the set, a marked picture of `width` x `height`, with
// `write_body(FILE*)`, which returns whether all of its writes went through; what stands at
// `name` is looked at first, and kept when it is an edit. Returns kOutputWritten or
// kOutputFailed.
template <typename WriteBody>
int write_marked_output(const char* name, const char* tool, int width, int height,
                        std::initializer_list<BmpMark> replaced, KeptEdit& kept,
                        WriteBody&& write_body) {
    look_at_old_output(name, width, height, replaced, kept);
    std::FILE* file = open_output_file(name, tool);
    if (file == nullptr) return kOutputFailed;
    keep_old_output(kept);
    const bool writes_succeeded = write_body(file);
    return close_output_file(file, writes_succeeded);
}

}  // namespace pg2
