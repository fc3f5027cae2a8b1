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

// The first form of the table that `found` finds; false when it finds none.
bool first_form_there(std::string_view typed, const Extension& extension, FileFinder found,
                      InputName& input) {
    input = {typed, extension.lower};
    if (found(input.base, input.ending)) return true;
    if (ends_in_any_case(typed, extension.lower)) {
        const std::size_t base_size = typed.size() - extension.lower.size();
        input = {typed.substr(0, base_size), typed.substr(base_size)};
        if (found(input.base, input.ending)) return true;
    }
    input = {typed, extension.upper};
    return found(input.base, input.ending);
}

}  // namespace

bool file_is_there(std::string_view base, std::string_view ending) {
    FileName path;
    struct stat entry {};
    return path.set(base, ending) && stat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

InputName find_input_name(std::string_view typed, const Extension& extension, FileFinder found) {
    InputName input;
    if (first_form_there(typed, extension, found, input)) return input;
    return {typed, extension.lower};
}

bool input_is_there(std::string_view typed, const Extension& extension, FileFinder found) {
    InputName input;
    return first_form_there(typed, extension, found, input);
}

}  // namespace pg2
