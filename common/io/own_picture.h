// A program's verdict on a picture at one of its outputs' names (common/io/output_set.h):
// its own when it is a marked picture (common/format/marked_bmp.h) of the size it writes with
// one of the marks it replaces.
#pragma once

#include <initializer_list>

#include "common/format/marked_bmp.h"

namespace pg2 {

// Whether the file `name` is a marked picture of `width` x `height`, of 24 bits or of another
// of `depths`, whose bytes 6 to 9 hold its check value with one of `marks`. Read front to back
// in large blocks, unbuffered.
bool is_own_picture(const char* name, int width, int height, std::initializer_list<BmpMark> marks,
                    std::initializer_list<int> depths = {24});

}  // namespace pg2
