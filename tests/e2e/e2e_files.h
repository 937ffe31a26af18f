// Files and texts shared by the end-to-end tests.
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "sample_text.h"

namespace clipdump::testing {

using reference::SampleText;
using reference::Utf8SampleText;

// The whole of a file, or "" when it cannot be read. Read at once, not a
// byte at a time: the owners read their texts of many MiB with it, in the
// unoptimised sanitizer build too. (Inline, for the owners, which link
// nothing of the tests'.)
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A folder of this test program's own, under the tests' temporary folder:
// made on first use, open to every user (the compositors run as nobody),
// and removed with all that is in it when the program ends. Runs of the
// tests side by side, from two build trees or two users, never share a file.
// Ends with a slash.
const std::string& TestFolder();

// Writes `bytes` to the file `name` in TestFolder(), and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// WriteTempFile, and the file made readable by every user, whatever the
// umask: for the owners that run as the compositors' user.
std::string ReadableTempFile(const std::string& name, const std::string& bytes);

// The first line of a file, without its LF: a value that a fixture wrote.
// "" when it cannot be read.
std::string FirstLineOf(const std::string& path);

// FirstLineOf `file` in the folder that the environment variable
// `dir_variable` names, as CTest hands a fixture's folder to its tests.
std::string FixtureValue(const char* dir_variable, const std::string& file);

// What a case puts on the clipboard: bytes as written, or a sample text of a
// size. A sample is made only when its case runs, so that listing the tests
// (which CTest does under a time limit) does no work.
class CaseText {
public:
    CaseText(const char* bytes) : bytes_(bytes) {}
    CaseText(std::string bytes) : bytes_(std::move(bytes)) {}
    static CaseText Sample(std::size_t size) {
        CaseText text("");
        text.sample_size_ = size;
        return text;
    }
    std::string Bytes() const { return sample_size_ != 0 ? SampleText(sample_size_) : bytes_; }

private:
    std::string bytes_;
    std::size_t sample_size_ = 0;
};

// What a case expects on standard output: bytes as written, or kWhole, the
// case's whole text with each LF as CR LF.
using ExpectedOut = std::optional<std::string>;
inline constexpr std::nullopt_t kWhole = std::nullopt;

}  // namespace clipdump::testing
