// A fresh temporary directory that a test works in: the program writes its scratch file
// "whois" into the current directory, so each test that runs a lookup gets its own.
#ifndef QUORVEL_TESTS_TEMP_DIR_H
#define QUORVEL_TESTS_TEMP_DIR_H

#include <string>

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

#endif  // QUORVEL_TESTS_TEMP_DIR_H
