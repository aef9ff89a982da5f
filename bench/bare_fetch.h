// The baseline of the short-answer figure: the same answer fetched with nothing but plain
// POSIX sockets. Kept apart from the files that see the program's WinSock declarations, which
// name the same calls differently.
#ifndef QUORVEL_BENCH_BARE_FETCH_H
#define QUORVEL_BENCH_BARE_FETCH_H

#include <cstdint>
#include <string>

// Connects to 127.0.0.1:`port`, sends `query` and CR LF, receives to the end of the stream and
// closes. The bytes received, or -1 when it could not connect or send.
int64_t BareFetch(int port, const std::string& query);

#endif  // QUORVEL_BENCH_BARE_FETCH_H
