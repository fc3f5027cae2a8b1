// File names: every name a program reads, writes or renames is held the same way, in a
// buffer of its own with room for the longest path Linux opens (PATH_MAX, 4096 bytes with
// the terminating zero; Windows stops at 260). No name takes memory from the heap: the one
// way a name can fail is to be too long to fit, and no file can have such a name.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace pg2 {

inline constexpr std::size_t kFileNameSize = 4096;

class FileName {
  public:
    // The name from a printf format. False, with the name empty, when it does not fit.
    bool format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(text_, sizeof text_, format, arguments);
        va_end(arguments);
        if (length >= 0 && static_cast<std::size_t>(length) < sizeof text_) return true;
        clear();
        return false;
    }
    // `base` followed by `extension`, as format does.
    bool set(std::string_view base, std::string_view extension = "") {
        return format("%.*s%.*s", static_cast<int>(base.size()), base.data(),
                      static_cast<int>(extension.size()), extension.data());
    }
    void clear() { text_[0] = '\0'; }
    const char* c_str() const { return text_; }

  private:
    char text_[kFileNameSize] = {};
};

}  // namespace pg2
