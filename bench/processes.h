// Child processes of the benchmark: the Debian whois client and the benchmark's own probes,
// started with posix_spawn and waited for through a process descriptor, so that the harness
// sleeps in poll() while they run instead of checking on them.
#ifndef QUORVEL_BENCH_PROCESSES_H
#define QUORVEL_BENCH_PROCESSES_H

#include <string>
#include <vector>

struct ChildResult {
    bool started = false;
    bool timedOut = false;  // it was killed at the time limit
    int exitCode = -1;      // -1 when a signal ended it
    double seconds = 0;     // wall time from the spawn to its end
    std::string output;     // standard output, when it was captured
};

// Runs `argv` (argv[0] looked up in PATH) to its end, at most `timeoutMs`. Standard input is
// /dev/null; standard output goes to `outputPath` ("" captures it into the result, "/dev/null"
// throws it away); standard error stays the harness's own.
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& outputPath,
                     int timeoutMs);

// The harness's own executable, for starting it again as a probe.
std::string SelfExecutable();

#endif  // QUORVEL_BENCH_PROCESSES_H
