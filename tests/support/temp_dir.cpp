// ScopedTempDir: a test's own working directory, removed afterwards.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

ScopedTempDir::ScopedTempDir() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    if (error) {
        ADD_FAILURE() << "cannot read the current directory: " << error.message();
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return;
    }
    path_ = name.data();
    if (chdir(path_.c_str()) != 0) {
        ADD_FAILURE() << "chdir " << path_ << ": " << std::strerror(errno);
    }
}

ScopedTempDir::~ScopedTempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        ADD_FAILURE() << "chdir back to " << previous_ << ": " << std::strerror(errno);
    }
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) {
            ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
        }
    }
}
