// whoisd: the project's small WHOIS server, for the demo, the tests and the benchmarks. It
// answers each query from a folder of records and closes the connection, one thread per
// connection, with a bound on how many are served at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "connection.h"
#include "options.h"

namespace {

// The shutdown pipe: SIGINT and SIGTERM write a byte to it. Its read end is never drained, so
// once a signal has come it stays readable for the listener and for every connection's waits.
int gStopPipe[2] = {-1, -1};
std::atomic<bool> gStopRequested{false};

void OnStopSignal(int) {
    gStopRequested.store(true);
    int savedErrno = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(gStopPipe[1], &byte, 1);
    errno = savedErrno;
}

bool InstallSignalHandlers() {
    if (pipe(gStopPipe) != 0) {
        return false;
    }
    for (int fd : gStopPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);  // a client that goes away must not end the server

    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    return sigaction(SIGINT, &stop, nullptr) == 0 && sigaction(SIGTERM, &stop, nullptr) == 0;
}

// Active connections, so that accepting waits while the bound is reached and shutdown can
// wait for them to finish.
struct ConnectionCount {
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;
};

int OpenListener(const whoisd::Options& options, std::string& shownAddress, int& port) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string service = std::to_string(options.port);
    int status = getaddrinfo(options.bindAddress.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        std::fprintf(stderr, "whoisd: bad --bind address %s: %s\n", options.bindAddress.c_str(),
                     gai_strerror(status));
        return -1;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        std::fprintf(stderr, "whoisd: socket: %s\n", std::strerror(errno));
        freeaddrinfo(found);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 128) != 0) {
        std::fprintf(stderr, "whoisd: cannot listen on %s port %d: %s\n",
                     options.bindAddress.c_str(), options.port, std::strerror(errno));
        freeaddrinfo(found);
        close(fd);
        return -1;
    }
    freeaddrinfo(found);

    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char text[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
        shownAddress = std::string("[") + text + "]";
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
        shownAddress = text;
    }
    return fd;
}

// How long the start waits for a reader of a FIFO given as the port file.
constexpr auto kFifoReaderWait = std::chrono::seconds(3);

// Opens the FIFO or terminal `path` for writing. A FIFO is opened only once it has a reader,
// which is waited for up to kFifoReaderWait; -1 with errno (ENXIO: no reader came) otherwise.
int OpenInPlace(const std::string& path, bool fifo) {
    auto deadline = std::chrono::steady_clock::now() + kFifoReaderWait;
    for (;;) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        // A FIFO's reader shows only in a writer's open: there is nothing to wait on but time.
        if (!fifo || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        poll(nullptr, 0, 10);
    }
}

// A regular file, or a new one, is written to a temporary file first and renamed over it, so
// that a reader never sees half a number. Anything else must not be replaced by a rename: a FIFO
// or a terminal is written in place (a FIFO is written once it has a reader, waited for a few
// seconds at most), a link is refused rather than followed, and so are folders, block devices
// and sockets. `why` says what was refused.
bool WritePortFile(const std::string& path, int port, std::string& why) {
    std::string text = std::to_string(port) + "\n";
    struct stat info;
    bool exists = lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    if (exists && S_ISLNK(info.st_mode)) {
        why = "it is a symbolic link; give the file it points to";
        return false;
    }
    if (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        bool fifo = S_ISFIFO(info.st_mode);
        int fd = OpenInPlace(path, fifo);
        if (fd < 0) {
            why = fifo && errno == ENXIO ? "it is a FIFO that no reader opened within " +
                                               std::to_string(kFifoReaderWait.count()) + " seconds"
                                         : std::strerror(errno);
            return false;
        }
        // What was opened must still be what was looked at, not a file put there meanwhile.
        struct stat opened;
        if (fstat(fd, &opened) != 0 || opened.st_ino != info.st_ino ||
            opened.st_dev != info.st_dev) {
            why = "it changed while it was being opened";
            close(fd);
            return false;
        }
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (!written) {
            why = std::strerror(errno);
        }
        close(fd);
        return written;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        why = "it is neither a regular file, a FIFO nor a character device";
        return false;
    }
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    bool written = std::fputs(text.c_str(), file) >= 0;
    written = (std::fclose(file) == 0) && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Waits (bounded slices, so that a stop is noticed) until fewer than the bound are active.
bool WaitForFreeSlot(ConnectionCount& count, int bound) {
    std::unique_lock lock(count.mutex);
    while (count.active >= bound) {
        if (gStopRequested.load()) {
            return false;
        }
        count.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return !gStopRequested.load();
}

void AcceptLoop(int listenFd, const whoisd::Options& options, ConnectionCount& count) {
    for (;;) {
        if (!WaitForFreeSlot(count, options.maxConnections)) {
            return;
        }
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, -1);  // a signal always ends this wait through the pipe
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (fds[1].revents != 0 || gStopRequested.load()) {
            return;
        }
        if (ready <= 0 || fds[0].revents == 0) {
            continue;
        }
        int clientFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give the running connections time to end.
                pollfd stop = {gStopPipe[0], POLLIN, 0};
                poll(&stop, 1, 100);
            }
            continue;
        }
        {
            std::lock_guard lock(count.mutex);
            ++count.active;
        }
        try {
            std::thread([clientFd, &options, &count] {
                whoisd::ServeConnection(clientFd, options, gStopPipe[0]);
                std::lock_guard lock(count.mutex);
                --count.active;
                count.changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            close(clientFd);
            std::lock_guard lock(count.mutex);
            --count.active;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool wantsHelp = false;
    std::optional<whoisd::Options> parsed = whoisd::ParseOptions(args, error, wantsHelp);
    if (wantsHelp) {
        std::fputs(whoisd::kUsage, stdout);
        return 0;
    }
    if (!parsed) {
        std::fprintf(stderr, "whoisd: %s\n%s", error.c_str(), whoisd::kUsage);
        return 2;
    }
    const whoisd::Options options = *parsed;
    if (!IsFolder(options.recordsDir)) {
        std::fprintf(stderr, "whoisd: the records folder %s does not exist\n",
                     options.recordsDir.c_str());
        return 1;
    }
    if (!InstallSignalHandlers()) {
        std::fprintf(stderr, "whoisd: cannot set up signal handling: %s\n", std::strerror(errno));
        return 1;
    }

    std::string shownAddress;
    int port = 0;
    int listenFd = OpenListener(options, shownAddress, port);
    if (listenFd < 0) {
        return 1;
    }
    std::string why;
    if (!options.portFile.empty() && !WritePortFile(options.portFile, port, why)) {
        std::fprintf(stderr, "whoisd: cannot write the port file %s: %s\n",
                     options.portFile.c_str(), why.c_str());
        close(listenFd);
        return 1;
    }
    std::fprintf(stderr, "whoisd: listening on %s:%d\n", shownAddress.c_str(), port);

    ConnectionCount count;
    AcceptLoop(listenFd, options, count);
    close(listenFd);

    // The connections see the shutdown pipe too and end within moments.
    std::unique_lock lock(count.mutex);
    bool allEnded =
        count.changed.wait_for(lock, std::chrono::seconds(5), [&] { return count.active == 0; });
    if (options.verbose) {
        std::fprintf(stderr, "whoisd: stopped\n");
    }
    if (!allEnded) {
        // Threads still use the options and the count: leave without destroying them.
        std::fflush(stderr);
        _exit(0);
    }
    return 0;
}
