// Fresh folders for a test: a working directory of its own, and a temporary folder of its own
// for the program's scratch files, so that a test sees exactly what a lookup leaves behind.
#ifndef QUORVEL_TESTS_TEMP_DIR_H
#define QUORVEL_TESTS_TEMP_DIR_H

#include <string>
#include <vector>

// Creates a new directory under $TMPDIR (or /tmp) and makes it the current directory; on
// destruction goes back to the previous current directory and removes the new one with all
// it holds. Failures to create or enter it fail the test (GoogleTest ADD_FAILURE).
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // Absolute path of the directory, without a trailing slash.
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previous_;
};

// Creates a new directory under the temporary folder and points TMPDIR at it, so that the
// program's scratch files go there; on destruction restores TMPDIR and removes the directory
// with all it holds.
class ScopedTmpdir {
public:
    ScopedTmpdir();
    ~ScopedTmpdir();
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

    const std::string& path() const { return path_; }
    // The names of the entries in the directory, sorted.
    std::vector<std::string> Files() const;
    // Points TMPDIR at `folder` instead (one where no file can be made, for a test of that).
    void PointAt(const std::string& folder);

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// The names of the entries of `folder`, sorted (empty when it cannot be read).
std::vector<std::string> FolderEntries(const std::string& folder);

#endif  // QUORVEL_TESTS_TEMP_DIR_H
