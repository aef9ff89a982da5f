// What a person sees in a real terminal: tmux running the built program in one pane and the
// whois client in another of the same size, both watched through a tmux control-mode client,
// which reports every byte a pane's program writes as it arrives.
#ifndef QUORVEL_BENCH_TERMINAL_TIMING_H
#define QUORVEL_BENCH_TERMINAL_TIMING_H

#include <string>
#include <vector>

struct TerminalTimes {
    std::vector<double> firstLookup;     // Enter to the answer's first line drawn, fresh program
    std::vector<double> repeatedLookup;  // the same for the lookups after it, in the same dialog
    std::vector<double> whoisClient;     // Enter on the client's command line to its last line
    std::string error;                   // set when the terminal could not be driven
};

// Writes its two 2 KB answers into `records` (whoisd's folder, served on `port`), then runs
// `rounds` rounds in a tmux server of its own under `workDir`; each round starts the program,
// times a first and two repeated lookups, and runs the whois client twice.
TerminalTimes TimeInTerminal(const std::string& workDir, const std::string& records, int port,
                             int rounds);

#endif  // QUORVEL_BENCH_TERMINAL_TIMING_H
