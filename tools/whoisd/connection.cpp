// Serving one WHOIS connection: the query line is read within the size and time bounds, the
// matching record (or the "no match" text) is streamed from its file, and the connection is
// closed in an orderly way, so that the client sees the end of the answer and not a reset.
#include "connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "records.h"

namespace whoisd {

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` is ready for `events`, the deadline passes or the server is told to stop.
Wait WaitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        if (fds[1].revents != 0) {
            return Wait::Stopped;
        }
        if (fds[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

Clock::time_point After(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Sleeps for `ms` unless the server is stopping; false when it is.
bool Pause(int ms, int stopFd) {
    pollfd stop = {stopFd, POLLIN, 0};
    auto deadline = After(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        int ready = poll(&stop, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            return true;
        }
    }
}

// Reads up to and including the first LF. False when the client must be dropped: it sent
// nothing, sent too much without a line end, or took too long.
bool ReadQueryLine(int fd, const Options& options, int stopFd, std::string& line) {
    auto deadline = After(options.readTimeoutMs);
    char buffer[1024];
    for (;;) {
        if (WaitFor(fd, POLLIN, stopFd, deadline) != Wait::Ready) {
            return false;
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            // The client ended its side after a line without LF: that text is the query.
            return !line.empty();
        }
        line.append(buffer, static_cast<size_t>(got));
        size_t lineEnd = line.find('\n');
        if (lineEnd != std::string::npos) {
            line.resize(lineEnd + 1);
            return line.size() <= static_cast<size_t>(options.maxQueryBytes);
        }
        if (line.size() >= static_cast<size_t>(options.maxQueryBytes)) {
            return false;
        }
    }
}

bool SendAll(int fd, const char* data, size_t size, const Options& options, int stopFd) {
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(fd, POLLOUT, stopFd, After(options.writeTimeoutMs)) != Wait::Ready) {
                return false;
            }
            continue;
        }
        return false;  // the client went away
    }
    return true;
}

bool SendRecord(int clientFd, int recordFd, const Options& options, int stopFd) {
    // Slow answers go out in 1 KB chunks with a pause between; others in large pieces.
    size_t chunkSize = options.delayMs > 0 ? 1024 : 64 * 1024;
    std::string chunk(chunkSize, '\0');
    bool first = true;
    for (;;) {
        ssize_t got = read(recordFd, chunk.data(), chunkSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!first && options.delayMs > 0 && !Pause(options.delayMs, stopFd)) {
            return false;
        }
        first = false;
        if (!SendAll(clientFd, chunk.data(), static_cast<size_t>(got), options, stopFd)) {
            return false;
        }
    }
}

// Sends our end of the stream, then reads (and drops) whatever the client still sends until it
// closes too, for a short while: closing a socket with unread input would reset the connection
// and could cost the client the end of the answer.
void CloseOrderly(int fd, int stopFd) {
    shutdown(fd, SHUT_WR);
    auto deadline = After(2000);
    char buffer[1024];
    while (WaitFor(fd, POLLIN, stopFd, deadline) == Wait::Ready) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
    }
}

}  // namespace

void ServeConnection(int clientFd, const Options& options, int stopFd) {
    fcntl(clientFd, F_SETFL, fcntl(clientFd, F_GETFL) | O_NONBLOCK);

    std::string line;
    if (!ReadQueryLine(clientFd, options, stopFd, line)) {
        close(clientFd);
        return;
    }
    std::string query = QueryFromLine(line);
    std::string recordName;
    int recordFd = OpenRecord(options.recordsDir, query, recordName);
    if (options.verbose) {
        std::fprintf(stderr, "whoisd: query \"%s\": %s\n", Printable(query).c_str(),
                     recordFd >= 0 ? Printable(recordName).c_str() : "no match");
    }

    bool sent;
    if (recordFd >= 0) {
        sent = SendRecord(clientFd, recordFd, options, stopFd);
        close(recordFd);
    } else {
        std::string text = NoMatchText(query);
        sent = SendAll(clientFd, text.data(), text.size(), options, stopFd);
    }
    if (sent) {
        CloseOrderly(clientFd, stopFd);
    }
    close(clientFd);
}

}  // namespace whoisd
