// Output files: each is created (or truncated), written front to back in one
// pass and closed before the next one is opened. When creating, writing or
// closing fails, a file that the run itself created is removed again, so that no
// damaged map or slice is left for the game to load, and its name is kept for
// the driver's message.
#pragma once

#include <cstdio>

namespace korvex {

inline constexpr int kOutputWritten = 0;
inline constexpr int kOutputFailed = 1;

// The name of the output file that could not be written; empty otherwise.
const char* failed_output_name();

std::FILE* open_output_file(const char* name);
int close_output_file(std::FILE* file, const char* name, bool writes_succeeded);

// Creates `name` and fills it with `write_body(FILE*)`, which returns whether
// all of its writes went through. Returns kOutputWritten or kOutputFailed.
template <typename WriteBody>
int write_output_file(const char* name, WriteBody&& write_body) {
    std::FILE* file = open_output_file(name);
    if (file == nullptr) return kOutputFailed;
    const bool writes_succeeded = write_body(file);
    return close_output_file(file, name, writes_succeeded);
}

}  // namespace korvex
