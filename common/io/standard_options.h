// --help and --version, the two options every tool takes. Each is an option only as the one
// argument of the command line: `korvex --help 45` names a text map --help, and talben and
// shp2bmp convert a picture or shape file of that name where their name forms find one
// (name_forms.h), so a slice saved as --help.bmp is still converted.
//
//   --help      the tool's usage text, then the line that names its manual page and the
//               README (where everything else is told)
//   --version   the tool's name and the project version: "korvex 0.1"
//
// Both end the run with status 0 and touch no file.
#pragma once

#include "common/io/name_forms.h"

namespace pg2 {

// The tool as the two options name it: `name` in --version, the manual page `page`(1) in
// --help, after the usage text that `usage` prints.
struct ToolHelp {
    const char* name;
    const char* page;
    void (*usage)();
};

// Answers the option the command line `argv` of `argc` entries asks for, and returns true; false
// when its one argument is neither --help nor --version, or, with `inputs`, names an input there
// as the tool's name forms find it.
bool answer_standard_option(int argc, const char* const argv[], const ToolHelp& tool,
                            const Extension* inputs = nullptr);

}  // namespace pg2
