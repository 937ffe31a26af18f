// The text-mode translation done the plain way, a byte at a time: what the
// tests hold the real one against.
#pragma once

#include <string>

namespace clipdump::reference {

inline std::string Translated(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace clipdump::reference
