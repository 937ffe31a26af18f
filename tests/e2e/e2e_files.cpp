/*
 * Keeps one temporary folder for the whole test program, in which files are written by name, and
 * reads back the one-line values that fixtures leave in folders of their own.
 */
#include "e2e_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace clipdump::testing {

namespace {

class OwnFolder {
public:
    OwnFolder() {
        std::string pattern = ::testing::TempDir() + "clipdump-test.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no folder of its own under " << ::testing::TempDir();
            return;
        }
        // mkdtemp makes the folder with mode 0700; without this, a process run as another user
        // could not reach the files in it.
        chmod(pattern.c_str(), 0755);
        path_ = pattern + "/";
    }
    ~OwnFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& TestFolder() {
    static const OwnFolder folder;
    return folder.path();
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = TestFolder() + name;
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string ReadableTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = WriteTempFile(name, bytes);
    chmod(path.c_str(), 0644);
    return path;
}

std::string FirstLineOf(const std::string& path) {
    const std::string value = ReadFile(path);
    // With no LF, find gives npos and substr keeps the whole text.
    return value.substr(0, value.find('\n'));
}

std::string FixtureValue(const char* dir_variable, const std::string& file) {
    const char* dir = std::getenv(dir_variable);
    return dir == nullptr ? "" : FirstLineOf(std::string(dir) + "/" + file);
}

}  // namespace clipdump::testing
