// The scripted server's sockets on Linux: poll with a stop pipe, so that Stop never waits long.
#include "script_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace script_socket {

// Wraps non-blocking Linux TCP sockets so that a caller can wait for traffic and still be woken at
// once. A StopSignal owns a pipe whose read end Wait polls beside the socket; the byte that Raise
// writes is never read out, so later Waits report Stopped too. SendSome and ReceiveSome return 0
// when they would block, and the caller then goes back to Wait. Handles from ListenOnLoopback and
// Accept belong to the caller, who ends each with Close or Abort.
struct StopSignal::Impl {
    int pipe[2] = {-1, -1};
};

StopSignal::StopSignal() : impl(new Impl) {
    // O_NONBLOCK keeps Raise from hanging on a full pipe. After a failure both ends are -1, which
    // usable() reports.
    if (pipe2(impl->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        impl->pipe[0] = impl->pipe[1] = -1;
    }
}

StopSignal::~StopSignal() {
    for (int fd : impl->pipe) {
        if (fd >= 0) {
            close(fd);
        }
    }
    delete impl;
}

bool StopSignal::usable() const {
    return impl->pipe[0] >= 0;
}

void StopSignal::Raise() {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(impl->pipe[1], &byte, 1);
}

Waited Wait(const StopSignal& stop, Handle socket, unsigned events, int timeoutMs, unsigned* seen) {
    short wanted = static_cast<short>(((events & kReadable) ? POLLIN : 0) |
                                      ((events & kWritable) ? POLLOUT : 0));
    // poll skips negative descriptors, so with no events wanted even a hang-up on the socket
    // cannot end the wait.
    pollfd fds[2] = {{stop.impl->pipe[0], POLLIN, 0},
                     {wanted ? static_cast<int>(socket) : -1, wanted, 0}};
    *seen = 0;
    int ready;
    do {
        ready = poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return Waited::Failed;
    }
    // The stop pipe is looked at first, so a busy socket cannot hide a stop.
    if (fds[0].revents != 0) {
        return Waited::Stopped;
    }
    if (ready == 0) {
        return Waited::TimedOut;
    }
    // Hang-ups and errors arrive unasked; reported as readable, they lead the caller to a receive
    // that shows the end or the error.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        *seen |= kReadable;
    }
    if (fds[1].revents & POLLOUT) {
        *seen |= kWritable;
    }
    return Waited::Ready;
}

Handle ListenOnLoopback(int* port, std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, so bind picks a free one and getsockname tells which.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return kNoSocket;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

Handle Accept(Handle listener) {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again.
    int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return kNoSocket;
    }
    int on = 1;
    // Without this, small chunks could be held back and merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

long SendSome(Handle socket, const char* data, size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<long>(sent);
        }
        if (errno == EINTR) {
            continue;
        }
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

long ReceiveSome(Handle socket, char* buffer, size_t size, bool* failed) {
    for (;;) {
        ssize_t got = recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT);
        if (got > 0) {
            return static_cast<long>(got);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Here 0 means nothing has arrived yet; the peer's orderly end is -1 with *failed false.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        *failed = got < 0;
        return -1;
    }
}

void ShutdownSending(Handle socket) {
    shutdown(static_cast<int>(socket), SHUT_WR);
}

void Close(Handle socket) {
    close(static_cast<int>(socket));
}

void Abort(Handle socket) {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger abort = {1, 0};
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(static_cast<int>(socket));
}

}  // namespace script_socket
