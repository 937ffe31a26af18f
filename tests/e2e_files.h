// Files and texts shared by the end-to-end tests.
#pragma once

#include <cstddef>
#include <string>

namespace clipdump::testing {

// The whole of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Writes `bytes` to a file named after `name` in the tests' temporary folder,
// and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// The first line of a file, without its LF: a value that a fixture wrote.
// "" when it cannot be read.
std::string FirstLineOf(const std::string& path);

// FirstLineOf `file` in the folder that the environment variable
// `dir_variable` names, as CTest hands a fixture's folder to its tests.
std::string FixtureValue(const char* dir_variable, const std::string& file);

// `size` bytes of printable text in lines of random length, with the odd CR
// and high byte; the same for the same size.
std::string SampleText(std::size_t size);

}  // namespace clipdump::testing
