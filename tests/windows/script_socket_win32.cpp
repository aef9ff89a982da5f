// The scripted server's sockets on Windows (WinSock 1.1, as the program uses). select cannot
// wait on anything but sockets, so a wait is cut into short slices that look at the stop flag.
#include "script_socket.h"

#include <winsock.h>

#include <algorithm>
#include <atomic>

namespace script_socket {

namespace {

// Wraps WinSock in the few calls a scripted server needs, all on non-blocking sockets.
// ListenOnLoopback and Accept hand out the handles; SendSome and ReceiveSome return 0 when nothing
// can move yet, and the caller then goes back to Wait. Wait checks the stop flag between slices of
// this length, so raising it from another thread takes effect within about 20 ms.
constexpr int kSliceMs = 20;

// WinSock is started for the test's own sockets; the program starts and stops its own use,
// which WinSock counts separately.
bool StartWinSock() {
    // Runs once, even with several threads calling; a failure is remembered and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(0x0101, &data) == 0;
    }();
    return started;
}

}  // namespace

struct StopSignal::Impl {
    // Atomic because one thread raises it while another reads it in Wait.
    std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : impl(new Impl) {}

StopSignal::~StopSignal() {
    delete impl;
}

bool StopSignal::usable() const {
    return StartWinSock();
}

void StopSignal::Raise() {
    impl->raised = true;
}

// The stop flag is checked first, then the time, then the socket, so a timeout of 0 returns
// TimedOut without looking at the socket. A negative timeout sets no limit. With no events the
// socket is ignored and only the flag or the time ends the wait.
Waited Wait(const StopSignal& stop, Handle socket, unsigned events, int timeoutMs, unsigned* seen) {
    *seen = 0;
    DWORD start = GetTickCount();
    for (;;) {
        if (stop.impl->raised) {
            return Waited::Stopped;
        }
        int left = kSliceMs;
        if (timeoutMs >= 0) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 gives 32 ms.
            int passed = (int)(GetTickCount() - start);
            if (passed >= timeoutMs) {
                return Waited::TimedOut;
            }
            // The last slice is cut to fit: 50 ms become 20, 20 and 10.
            left = std::min(kSliceMs, timeoutMs - passed);
        }
        if (events == 0) {
            Sleep((DWORD)left);
            continue;
        }
        // Rebuilt for each slice, because select overwrites the sets.
        fd_set readable, writable, failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        SOCKET s = (SOCKET)socket;
        if (events & kReadable) {
            FD_SET(s, &readable);
        }
        if (events & kWritable) {
            FD_SET(s, &writable);
        }
        // Always watched, and reported as kReadable even if only kWritable was asked for.
        FD_SET(s, &failed);
        timeval bound = {0, left * 1000};
        int ready = select(0, &readable, &writable, &failed, &bound);
        if (ready == SOCKET_ERROR) {
            return Waited::Failed;
        }
        if (ready == 0) {
            continue;
        }
        if (FD_ISSET(s, &readable) || FD_ISSET(s, &failed)) {
            *seen |= kReadable;
        }
        if (FD_ISSET(s, &writable)) {
            *seen |= kWritable;
        }
        return Waited::Ready;
    }
}

static void MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

Handle ListenOnLoopback(int* port, std::string* error) {
    if (!StartWinSock()) {
        *error = "WSAStartup failed";
        return kNoSocket;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, which getsockname then reads back.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The chain stops at the first failure, so the error code belongs to that call; it is read
    // before closesocket can change it.
    if (s == INVALID_SOCKET || bind(s, (sockaddr*)&address, sizeof address) != 0 ||
        listen(s, 64) != 0 || getsockname(s, (sockaddr*)&address, &length) != 0) {
        *error = "WinSock error " + std::to_string(WSAGetLastError());
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        return kNoSocket;
    }
    MakeNonBlocking(s);
    *port = ntohs(address.sin_port);
    return (Handle)s;
}

Handle Accept(Handle listener) {
    SOCKET s = accept((SOCKET)listener, NULL, NULL);
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    MakeNonBlocking(s);
    BOOL on = TRUE;
    // Sends small pieces at once instead of holding them back to be merged.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
    return (Handle)s;
}

long SendSome(Handle socket, const char* data, size_t size) {
    // Limited before the cast, so a large size_t cannot overflow the int.
    int chunk = (int)std::min<size_t>(size, 1 << 20);
    int sent = send((SOCKET)socket, data, chunk, 0);
    if (sent >= 0) {
        return sent;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Returns 0 for nothing yet and -1 at the end; failed is set only then, false for an orderly close
// by the peer.
long ReceiveSome(Handle socket, char* buffer, size_t size, bool* failed) {
    int got = recv((SOCKET)socket, buffer, (int)std::min<size_t>(size, 1 << 20), 0);
    if (got > 0) {
        return got;
    }
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        return 0;
    }
    *failed = got == SOCKET_ERROR;
    return -1;
}

void ShutdownSending(Handle socket) {
    shutdown((SOCKET)socket, 1);  // SD_SEND
}

void Close(Handle socket) {
    closesocket((SOCKET)socket);
}

void Abort(Handle socket) {
    // Lingering for zero seconds makes closesocket discard unsent data and reset the connection.
    linger abort = {1, 0};
    setsockopt((SOCKET)socket, SOL_SOCKET, SO_LINGER, (const char*)&abort, sizeof abort);
    closesocket((SOCKET)socket);
}

}  // namespace script_socket
