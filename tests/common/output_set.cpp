// A small program over the output module, for its tests: for each argument NAME it writes an
// output of one set holding the text "new NAME"; an argument NAME=KEEP keeps the old file at
// NAME under KEEP (keep_old_output_as), and NAME=KEEP1=KEEP2 asks for each in turn. Then it commits the set. Status 0 when the set is
// written; otherwise "Could not write FAILED" and status 4.
#include <cstdio>
#include <cstring>

#include "common/format/file_name.h"
#include "common/io/output_file.h"

namespace {

constexpr int kWritten = 0;
constexpr int kFailed = 4;

int report_failure() {
    std::printf("Could not write %s\n", pg2::failed_output_name());
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    pg2::guard_outputs_against_signals();
    for (int i = 1; i < argc; ++i) {
        pg2::FileName name;
        const char* keep = std::strchr(argv[i], '=');
        const int name_length = keep != nullptr ? static_cast<int>(keep - argv[i])
                                                : static_cast<int>(std::strlen(argv[i]));
        if (!name.format("%.*s", name_length, argv[i])) return report_failure();
        const auto write_body = [&](std::FILE* file) {
            return std::fprintf(file, "new %s", name.c_str()) > 0;
        };
        if (pg2::write_output_file(name.c_str(), "output_set", write_body) != pg2::kOutputWritten) {
            pg2::discard_output_files();
            return report_failure();
        }
        // NAME=KEEP1=KEEP2 asks for each keep name in turn; the last one asked for holds.
        for (; keep != nullptr; keep = std::strchr(keep + 1, '=')) {
            pg2::FileName keep_name;
            const char* end = std::strchr(keep + 1, '=');
            const int keep_length = end != nullptr ? static_cast<int>(end - keep - 1)
                                                   : static_cast<int>(std::strlen(keep + 1));
            if (!keep_name.format("%.*s", keep_length, keep + 1)) return report_failure();
            pg2::keep_old_output_as(name.c_str(), keep_name.c_str());
        }
    }
    if (pg2::commit_output_files() != pg2::kOutputWritten) return report_failure();
    return kWritten;
}
