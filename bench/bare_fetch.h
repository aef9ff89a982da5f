// The yardstick of the lookup figures: a plain client doing exactly the program's own I/O for
// one answer, and nothing else. Kept apart from the files that see the program's WinSock
// declarations, which name the same calls differently.
#ifndef QUORVEL_BENCH_BARE_FETCH_H
#define QUORVEL_BENCH_BARE_FETCH_H

#include <cstdint>
#include <string>

// Connects to 127.0.0.1:`port`, sends `query` and CR LF, receives 1024 bytes at a time until the
// server closes, appending each piece to a new file at `path` with fwrite; then reads the file
// back with fgets line by line into a 1024-byte buffer and removes it. The lines read, or -1
// when it could not connect, send or write the file.
int64_t ProgramIoFetch(int port, const std::string& query, const std::string& path);

#endif  // QUORVEL_BENCH_BARE_FETCH_H
