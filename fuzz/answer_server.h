// The fuzz target's loopback WHOIS server: every connection gets the current answer. It uses
// plain POSIX sockets, so it lives apart from the files that see the program's WinSock
// declarations, which name the same calls differently.
#ifndef QUORVEL_FUZZ_ANSWER_SERVER_H
#define QUORVEL_FUZZ_ANSWER_SERVER_H

#include <cstddef>
#include <cstdint>

// Starts listening on 127.0.0.1 with a thread that serves for as long as the process lives:
// it reads the query line, sends the answer, ends its side, and waits (bounded) for the client
// to close. The port, or 0 when it cannot listen.
int StartAnswerServer();
// The answer for the connections from now on.
void SetServedAnswer(const uint8_t* data, size_t size);

#endif  // QUORVEL_FUZZ_ANSWER_SERVER_H
