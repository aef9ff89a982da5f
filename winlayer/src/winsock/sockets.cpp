// The socket calls of WinSock 1.1: socket, closesocket, connect, send, recv, getsockopt,
// ioctlsocket and WSAAsyncSelect. A SOCKET is a number of its own, never a descriptor, and never
// given out twice, so that a stale number can only fail with WSAENOTSOCK.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kernel/faults_internal.h"
#include "user/queue.h"
#include "winsock/poller.h"
#include "winsock/posix_socket.h"
#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// Sockets are numbered as Windows numbers its handles: in steps of four.
constexpr SOCKET kHandleStep = 4;
// The most one read of a socket takes into the layer's buffer: one system call serves 64 of the
// program's 1024-byte recvs.
constexpr size_t kReceiveBufferBytes = 64 * 1024;

// Errors of a non-blocking connect that are its outcome rather than a wrong call: WinSock
// reports them through FD_CONNECT, never from connect itself.
bool IsConnectOutcome(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNABORTED:
            return true;
        default:
            return false;
    }
}

// The poller watches `entry` for what it waits for now.
void WatchFromNow(SocketEntry& entry) {
    if (entry.events != 0 && Winsock().poller) {
        Winsock().poller->Wake();
    }
}

// Runs `call` (a possibly blocking system call) without the lock, counted as a call in
// progress so that closesocket from another thread wakes it and the descriptor stays valid.
template <typename Call>
auto Unlocked(std::unique_lock<std::mutex>& lock, SocketEntry& entry, Call call) {
    ++entry.callsInProgress;
    lock.unlock();
    auto result = call();
    lock.lock();
    --entry.callsInProgress;
    return result;
}

// The socket of a call, with the checks every call makes first; null when they fail (the
// error is set).
std::shared_ptr<SocketEntry> SocketForCall(SOCKET s) {
    if (!RequireStarted()) {
        return nullptr;
    }
    return FindSocket(s);
}

// Records what an error says about the connection, and sets WinSock's number for it.
int FailWithErrno(SocketEntry& entry, int error) {
    if (error == ECONNRESET) {
        entry.resetByPeer = true;
    }
    SetWsaError(WsaErrorFromErrno(error));
    return SOCKET_ERROR;
}

// Every recv re-enables FD_READ. When data is left behind (in the layer's buffer or in the
// socket), the FD_READ is posted from here at once, as WinSock does, so that a program reading
// in small pieces costs the poller nothing; only a drained socket goes back to the poller to be
// watched. The post is made under the lock, so it is never seen after closesocket (which clears
// `events` under it) has returned. A window's thread that sleeps meanwhile is not woken for each
// of these: a worker reading a long answer would wake it a thousand times for a hint it has
// already had. It is woken once the worker finds the socket drained, or within kOwedWakeBound.
void RearmRead(SOCKET handle, SocketEntry& entry, bool dataLeft) {
    if (entry.readArmed) {
        return;  // no FD_READ is waiting for the program, and the poller already watches
    }
    bool notified = entry.phase == ConnectionPhase::Connected && (entry.events & FD_READ);
    if (notified && dataLeft) {
        // readArmed stays false: this FD_READ is now the one waiting for the next recv.
        ++Winsock().counters.readPosts;
        // One FD_READ still waiting in the window's queue is as good as two.
        DWORD wakeOwed = 0;
        PostMessageUnlessWaiting(entry.window, entry.message, static_cast<WPARAM>(handle),
                                 static_cast<LPARAM>(WSAMAKESELECTREPLY(FD_READ, 0)),
                                 entry.readWaiting, &wakeOwed);
        if (wakeOwed != 0) {
            OweWake(entry, wakeOwed);
        }
        return;
    }
    entry.readArmed = true;
    if (notified) {
        WatchFromNow(entry);
    }
}

