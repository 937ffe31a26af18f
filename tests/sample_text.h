// The texts that every kind of test puts through the tool: the same bytes
// for the same size, made only when a test asks for them.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace clipdump::reference {

// `size` bytes of text in lines of random length, some of them empty, with
// CRs and high bytes (no UTF-8) between printable ones, and no NUL, which
// would end the clipboard's text.
inline std::string SampleText(std::size_t size) {
    std::mt19937 random(99);
    std::string text(size, ' ');
    for (char& c : text) {
        const unsigned r = random() % 256;
        c = r < 24   ? '\n'
            : r < 32 ? '\r'
            : r < 40 ? static_cast<char>(0x80 + random() % 0x80)
                     : static_cast<char>(' ' + r % 95);
    }
    return text;
}

// `size` bytes or a little more of valid UTF-8, as a toolkit that takes no
// other holds it: words of one to three bytes a letter, spaces, tabs and
// line ends of both kinds.
inline std::string Utf8SampleText(std::size_t size) {
    const char* words[] = {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xe2\x98\x83", "line", " ", "\r\n", "\n", "\t"};
    std::string text;
    for (std::mt19937 random(7); text.size() < size;) text += words[random() % std::size(words)];
    return text;
}

}  // namespace clipdump::reference
