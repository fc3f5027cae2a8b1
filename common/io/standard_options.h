// --help and --version, the two options every tool takes. Each is an option only as the one
// argument of the command line: `korvex --help 45` names a text map --help, and talben and
// shp2bmp convert a picture or shape file of that name where their name forms find one
// (their drivers ask name_forms.h first), so a slice saved as --help.bmp is still converted.
//
//   --help      the tool's usage text, then the line that names its manual page and the
//               README (where everything else is told)
//   --version   the tool's name and the project version: "korvex 0.1"
//
// Both end the run with status 0 and touch no file.
#pragma once

namespace pg2 {

enum class StandardOption { kNone, kHelp, kVersion };

// The option that the command line `argv` of `argc` entries asks for: kNone unless its one
// argument is --help or --version.
StandardOption standard_option(int argc, const char* const argv[]);

// The tool's answer to `option` (not kNone): for kHelp `usage` and then the line naming the
// manual page `page`(1); for kVersion `name` and the version.
void answer_standard_option(StandardOption option, const char* name, const char* page,
                            void (*usage)());

}  // namespace pg2