// Reads what the socket holds into the entry's empty buffer: the bytes read (the buffer then
// holds them), 0 at the end of the stream, or -1 with errno's value in *error (EAGAIN when a
// non-blocking socket has nothing yet). A blocking socket waits for data without the lock and
// then reads under it, so that the buffer is only ever touched under the lock.
long FillReceiveBuffer(std::unique_lock<std::mutex>& lock, SocketEntry& entry, int* error) {
    entry.receivedStart = 0;
    entry.receivedEnd = 0;
    for (;;) {
        if (!entry.received) {
            // Also after a closesocket of another thread while this one waited.
            entry.received = std::make_unique<char[]>(kReceiveBufferBytes);
        }
        long got = posix::ReceiveNow(entry.fd, entry.received.get(), kReceiveBufferBytes, error);
        if (got >= 0) {
            entry.receivedEnd = static_cast<size_t>(got);
            return got;
        }
        if (*error != EAGAIN || entry.nonBlocking) {
            return -1;
        }
        Unlocked(lock, entry, [&] {
            posix::WaitReadable(entry.fd);
            return 0;
        });
        if (entry.Buffered() > 0) {
            return static_cast<long>(entry.Buffered());  // another thread's recv filled it
        }
        *error = 0;
    }
}

// Urgent data does not pass through the buffer: it is read from the socket as it comes.
int ReceiveOutOfBand(std::unique_lock<std::mutex>& lock, SOCKET s, SocketEntry& entry, char* buf,
                     int len, bool peek) {
    int error = 0;
    long received = Unlocked(lock, entry, [&] {
        return posix::ReceiveBytes(entry.fd, buf, static_cast<size_t>(len), peek, true, &error);
    });
    RearmRead(s, entry, entry.HasDataToRead());
    if (received >= 0) {
        return static_cast<int>(received);
    }
    return FailWithErrno(entry, error);
}

// A non-blocking connect that has already ended when connect returns (as on loopback) is
// reported at once, under the lock, rather than after a round of the poller; FD_CONNECT still
// comes before anything the poller posts for the socket, which it watches only from here on.
void ReportConnectAtOnce(SOCKET handle, SocketEntry& entry, int error) {
    entry.unpostedConnectError = 0;
    error = SettleConnect(entry, error);
    if (entry.events & FD_CONNECT) {
        PostMessageA(entry.window, entry.message, static_cast<WPARAM>(handle),
                     static_cast<LPARAM>(WSAMAKESELECTREPLY(FD_CONNECT, WsaErrorFromErrno(error))));
    }
}

}  // namespace

}  // namespace winlayer

using namespace winlayer;

