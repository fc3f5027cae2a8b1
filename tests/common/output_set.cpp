// A small program over the output set, for its tests. Each argument is an output, written with
// the text "new NAME":
//   NAME        replaced whatever stands there;
//   NAME:keep   the old file kept as an edit;
//   NAME:own    judged by a test of its own: a file whose text begins with "new " is the
//               program's own and replaced, anything else kept.
// Then the set is committed: status 0 and "Kept NAME as EDIT" for each old file kept, or the
// set's failure message and status 4.
#include "common/io/output_set.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/format/file_name.h"

namespace {

constexpr int kWritten = 0;
constexpr int kFailed = 4;

bool is_own(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    char start[4] = {};
    const bool own = std::fread(start, 1, sizeof start, file) == sizeof start &&
                     std::memcmp(start, "new ", sizeof start) == 0;
    std::fclose(file);
    return own;
}

int report_failure(const pg2::OutputSet& set) {
    pg2::print_write_failure(set);
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    pg2::guard_outputs_against_signals();
    pg2::OutputSet set("output_set");
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const std::string_view name = argument.substr(0, argument.find(':'));
        pg2::FileName output;
        if (!output.set(name) ||
            pg2::add_output(set, output.c_str(), argument.ends_with(":own") ? is_own : nullptr) < 0)
            return report_failure(set);
    }
    if (pg2::start_outputs(set) != pg2::kOutputWritten) return report_failure(set);
    for (int i = 0; i < set.count; ++i) {
        const std::string_view argument = argv[i + 1];
        const char* name = set.outputs[i].name.c_str();
        const pg2::FileLook& old = pg2::old_file(set, i);
        const bool judged = argument.ends_with(":own") && old.standing == pg2::Standing::kFile;
        if (argument.ends_with(":keep") || (judged && !is_own(name)) ||
            (argument.ends_with(":own") && old.standing == pg2::Standing::kOther))
            pg2::keep_old_file(set, i);
        const std::string bytes = std::string("new ") + name;
        std::FILE* stream = pg2::open_output(set, i);
        if (stream == nullptr ||
            !pg2::close_output(set, i, stream,
                               std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()))
            return report_failure(set);
    }
    if (pg2::commit_outputs(set) != pg2::kOutputWritten) return report_failure(set);
    for (int i = 0; i < set.count; ++i)
        if (const char* edit = pg2::kept_as(set, i))
            std::printf("Kept %s as %s\n", set.outputs[i].name.c_str(), edit);
    return kWritten;
}
