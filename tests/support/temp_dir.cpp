// ScopedTempDir and ScopedTmpdir: a test's own working and temporary folders, removed
// afterwards.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <system_error>
#include <vector>

// A new folder STEM-XXXXXX in the temporary folder; empty (and the test failed) when none.
static std::string MakeFolder(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the folder then goes under /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // ending zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return "";
    }
    return name.data();
}

ScopedTempDir::ScopedTempDir() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    if (error) {
        ADD_FAILURE() << "cannot read the current directory: " << error.message();
    }
    path_ = MakeFolder("quorvel-test");
    if (path_.empty()) {
        return;
    }
    // When this fails path_ stays set, so the destructor still removes the folder.
    if (chdir(path_.c_str()) != 0) {
        ADD_FAILURE() << "chdir " << path_ << ": " << std::strerror(errno);
    }
}

ScopedTempDir::~ScopedTempDir() {
    // Leaving comes before removing, or the process would be left in a deleted directory. An empty
    // previous_ means there is nowhere known to go back to.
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

ScopedTmpdir::ScopedTmpdir() {
    const char* base = std::getenv("TMPDIR");
    // Unset and set-but-empty both leave previous_ empty; this flag lets the destructor restore
    // the right one.
    hadPrevious_ = base != nullptr;
    previous_ = base != nullptr ? base : "";
    // MakeFolder reads TMPDIR itself, so it has to run before the variable is changed.
    path_ = MakeFolder("quorvel-tmp");
    if (path_.empty()) {
        return;
    }
    setenv("TMPDIR", path_.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
    if (hadPrevious_) {
        setenv("TMPDIR", previous_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // path_ and not TMPDIR names what is removed, so an earlier PointAt does not change it.
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) {
            ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
        }
    }
}

std::vector<std::string> ScopedTmpdir::Files() const {
    // Lists the object's own folder, also after PointAt has sent new files elsewhere.
    return FolderEntries(path_);
}

void ScopedTmpdir::PointAt(const std::string& folder) {
    setenv("TMPDIR", folder.c_str(), 1);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
