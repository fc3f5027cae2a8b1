// The name of the file a tool reads, formed from a name on its command line. The name is
// meant without its extension (`talben map4511` reads map4511.bmp and writes map4511.shp),
// and that form is tried first. Only where no file of that name is there, two other forms
// are tried, in this order:
//
// | Typed name        | Read             | Outputs named after | Why                           |
// |-------------------|------------------|---------------------|-------------------------------|
// | map4511           | map4511.bmp      | map4511             | the usual form                |
// | C:\m\map4511.bmp  | C:\m\map4511.bmp | C:\m\map4511        | a file manager passes a file  |
// |                   |                  |                     | dropped on a program whole    |
// | map4511           | map4511.BMP      | map4511             | a file copied from Windows,   |
// |                   |                  |                     | on a file system that tells   |
// |                   |                  |                     | case apart                    |
//
// The second form takes the extension in any case (.bmp, .BMP, .Bmp). When no form is
// there, the usual one stays, so that the tool's message names the file it was asked for.
#pragma once

#include <string_view>

namespace pg2 {

// An extension as the tools write it, and in upper case.
struct Extension {
    std::string_view lower;  // ".bmp"
    std::string_view upper;  // ".BMP"
};

// The input file is `base` followed by `ending`; the outputs are `base` followed by their
// own extensions.
struct InputName {
    std::string_view base;
    std::string_view ending;
};

// True when there is a file `base` followed by `ending` to read: any entry but a folder.
using FileFinder = bool (*)(std::string_view base, std::string_view ending);
bool file_is_there(std::string_view base, std::string_view ending);

// The input name for `typed`, in the first form of the table that `found` finds, or in the
// usual form when it finds none. The views point into `typed` and `extension`.
InputName find_input_name(std::string_view typed, const Extension& extension,
                          FileFinder found = file_is_there);

// True when `found` finds `typed` in one of the forms of the table: a file for the tool to
// read, even where `typed` is also one of its options (standard_options.h).
bool input_is_there(std::string_view typed, const Extension& extension,
                    FileFinder found = file_is_there);

}  // namespace pg2
