// The benchmark's probes. The harness starts itself again as "--probe KIND ...": each probe is
// a process that holds only the program (the real WinMain with the headless driver) and the
// probe's own thread, which drives the program as a user would, measures one figure and
// prints it as "value NAME NUMBER" lines on standard output.
#ifndef QUORVEL_BENCH_PROBES_H
#define QUORVEL_BENCH_PROBES_H

#include <string>
#include <vector>

// `args` are the arguments after "--probe". Returns the process's exit code.
int RunProbe(const std::vector<std::string>& args);

#endif  // QUORVEL_BENCH_PROBES_H
