// The files of one name of talben's command line: the bitmap it reads and the shape file it
// writes, both named after the name's base (common/io/name_forms.h).
#pragma once

#include <string_view>

#include "common/format/file_name.h"
#include "common/io/name_forms.h"

namespace talben {

inline constexpr pg2::Extension kBmpForms = {".bmp", ".BMP"};
inline constexpr std::string_view kShpExtension = ".shp";

struct FileNames {
    pg2::FileName bmp;  // the base followed by its ending
    pg2::FileName shp;  // the base followed by ".shp"
};

// The names of an input name that find_input_name chose. False, with both names empty, when
// they are longer than any file name (common/format/file_name.h).
inline bool form_file_names(const pg2::InputName& input, FileNames& names) {
    if (names.bmp.set(input.base, input.ending) && names.shp.set(input.base, kShpExtension))
        return true;
    names.bmp.clear();
    names.shp.clear();
    return false;
}

}  // namespace talben
