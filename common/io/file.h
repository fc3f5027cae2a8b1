// Files opened by the programs' steps: closed when the step that opened them returns. A
// file whose close must be checked (an output) is released and closed by hand.
#pragma once

#include <cstdio>
#include <memory>

namespace pg2 {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace pg2
