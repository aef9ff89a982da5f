// The benchmark's answers and their records.
#include "answers.h"

#include <cstdio>

// Builds the benchmark's numbered answers and writes each to a file under its own name. A line
// follows from its index and its answer's mark alone, so sizes can be summed without building any
// text. LineWidth sets the length, BenchLine fills it, and WriteRecords adds the line ends.
const BenchAnswer kAnswer2K = {"bench-2k.example", 40};
const BenchAnswer kAnswer4K = {"bench-4k.example", 78};
const BenchAnswer kAnswer1M = {"bench-1m.example", 20000};
const BenchAnswer kAnswer10M = {"bench-10m.example", 200000};
const BenchAnswer kAnswer100K = {"bench-100k.example", 100000};
const BenchAnswer kAnswer100M = {"bench-100m.example", 2000000};

uint64_t BenchAnswer::TextBytes() const {
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < lines; i++)
        bytes += LineWidth(i);
    return bytes;
}

BenchAnswer BenchAnswer::Twin() const {
    // Widths depend on the index alone, so swapping the mark changes every line but no length.
    return {"twin." + name, lines, mark == 'a' ? 'b' : 'a'};
}

unsigned LineWidth(uint64_t index) {
    // 37 and 61 share no factor, so 61 successive indexes give 61 different widths: 0, 1 and 2
    // give 20, 57 and 33.
    return 20 + static_cast<unsigned>(index * 37 % 61);
}

std::string BenchLine(uint64_t index, char mark) {
    // Looks like a registry's answer, with a tab as the list expands it, and the number first
    // so that a lost or repeated line shows.
    char number[40];
    std::snprintf(number, sizeof number, "%07llu%c Registrant Street:\t",
                  static_cast<unsigned long long>(index + 1), mark);
    std::string line = number;
    static const char kFiller[] = "1 Example Road, Testville 00000 ZZ, Tel. +1.5555550100 ";
    unsigned width = LineWidth(index);
    while (line.size() < width) {
        line += kFiller;
    }
    // Widths below 28 cut into the prefix itself, but the number and mark, its first eight
    // characters, survive.
    line.resize(width);
    return line;
}

bool WriteRecords(const std::string& folder, const std::vector<BenchAnswer>& answers,
                  std::string& error) {
    for (const BenchAnswer& answer : answers) {
        std::string path = folder + "/" + answer.name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = "cannot create " + path;
            return false;
        }
        std::string block;
        for (uint64_t i = 0; i < answer.lines; i++) {
            block += BenchLine(i, answer.mark);
            block += "\r\n";
            // Flushing at 1 MB keeps a large answer from being held whole; the last line flushes
            // the rest.
            if (block.size() >= (1 << 20) || i + 1 == answer.lines) {
                if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
                    std::fclose(file);
                    error = "cannot write " + path;
                    return false;
                }
                block.clear();
            }
        }
        // Buffered bytes may be written only now, so a full disk can first show here.
        if (std::fclose(file) != 0) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
