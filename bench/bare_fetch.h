// The yardstick of the lookup figures: a plain client doing exactly the program's own I/O for
// one answer, and nothing else. Kept apart from the files that see the program's WinSock
// declarations, which name the same calls differently.
#ifndef QUORVEL_BENCH_BARE_FETCH_H
#define QUORVEL_BENCH_BARE_FETCH_H

#include <cstdint>
#include <string>

// How the plain client comes by its file at `path`.
enum class ScratchFile {
    // As the program's is made: created empty and private first (what GetTempFileNameA does),
    // then opened "wb+", which truncates it.
    MadeFirst,
    // Created by the "wb+" open itself. A file system may treat the two differently: ext4
    // writes a truncated file back to disk when it is closed, and then remove waits for it.
    Fresh,
};

// Connects to 127.0.0.1:`port`, sends `query` and CR LF, receives 1024 bytes at a time until the
// server closes, appending each piece with fwrite to the file at `path` opened "wb+"; closes it,
// opens it again "rb", reads it line by line with fgets into a 1024-byte buffer, closes it and
// removes it. The lines read, or -1 when it could not make the file, connect, send or write.
int64_t ProgramIoFetch(int port, const std::string& query, const std::string& path,
                       ScratchFile scratch);

#endif  // QUORVEL_BENCH_BARE_FETCH_H
