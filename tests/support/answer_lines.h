// What the lookup dialog's list must show for a WHOIS answer, worked out from the program's
// line rules on their own (not from the program's code), and the real answers the corpus
// tests serve.
#ifndef QUORVEL_TESTS_ANSWER_LINES_H
#define QUORVEL_TESTS_ANSWER_LINES_H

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

#endif  // QUORVEL_TESTS_ANSWER_LINES_H