extern "C" {

SOCKET WINAPI socket(int af, int type, int protocol) {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    if (!RequireStarted()) {
        return INVALID_SOCKET;
    }
    if (ConsumeFault(Fault::Socket)) {
        SetWsaError(WSAEMFILE);
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        SetWsaError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM) {
        SetWsaError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        SetWsaError(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    int error = 0;
    int fd = posix::OpenTcpSocket(&error);
    if (fd < 0) {
        SetWsaError(WsaErrorFromErrno(error));
        return INVALID_SOCKET;
    }
    SOCKET handle = Winsock().nextHandle;
    Winsock().nextHandle += kHandleStep;
    Winsock().sockets.emplace(handle, std::make_shared<SocketEntry>(fd));
    return handle;
}

int WINAPI closesocket(SOCKET s) {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    Winsock().sockets.erase(s);
    if (entry->callsInProgress > 0) {
        posix::ShutdownBoth(entry->fd);
    }
    entry->events = 0;
    GiveOwedWakeOf(*entry);
    // What the program did not read is gone with the socket.
    entry->received.reset();
    entry->receivedStart = 0;
    entry->receivedEnd = 0;
    if (entry->polled && Winsock().poller) {
        // The poller posts under the lock and skips a socket without events, so nothing more is
        // posted for it from here on; woken, it lets go of the descriptor at once. A socket it
        // does not wait on (a connection that has ended, say) needs no wake-up.
        Winsock().poller->Wake();
    }
    lock.unlock();
    entry.reset();  // closes the descriptor unless a call of another thread still uses it
    return 0;
}

int WINAPI connect(SOCKET s, const struct sockaddr* name, int namelen) {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        SetWsaError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const auto* target = reinterpret_cast<const sockaddr_in*>(name);
    if (target->sin_family != AF_INET) {
        SetWsaError(WSAEAFNOSUPPORT);
        return SOCKET_ERROR;
    }
    uint32_t address = ntohl(target->sin_addr.s_addr);
    uint16_t port = ntohs(target->sin_port);
    if (address == INADDR_ANY || port == 0) {
        SetWsaError(WSAEADDRNOTAVAIL);
        return SOCKET_ERROR;
    }
    switch (entry->phase) {
        case ConnectionPhase::Connecting:
            SetWsaError(WSAEALREADY);
            return SOCKET_ERROR;
        case ConnectionPhase::Connected:
        case ConnectionPhase::Ended:
            SetWsaError(WSAEISCONN);
            return SOCKET_ERROR;
        default:
            break;
    }
    // Where the map, when one is set, names no such address and port, nothing is sent: the
    // connect is refused, as by a host where nothing listens.
    std::optional<uint16_t> routed = Winsock().netMap.RoutedPort(address, port);
    auto connectNow = [&](int* error) {
        if (!routed) {
            *error = ECONNREFUSED;
            return -1;
        }
        return posix::ConnectIPv4(entry->fd, htonl(address), htons(*routed), error);
    };
    entry->connectCalled = true;

    int error = 0;
    if (entry->nonBlocking) {
        // A non-blocking connect returns at once; its outcome comes as FD_CONNECT.
        int result = connectNow(&error);
        if (result == 0 || error == EINPROGRESS) {
            entry->phase = ConnectionPhase::Connecting;
        } else if (IsConnectOutcome(error)) {
            entry->phase = ConnectionPhase::Failed;
            entry->takenError = error;
            entry->unpostedConnectError = error;
        } else {
            return FailWithErrno(*entry, error);
        }
        if (entry->events != 0) {
            int outcome = entry->unpostedConnectError;
            if (result == 0 || outcome != 0 || posix::ConnectEnded(entry->fd, &outcome)) {
                ReportConnectAtOnce(s, *entry, outcome);
            }
        }
        WatchFromNow(*entry);
        SetWsaError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }

    int result = Unlocked(lock, *entry, [&] { return connectNow(&error); });
    if (result != 0) {
        entry->phase = ConnectionPhase::Failed;
        return FailWithErrno(*entry, error);
    }
    entry->phase = ConnectionPhase::Connected;
    entry->readArmed = true;
    entry->writeArmed = true;
    WatchFromNow(*entry);
    return 0;
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags) {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetWsaError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if ((flags & ~MSG_OOB) != 0) {
        SetWsaError(WSAEOPNOTSUPP);
        return SOCKET_ERROR;
    }
    if (!entry->connectCalled || entry->phase == ConnectionPhase::Failed) {
        SetWsaError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    int error = 0;
    long sent = Unlocked(lock, *entry, [&] {
        return posix::SendBytes(entry->fd, buf, static_cast<size_t>(len), flags & MSG_OOB, &error);
    });
    if (sent >= 0) {
        return static_cast<int>(sent);
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        // WinSock posts FD_WRITE again only after a send has been refused for want of room.
        entry->writeArmed = true;
        WatchFromNow(*entry);
    }
    return FailWithErrno(*entry, error);
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags) {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetWsaError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if ((flags & ~(MSG_OOB | MSG_PEEK)) != 0) {
        SetWsaError(WSAEOPNOTSUPP);
        return SOCKET_ERROR;
    }
    if (!entry->connectCalled || entry->phase == ConnectionPhase::Failed) {
        SetWsaError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    if (flags & MSG_OOB) {
        return ReceiveOutOfBand(lock, s, *entry, buf, len, flags & MSG_PEEK);
    }
    if (len == 0) {
        RearmRead(s, *entry, entry->Buffered() > 0);
        return 0;
    }
    int error = 0;
    if (entry->Buffered() == 0 && FillReceiveBuffer(lock, *entry, &error) <= 0) {
        // Drained, closed or failed: the reader stops here, and the window's thread hears now.
        GiveOwedWakeOf(*entry);
        RearmRead(s, *entry, false);
        if (error == 0) {
            if (entry->resetByPeer) {
                // The poller took the reset from the socket; the program still hears of it.
                SetWsaError(WSAECONNRESET);
                return SOCKET_ERROR;
            }
            return 0;  // the peer's close, after every byte it sent was taken
        }
        return FailWithErrno(*entry, error);
    }
    size_t count = std::min(static_cast<size_t>(len), entry->Buffered());
    std::memcpy(buf, entry->received.get() + entry->receivedStart, count);
    if (!(flags & MSG_PEEK)) {
        entry->receivedStart += count;
    }
    RearmRead(s, *entry, entry->HasDataToRead());
    return static_cast<int>(count);
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if (level != SOL_SOCKET) {
        SetWsaError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (optname != SO_ERROR) {
        SetWsaError(WSAENOPROTOOPT);
        return SOCKET_ERROR;
    }
    if (optval == nullptr || optlen == nullptr || *optlen < static_cast<int>(sizeof(int))) {
        SetWsaError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int error = posix::TakePendingError(entry->fd);
    if (error == 0) {
        error = entry->takenError;
    }
    entry->takenError = 0;
    int wsaError = WsaErrorFromErrno(error);
    *reinterpret_cast<int*>(optval) = wsaError;
    *optlen = sizeof(int);
    return 0;
}

int WINAPI ioctlsocket(SOCKET s, long cmd, uint32_t* argp) {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if (argp == nullptr) {
        SetWsaError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (cmd == FIONREAD) {
        // What the layer holds and what the socket holds beyond it: all of it is the program's.
        size_t available = 0;
        if (entry->connectCalled) {
            available = entry->Buffered() + static_cast<size_t>(posix::QueuedBytes(entry->fd));
        }
        *argp = static_cast<uint32_t>(std::min<size_t>(available, UINT32_MAX));
        return 0;
    }
    if (cmd == FIONBIO) {
        bool nonBlocking = *argp != 0;
        if (!nonBlocking && entry->events != 0) {
            // WinSock keeps a socket with a WSAAsyncSelect registration non-blocking.
            SetWsaError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        int error = 0;
        int result = nonBlocking ? posix::SetNonBlocking(entry->fd, &error)
                                 : posix::SetBlocking(entry->fd, &error);
        if (result != 0) {
            return FailWithErrno(*entry, error);
        }
        entry->nonBlocking = nonBlocking;
        return 0;
    }
    SetWsaError(WSAEINVAL);
    return SOCKET_ERROR;
}

int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent) {
    // Asked before the lock is taken: the window manager has locks of its own.
    bool windowExists = lEvent == 0 || IsWindow(hWnd);
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    auto entry = SocketForCall(s);
    if (!entry) {
        return SOCKET_ERROR;
    }
    if ((lEvent & ~kAllEvents) != 0 || !windowExists) {
        SetWsaError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // Even a call that asks for nothing leaves the socket non-blocking, as WinSock does.
    if (!entry->nonBlocking) {
        int error = 0;
        if (posix::SetNonBlocking(entry->fd, &error) != 0) {
            return FailWithErrno(*entry, error);
        }
        entry->nonBlocking = true;
    }
    bool replacesRegistration = entry->events != 0;
    GiveOwedWakeOf(*entry);
    // An FD_READ of the old registration still waiting does not stand for one of the new.
    entry->readWaiting = std::make_shared<std::atomic<bool>>(false);
    entry->window = hWnd;
    entry->message = wMsg;
    entry->events = lEvent;
    if (lEvent != 0) {
        // Conditions that hold already are reported, as for a fresh registration on Windows.
        entry->readArmed = true;
        entry->writeArmed = true;
        // A socket that is not connecting or connected yet has nothing to watch: the poller is
        // woken by the connect instead.
        auto poller = EnsurePoller();
        if (entry->phase != ConnectionPhase::Unconnected)
            poller->Wake();
    }
    if (replacesRegistration && Winsock().poller) {
        // What the old registration would still have posted is posted before this returns.
        auto poller = Winsock().poller;
        poller->WaitForNextRound(lock);
    }
    return 0;
}

}  // extern "C"
