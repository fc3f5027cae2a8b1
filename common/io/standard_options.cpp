// --help and --version (standard_options.h).
#include "common/io/standard_options.h"

#include <cstdio>
#include <cstring>

#include "common/format/version.h"

namespace pg2 {

bool answer_standard_option(int argc, const char* const argv[], const ToolHelp& tool,
                            const Extension* inputs) {
    if (argc != 2) return false;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (!help && std::strcmp(argv[1], "--version") != 0) return false;
    if (inputs != nullptr && input_is_there(argv[1], *inputs)) return false;
    if (help) {
        tool.usage();
        // Windows has no manual pages: there the zip's REFERENCE.txt holds them.
        std::printf("More in the manual page %s(1) (REFERENCE.txt on Windows) and in README.md.\n",
                    tool.page);
    } else {
        std::printf("%s %s\n", tool.name, PG2_VERSION);
    }
    return true;
}

}  // namespace pg2
