// The server tests' loopback client.
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Returns a blocking socket that the caller owns and must close; a failed connect closes it here,
// so -1 leaves nothing open.
int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes: with 10 to send and 4 taken, offset becomes 4 and the next
// call offers the other 6.
bool SendAllBytes(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE
        // and by default end the test process.
        ssize_t sent = send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        offset += static_cast<size_t>(sent);
    }
    return true;
}

// One deadline covers the whole read, so a server that keeps trickling bytes cannot extend it.
// What arrived before a time-out or reset stays in bytes.
Reply ReadUntilClosed(int fd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Reply reply;
    auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(timeoutMs);
    char buffer[64 * 1024];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            reply.timedOut = true;
            break;
        }
        pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;  // the deadline check above ends the loop
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.bytes.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            reply.ended = true;
            break;
        } else if (errno != EINTR) {
            // Any other error leaves ended, reset and timedOut all false.
            reply.reset = (errno == ECONNRESET);
            break;
        }
    }
    reply.elapsedMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return reply;
}

// A failed connect or send returns the default Reply, with no bytes and no flag set.
Reply Ask(int port, const std::string& request, int timeoutMs) {
    Reply reply;
    int fd = ConnectLoopback(port);
    if (fd < 0) {
        return reply;
    }
    if (SendAllBytes(fd, request)) {
        reply = ReadUntilClosed(fd, timeoutMs);
    }
    close(fd);
    return reply;
}
