// A part of a text, as substr takes it, where substr would throw past the
// end, and the tool has no exceptions and no C++ runtime.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace clipdump::platform {

// `text` from `at` on, `count` bytes at most; empty past its end.
inline std::string_view Part(std::string_view text, std::size_t at, std::size_t count = std::string_view::npos) {
    at = std::min(at, text.size());
    return {text.data() + at, std::min(count, text.size() - at)};
}

}  // namespace clipdump::platform
