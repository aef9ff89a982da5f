// select() over WinSock's fd_set (a count and an array of sockets), carried out with poll().
// nfds is ignored, as WinSock ignores it; the time-out bounds the wait.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

enum SetKind { kRead, kWrite, kExcept, kSetKinds };

struct Polled {
    SOCKET handle;
    std::shared_ptr<SocketEntry> entry;
    bool connecting;
    bool buffered;  // the layer holds received bytes for it: readable whatever poll() says
};

int CountOf(const fd_set* set) {
    return set == nullptr ? 0 : static_cast<int>(set->fd_count);
}

bool IsReady(SetKind kind, short revents, bool connecting) {
    switch (kind) {
        case kRead:
            // Data, the end of the stream and an error all let recv return at once.
            return (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
        case kWrite:
            return (revents & POLLOUT) != 0 && (revents & POLLERR) == 0;
        case kExcept:
            // WinSock reports a failed non-blocking connect here.
            return (revents & POLLPRI) != 0 || (connecting && (revents & POLLERR) != 0);
        default:
            return false;
    }
}

short MaskFor(SetKind kind) {
    switch (kind) {
        case kRead:
            return POLLIN | POLLRDHUP;
        case kWrite:
            return POLLOUT;
        default:
            return POLLPRI;
    }
}

// Waits in poll() until something is ready or `timeoutMs` (-1: no bound) has passed.
int PollFor(std::vector<pollfd>& fds, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

}  // namespace

}  // namespace winlayer

using namespace winlayer;

extern "C" {

int WINAPI select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                  const struct timeval* timeout) {
    fd_set* sets[kSetKinds] = {readfds, writefds, exceptfds};
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    if (!RequireStarted()) {
        return SOCKET_ERROR;
    }
    int total = 0;
    for (fd_set* set : sets) {
        if (CountOf(set) > WINLAYER_FD_SETSIZE) {
            SetWsaError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        total += CountOf(set);
    }
    if (total == 0) {
        SetWsaError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    int timeoutMs = -1;
    if (timeout != nullptr) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) {
            SetWsaError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        long long ms = static_cast<long long>(timeout->tv_sec) * 1000 +
                       (static_cast<long long>(timeout->tv_usec) + 999) / 1000;
        timeoutMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

    // One pollfd per socket, whichever sets it is in.
    std::vector<Polled> polled;
    std::vector<pollfd> fds;
    std::vector<size_t> slot[kSetKinds];
    for (int kind = 0; kind < kSetKinds; ++kind) {
        for (int i = 0; i < CountOf(sets[kind]); ++i) {
            SOCKET handle = sets[kind]->fd_array[i];
            size_t index = 0;
            while (index < polled.size() && polled[index].handle != handle) {
                ++index;
            }
            if (index == polled.size()) {
                auto entry = FindSocket(handle);
                if (!entry) {
                    return SOCKET_ERROR;
                }
                bool connecting = entry->phase == ConnectionPhase::Connecting;
                // A socket that was never connected is ready for nothing.
                int fd = entry->connectCalled ? entry->fd : -1;
                polled.push_back(Polled{handle, entry, connecting, entry->Buffered() > 0});
                fds.push_back(pollfd{fd, 0, 0});
            }
            fds[index].events |= MaskFor(static_cast<SetKind>(kind));
            slot[kind].push_back(index);
        }
    }
    for (size_t i = 0; i < polled.size(); ++i) {
        ++polled[i].entry->callsInProgress;
        if (polled[i].buffered && (fds[i].events & POLLIN)) {
            timeoutMs = 0;  // readable already: only look at what else is ready
        }
    }
    lock.unlock();
    int ready = PollFor(fds, timeoutMs);
    int pollError = errno;
    lock.lock();
    for (size_t i = 0; i < polled.size(); ++i) {
        SocketEntry& entry = *polled[i].entry;
        --entry.callsInProgress;
        // Without a registration nobody else sees a non-blocking connect end.
        bool connectDone = (fds[i].revents & POLLOUT) && !(fds[i].revents & POLLERR);
        if (entry.phase == ConnectionPhase::Connecting && entry.events == 0 && connectDone) {
            entry.phase = ConnectionPhase::Connected;
        }
    }
    if (ready < 0) {
        SetWsaError(WsaErrorFromErrno(pollError));
        return SOCKET_ERROR;
    }

    // Each set keeps only its sockets that are ready; a socket counts once per set.
    int count = 0;
    for (int kind = 0; kind < kSetKinds; ++kind) {
        if (sets[kind] == nullptr) {
            continue;
        }
        u_int kept = 0;
        for (size_t index : slot[kind]) {
            bool readyNow =
                IsReady(static_cast<SetKind>(kind), fds[index].revents, polled[index].connecting) ||
                (kind == kRead && polled[index].buffered);
            if (readyNow) {
                sets[kind]->fd_array[kept++] = polled[index].handle;
            }
        }
        sets[kind]->fd_count = kept;
        count += static_cast<int>(kept);
    }
    return count;
}

int __WSAFDIsSet(SOCKET s, fd_set* set) {
    if (set == nullptr) {
        return 0;
    }
    for (u_int i = 0; i < set->fd_count && i < WINLAYER_FD_SETSIZE; ++i) {
        if (set->fd_array[i] == s) {
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
