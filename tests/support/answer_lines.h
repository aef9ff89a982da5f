// What the lookup dialog's list must show for a WHOIS answer, worked out from the program's
// line rules on their own (not from the program's code), and the real answers the corpus
// tests serve.
#ifndef QUORVEL_TESTS_ANSWER_LINES_H
#define QUORVEL_TESTS_ANSWER_LINES_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The list entries for an answer. The answer is read in pieces as fgets with a 1024-byte
// buffer reads it: up to and including the next LF, or 1023 bytes, or the end. The entry is the
// piece's text up to its first zero byte, from which at most one trailing LF and then at most
// one trailing CR are removed (so a CR just before a zero byte goes too, as it does when the
// line end is looked for with strlen). An empty answer gives no entries.
std::vector<std::string> ExpectedEntries(const std::string& answerBytes);

// The files of QUORVEL_SAMPLES_DIR (full paths, sorted); empty when the folder does not exist.
std::vector<std::string> SampleFiles();

// Whether this run must have the sample answers: in CI (CI=true), which always has them.
inline bool SamplesRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Ends the test when `files` (SampleFiles()) is empty: a failure in CI, a skip elsewhere, each
// said in one line.
#define END_TEST_WITHOUT_SAMPLES(files)                                                    \
    if ((files).empty()) {                                                                 \
        if (SamplesRequired()) {                                                           \
            GTEST_FAIL() << "no sample answers at " << QUORVEL_SAMPLES_DIR                 \
                         << ", which CI always has (CI=true)";                             \
        }                                                                                  \
        GTEST_SKIP() << "no sample answers at " << QUORVEL_SAMPLES_DIR                     \
                     << " (configure with -DQUORVEL_SAMPLES_DIR=FOLDER to run this test)"; \
    }

#endif  // QUORVEL_TESTS_ANSWER_LINES_H
