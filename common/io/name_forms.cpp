// The input name's forms, tried in the order of the table in name_forms.h.
#include "common/io/name_forms.h"

#include <sys/stat.h>

#include "common/format/file_name.h"

namespace pg2 {
namespace {

char lower_case(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `name` ends in `extension` (lower case), whatever the case of its letters.
bool ends_in_any_case(std::string_view name, std::string_view extension) {
    if (name.size() < extension.size()) return false;
    const std::string_view end = name.substr(name.size() - extension.size());
    for (std::size_t i = 0; i < end.size(); ++i)
        if (lower_case(end[i]) != extension[i]) return false;
    return true;
}

}  // namespace

bool file_is_there(std::string_view base, std::string_view ending) {
    FileName path;
    struct stat entry {};
    return path.set(base, ending) && stat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

InputName find_input_name(std::string_view typed, const Extension& extension, FileFinder found) {
    const InputName usual{typed, extension.lower};
    if (found(usual.base, usual.ending)) return usual;
    if (ends_in_any_case(typed, extension.lower)) {
        const std::size_t base_size = typed.size() - extension.lower.size();
        const InputName whole{typed.substr(0, base_size), typed.substr(base_size)};
        if (found(whole.base, whole.ending)) return whole;
    }
    const InputName upper{typed, extension.upper};
    if (found(upper.base, upper.ending)) return upper;
    return usual;
}

}  // namespace pg2
