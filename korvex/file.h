// Files opened by KORVEX's steps: closed when the step that opened them returns.
#pragma once

#include <cstdio>
#include <memory>

namespace korvex {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace korvex
