// POSIX socket calls behind the layer's WinSock functions. This is the only file of the layer
// that includes the C library's socket headers.
#include "winsock/posix_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace winlayer::posix {

namespace {

// Wraps the system's socket and resolver calls so that callers get a plain result, with errno's
// value copied out before a later call can change it. Transfers interrupted by a signal are
// repeated, while an interrupted blocking connect is waited out with poll() and then judged by the
// socket's pending error. Reading that error clears it, so an outcome can be taken from the socket
// only once. Nothing here keeps state between calls; the descriptor belongs to the caller until
// CloseDescriptor.
int SetStatusFlag(int fd, int flag, bool on, int* error) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | flag : flags & ~flag) < 0) {
        *error = errno;
        return -1;
    }
    return 0;
}

// A -1 with EINTR means no byte was taken, so repeating the call loses nothing. A result of 0 is
// passed on as it is, and *error is written only on failure.
long ReceiveWithFlags(int fd, char* buffer, size_t length, int flags, int* error) {
    ssize_t received;
    do {
        received = ::recv(fd, buffer, length, flags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        *error = errno;
    }
    return static_cast<long>(received);
}

}  // namespace

int OpenTcpSocket(int* error) {
    // Close-on-exec is set in the same call: with a separate fcntl, a fork and exec in another
    // thread could inherit the descriptor in between.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = errno;
    }
    return fd;
}

void CloseDescriptor(int fd) {
    ::close(fd);
}

void ShutdownBoth(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

int SetNonBlocking(int fd, int* error) {
    return SetStatusFlag(fd, O_NONBLOCK, true, error);
}

int SetBlocking(int fd, int* error) {
    return SetStatusFlag(fd, O_NONBLOCK, false, error);
}

int ConnectIPv4(int fd, uint32_t addressNet, uint16_t portNet, int* error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Already in network order, as is the address: swapping here would undo the caller's htons.
    address.sin_port = portNet;
    address.sin_addr.s_addr = addressNet;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    // EINPROGRESS from a non-blocking socket also leaves here as -1; connect() in sockets.cpp
    // takes it as a connect under way.
    if (errno != EINTR) {
        *error = errno;
        return -1;
    }
    // The connection goes on in the background after a signal; wait for its outcome. The
    // kernel's connect time-out bounds this wait.
    pollfd watch{fd, POLLOUT, 0};
    while (::poll(&watch, 1, -1) < 0) {
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
    // poll() also returns for a refused connect, so only the pending error tells success from
    // failure.
    int pending = TakePendingError(fd);
    if (pending != 0) {
        *error = pending;
        return -1;
    }
    return 0;
}

long SendBytes(int fd, const char* data, size_t length, bool outOfBand, int* error) {
    int flags = MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0);
    ssize_t sent;
    do {
        // May send fewer than `length` bytes; the count goes back to the caller, who has to send
        // the rest.
        sent = ::send(fd, data, length, flags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        *error = errno;
    }
    return static_cast<long>(sent);
}

long ReceiveBytes(int fd, char* buffer, size_t length, bool peek, bool outOfBand, int* error) {
    return ReceiveWithFlags(fd, buffer, length, (peek ? MSG_PEEK : 0) | (outOfBand ? MSG_OOB : 0),
                            error);
}

long ReceiveNow(int fd, char* buffer, size_t length, int* error) {
    long received = ReceiveWithFlags(fd, buffer, length, MSG_DONTWAIT, error);
    // POSIX lets the two values differ; FillReceiveBuffer compares with EAGAIN alone to decide
    // whether to wait.
    if (received < 0 && *error == EWOULDBLOCK) {
        *error = EAGAIN;
    }
    return received;
}

void WaitReadable(int fd) {
    pollfd watch{fd, POLLIN | POLLRDHUP, 0};
    // Any outcome but a signal ends the wait: the read that follows tells what it was.
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
}

int TakePendingError(int fd) {
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) < 0) {
        // A failed query is returned as if it were the socket's own error, so callers never
        // mistake it for 0.
        return errno;
    }
    return pending;
}

int QueuedBytes(int fd) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) < 0) {
        // ioctlsocket casts the result to size_t and adds it to a total, where -1 would become a
        // huge count.
        return 0;
    }
    return queued;
}

bool ConnectEnded(int fd, int* error) {
    pollfd watch{fd, POLLOUT, 0};
    // A zero time-out only looks. POLLERR and POLLHUP are reported without being asked for, so a
    // failed connect counts as ended too.
    if (::poll(&watch, 1, 0) <= 0) {
        return false;
    }
    *error = TakePendingError(fd);
    if (*error == 0 && (watch.revents & POLLOUT) == 0) {
        *error = ECONNABORTED;  // hung up without a word
    }
    return true;
}

ResolveStatus ResolveIPv4(const std::string& name, std::vector<uint32_t>* addressesNet,
                          std::string* canonicalName) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver lists each address once for every type it knows.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    switch (status) {
        case 0:
            break;
        case EAI_NONAME:
            return ResolveStatus::NotFound;
        case EAI_AGAIN:
            return ResolveStatus::TryAgain;
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return ResolveStatus::NoData;
        default:
            return ResolveStatus::NoRecovery;
    }
    // Reached only on success, so the early returns have no list to free and leave both outputs
    // untouched.
    addressesNet->clear();
    *canonicalName = name;
    for (addrinfo* item = found; item != nullptr; item = item->ai_next) {
        if (item == found && item->ai_canonname != nullptr) {
            *canonicalName = item->ai_canonname;
        }
        if (item->ai_family != AF_INET || item->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        uint32_t address = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
        if (std::find(addressesNet->begin(), addressesNet->end(), address) == addressesNet->end()) {
            addressesNet->push_back(address);
        }
    }
    ::freeaddrinfo(found);
    return addressesNet->empty() ? ResolveStatus::NoData : ResolveStatus::Found;
}

std::string LocalHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call and stays zero, since a truncated name may come
    // without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

uint32_t ParseInetAddress(const char* text) {
    return ::inet_addr(text);
}

}  // namespace winlayer::posix
