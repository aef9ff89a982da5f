// The answers the benchmark serves: files of whoisd's records folder, made of numbered lines
// of 20 to 80 characters, as real answers have, so that a probe can tell any line of a listed
// answer without reading the file again. An answer that is looked up again and again in one
// dialog has a twin of the same size whose lines differ: the lookups take the two turn about,
// so that a list still holding the last answer can never pass for the new one.
#ifndef QUORVEL_BENCH_ANSWERS_H
#define QUORVEL_BENCH_ANSWERS_H

#include <cstdint>
#include <string>
#include <vector>

struct BenchAnswer {
    std::string name;  // the query, which is also the record's file name
    uint64_t lines;    // lines of the answer, each of LineWidth(index) bytes and CR LF
    char mark = 'a';   // what tells its lines from its twin's
    // The characters of its lines, and the bytes of the answer with the line ends.
    uint64_t TextBytes() const;
    uint64_t Bytes() const { return TextBytes() + 2 * lines; }
    // The answer of the same size with other lines.
    BenchAnswer Twin() const;
};

// The answers, by what the figures need.
extern const BenchAnswer kAnswer2K;    // 2 KB: a short everyday answer
extern const BenchAnswer kAnswer4K;    // 4 KB: the one that trickles in
extern const BenchAnswer kAnswer1M;    // 1 MB
extern const BenchAnswer kAnswer10M;   // 10 MB
extern const BenchAnswer kAnswer100K;  // 100,000 lines (about 5 MB): the list to clear
extern const BenchAnswer kAnswer100M;  // 100 MB

// The length of line `index` (from 0) of every answer: 20 to 80 characters, each length once in
// every 61 lines, 50 on average.
unsigned LineWidth(uint64_t index);
// Line `index` of an answer with that mark, without its CR LF.
std::string BenchLine(uint64_t index, char mark);

// Writes every answer into `folder` (which exists). False with `error` set on failure.
bool WriteRecords(const std::string& folder, const std::vector<BenchAnswer>& answers,
                  std::string& error);

#endif  // QUORVEL_BENCH_ANSWERS_H
