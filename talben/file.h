// Files opened by talben's steps, and by the shape viewer: closed when the step that
// opened them returns. A file whose close must be checked (an output) is released and
// closed by hand.
#pragma once

#include <cstdio>
#include <memory>

namespace talben {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace talben
