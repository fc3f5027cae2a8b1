// Files opened by the programs' steps: closed when the step that opened them returns. A
// file whose close must be checked (an output) is released and closed by hand; the drivers
// write their outputs with write_all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace pg2 {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes `bytes` to `file`: whether all of them went.
inline bool write_all(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace pg2
