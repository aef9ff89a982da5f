// A plain POSIX WHOIS client for the server tests: connect to a loopback port, send bytes, read
// until the server closes, every wait bounded.
#ifndef QUORVEL_TESTS_LOOPBACK_CLIENT_H
#define QUORVEL_TESTS_LOOPBACK_CLIENT_H

#include <string>

struct Reply {
    std::string bytes;
    bool ended = false;  // the server closed its side in order (end of stream seen)
    bool reset = false;  // the connection was reset
    bool timedOut = false;
    int elapsedMs = 0;  // from the start of the read until it ended
};

// A connected TCP socket to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);
// Sends all of `bytes`; false when the connection failed.
bool SendAllBytes(int fd, const std::string& bytes);
// Reads until the server closes or resets the connection, or `timeoutMs` passes.
Reply ReadUntilClosed(int fd, int timeoutMs);
// Connect, send `request`, read the whole reply, close.
Reply Ask(int port, const std::string& request, int timeoutMs = 5000);

#endif  // QUORVEL_TESTS_LOOPBACK_CLIENT_H
