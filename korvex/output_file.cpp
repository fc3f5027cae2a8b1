#include "korvex/output_file.h"

#include <cstdio>

namespace korvex {

namespace {

// Output names are at most "Map99.map" or "map9923.bmp" long.
char failed_name[32];

void remember_failure(const char* name) {
    std::snprintf(failed_name, sizeof failed_name, "%s", name);
}

}  // namespace

const char* failed_output_name() {
    return failed_name;
}

std::FILE* open_output_file(const char* name) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) remember_failure(name);
    return file;
}

int close_output_file(std::FILE* file, const char* name, bool writes_succeeded) {
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (writes_succeeded && flushed && closed) return kOutputWritten;
    std::remove(name);
    remember_failure(name);
    return kOutputFailed;
}

}  // namespace korvex
