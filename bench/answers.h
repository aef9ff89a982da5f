// The answers the benchmark serves: files of whoisd's records folder, made of numbered lines
// of a fixed width, so that a probe can tell any line of a listed answer without reading the
// file again.
#ifndef QUORVEL_BENCH_ANSWERS_H
#define QUORVEL_BENCH_ANSWERS_H

#include <cstdint>
#include <string>
#include <vector>

struct BenchAnswer {
    std::string name;  // the query, which is also the record's file name
    uint64_t lines;    // lines of the answer, each `width` bytes and CR LF
    unsigned width;
    uint64_t Bytes() const { return lines * (width + 2); }
};

// The answers, by what the figures need.
extern const BenchAnswer kAnswer2K;    // 2 KB: a short everyday answer
extern const BenchAnswer kAnswer4K;    // 4 KB: the one that trickles in
extern const BenchAnswer kAnswer1M;    // 1 MB of 10,000 lines
extern const BenchAnswer kAnswer10M;   // 10 MB of 100,000 lines
extern const BenchAnswer kAnswer100M;  // 100 MB

// Line `index` (from 0) of an answer of that width, without its CR LF.
std::string BenchLine(uint64_t index, unsigned width);

// Writes every answer into `folder` (which exists). False with `error` set on failure.
bool WriteRecords(const std::string& folder, const std::vector<BenchAnswer>& answers,
                  std::string& error);

#endif  // QUORVEL_BENCH_ANSWERS_H
