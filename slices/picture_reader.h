// Picture reader: one BMP picture, in every format talben reads (common/io/bmp_decoder.h), of
// exactly the size it must have, into its place in the whole map.
#pragma once

namespace slices {

// Results of read_picture; each failure has printed its message.
inline constexpr int kPictureRead = 0;
inline constexpr int kPictureNotOpened = 1;  // "Could not open NAME."
inline constexpr int kPictureRefused = 2;    // not a BMP, a BMP not read, or of another size

// What the picture is, for the size it must have and the message that refuses another.
enum class PictureKind { kSlice, kWholeMap };

// Reads the BMP `file_name`, a slice or the whole map, into the whole map with its top left
// pixel at (x0, y0).
int read_picture(const char* file_name, PictureKind kind, int x0, int y0);

}  // namespace slices
