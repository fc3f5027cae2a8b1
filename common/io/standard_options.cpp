// --help and --version (standard_options.h).
#include "common/io/standard_options.h"

#include <cstdio>
#include <cstring>

#include "common/format/version.h"

namespace pg2 {

StandardOption standard_option(int argc, const char* const argv[]) {
    if (argc != 2) return StandardOption::kNone;
    if (std::strcmp(argv[1], "--help") == 0) return StandardOption::kHelp;
    if (std::strcmp(argv[1], "--version") == 0) return StandardOption::kVersion;
    return StandardOption::kNone;
}

void answer_standard_option(StandardOption option, const char* name, const char* page,
                            void (*usage)()) {
    if (option == StandardOption::kHelp) {
        usage();
        // Windows has no manual pages: there the zip's REFERENCE.txt holds them.
        std::printf("More in the manual page %s(1) (REFERENCE.txt on Windows) and in README.md.\n",
                    page);
    } else if (option == StandardOption::kVersion) {
        std::printf("%s %s\n", name, PG2_VERSION);
    }
}

}  // namespace pg2
