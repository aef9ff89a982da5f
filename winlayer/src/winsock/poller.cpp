// The notification thread of WSAAsyncSelect. Each round it collects what every registered socket
// is waiting for (the end of a connect, data while FD_READ is armed, room while FD_WRITE is
// armed, the peer's close), waits in poll(), and turns what happened into
// WSAMAKESELECTREPLY(event, error) messages. Messages are posted with the lock held, as recv
// posts its own, so that none can be posted for a socket after closesocket has returned: a
// close need not wait for the poller's next round.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "winsock/poller.h"
#include "winsock/posix_socket.h"
#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A wake owed this soon is given now rather than in a round of its own.
constexpr auto kOwedWakeSlack = std::chrono::microseconds(250);

// The poller's own descriptor at the head of its poll() set: the wake-up.
constexpr size_t kOwnDescriptors = 1;

struct Notification {
    HWND window;
    UINT message;
    SOCKET socket;
    LPARAM reply;
    WaitingFlag waiting;  // FD_READ: not posted while an FD_READ of the socket still waits
};

struct Watched {
    SOCKET handle;
    std::shared_ptr<SocketEntry> entry;
};

void Notify(const SocketEntry& entry, SOCKET handle, long event, int wsaError,
            std::vector<Notification>& out) {
    if ((entry.events & event) == 0) {
        return;  // only the events asked for
    }
    out.push_back(Notification{entry.window, entry.message, handle,
                               static_cast<LPARAM>(WSAMAKESELECTREPLY(event, wsaError)),
                               event == FD_READ ? entry.readWaiting : nullptr});
}

short WatchMask(const SocketEntry& entry) {
    switch (entry.phase) {
        case ConnectionPhase::Connecting:
            return POLLOUT;
        case ConnectionPhase::Connected: {
            short mask = POLLRDHUP;
            if (entry.readArmed && (entry.events & FD_READ)) {
                mask |= POLLIN;
            }
            if (entry.writeArmed && (entry.events & FD_WRITE)) {
                mask |= POLLOUT;
            }
            return mask;
        }
        default:
            return 0;
    }
}

void HandleConnecting(SocketEntry& entry, SOCKET handle, short revents,
                      std::vector<Notification>& out) {
    int error = posix::TakePendingError(entry.fd);
    if (error == 0 && (revents & POLLOUT) == 0) {
        error = ECONNABORTED;  // hung up without a word: do not watch it again
    }
    // Data that is already there, or the peer's close, is seen in the next round, so that
    // FD_CONNECT always comes first.
    error = SettleConnect(entry, error);
    Notify(entry, handle, FD_CONNECT, WsaErrorFromErrno(error), out);
}

void HandleConnected(SocketEntry& entry, SOCKET handle, short revents,
                     std::vector<Notification>& out) {
    if (revents & POLLERR) {
        int error = posix::TakePendingError(entry.fd);
        if (error == 0 && entry.resetByPeer) {
            error = ECONNRESET;
        }
        if (error != 0) {
            if (error == ECONNRESET) {
                entry.resetByPeer = true;
            }
            entry.takenError = error;
            entry.phase = ConnectionPhase::Ended;
            Notify(entry, handle, FD_CLOSE, WsaErrorFromErrno(error), out);
            return;
        }
    }
    bool peerClosed = (revents & (POLLRDHUP | POLLHUP)) != 0;
    if ((revents & POLLIN) && entry.readArmed && (entry.events & FD_READ)) {
        // At the end of the stream the socket is readable with nothing in it: that is the
        // close, not data.
        if (entry.HasDataToRead()) {
            Notify(entry, handle, FD_READ, 0, out);
            ++Winsock().counters.readPosts;
            entry.readArmed = false;
        } else if (!peerClosed) {
            entry.readArmed = false;  // nothing to read after all: wait for the next recv
        }
    }
    // The peer's close ends only its direction: sending is still possible.
    if ((revents & POLLOUT) && entry.writeArmed && (entry.events & FD_WRITE)) {
        Notify(entry, handle, FD_WRITE, 0, out);
        entry.writeArmed = false;
    }
    if (peerClosed) {
        // As on Windows, this may come while received data is still queued: the program reads
        // it after the close notification.
        entry.phase = ConnectionPhase::Ended;
        Notify(entry, handle, FD_CLOSE, entry.resetByPeer ? WSAECONNRESET : 0, out);
    }
}

// Call with the lock held. True when an FD_READ was among the notifications.
bool Deliver(std::vector<Notification>& notifications) {
    bool read = false;
    for (const Notification& n : notifications) {
        read = read || WSAGETSELECTEVENT(n.reply) == FD_READ;
        // A window that is gone simply gets nothing.
        if (n.waiting)
            PostMessageUnlessWaiting(n.window, n.message, static_cast<WPARAM>(n.socket), n.reply,
                                     n.waiting);
        else
            PostMessageA(n.window, n.message, static_cast<WPARAM>(n.socket), n.reply);
    }
    notifications.clear();
    return read;
}

}  // namespace

int SettleConnect(SocketEntry& entry, int error) {
    if (error == ECONNRESET) {
        // A reset can only follow a finished handshake (one that answers the SYN refuses the
        // connect): the connection was made and then reset before it was seen. Windows
        // reports the connect when the handshake completes, so the program hears FD_CONNECT
        // and then the reset as FD_CLOSE, and recv tells the reset too.
        entry.resetByPeer = true;
        error = 0;
    }
    if (error != 0) {
        entry.phase = ConnectionPhase::Failed;
        entry.takenError = error;
    } else {
        entry.phase = ConnectionPhase::Connected;
        entry.readArmed = true;
        entry.writeArmed = true;
    }
    return error;
}

Poller::Poller() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

Poller::~Poller() {
    if (thread_.joinable()) {
        thread_.detach();  // not stopped: only at the process's exit
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void Poller::Wake() {
    ++Winsock().counters.pollerWakeups;
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong here.
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void Poller::TakeWakeUp() {
    uint64_t count;
    [[maybe_unused]] ssize_t drained = ::read(wakeFd_, &count, sizeof count);
}

void Poller::WatchOwedWake(SteadyClock::time_point due) {
    if (pollUntil_ > due + kOwedWakeSlack) {
        Wake();
    }
}

SteadyClock::time_point Poller::GiveDueWakes(SteadyClock::time_point now) {
    SteadyClock::time_point next = SteadyClock::time_point::max();
    bool gave = false;
    for (auto& [handle, entry] : Winsock().sockets) {
        if (entry->wakeOwedTo == 0) {
            continue;
        }
        if (entry->wakeDue <= now + kOwedWakeSlack) {
            GiveOwedWakeOf(*entry);
            gave = true;
        } else {
            next = std::min(next, entry->wakeDue);
        }
    }
    if (gave) {
        // A reader that streams owes the next wake within the bound again: looking by then
        // spares it waking the poller for each. When none is owed by then, the poller waits
        // without a bound again.
        next = std::min(next, now + kOwedWakeBound);
    }
    return next;
}

void Poller::WaitForNextRound(std::unique_lock<std::mutex>& lock) {
    if (stopped_ || std::this_thread::get_id() == thread_.get_id()) {
        return;
    }
    uint64_t current = round_;
    Wake();
    // A woken poller ends its round at once; the bound here only guards against a poller that
    // can no longer run at all.
    roundStarted_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return round_ != current || stopped_; });
}

void Poller::Stop(std::unique_lock<std::mutex>& lock) {
    stopping_ = true;
    Wake();
    std::thread thread = std::move(thread_);
    lock.unlock();
    if (thread.joinable()) {
        thread.join();
    }
    lock.lock();
}

void Poller::Run() {
    WinsockState& state = Winsock();
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    std::vector<Notification> notifications;
    // An FD_READ was posted since the last poll().
    bool readPosted = false;

    std::unique_lock<std::mutex> lock(state.mutex);
    while (!stopping_) {
        ++round_;
        roundStarted_.notify_all();

        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        for (auto& [handle, entry] : state.sockets) {
            if (entry->events == 0) {
                continue;
            }
            if (entry->unpostedConnectError != 0) {
                Notify(*entry, handle, FD_CONNECT, WsaErrorFromErrno(entry->unpostedConnectError),
                       notifications);
                entry->unpostedConnectError = 0;
                continue;
            }
            if (entry->phase == ConnectionPhase::Connected && entry->readArmed &&
                (entry->events & FD_READ) && entry->Buffered() > 0) {
                // Bytes the layer holds already (read before this registration) are data to
                // read now, whatever the socket itself says; the peer's close comes after.
                Notify(*entry, handle, FD_READ, 0, notifications);
                ++state.counters.readPosts;
                entry->readArmed = false;
            }
            short mask = WatchMask(*entry);
            if (mask != 0) {
                fds.push_back(pollfd{entry->fd, mask, 0});
                watched.push_back(Watched{handle, entry});
                entry->polled = true;
            }
        }
        readPosted = Deliver(notifications) || readPosted;
        // Without an owed wake, poll() waits without a bound: every change to what is watched
        // wakes it through wakeFd_.
        SteadyClock::time_point now = SteadyClock::now();
        pollUntil_ = GiveDueWakes(now);
        if (readPosted) {
            // The recvs that this FD_READ starts are likely to owe a wake soon: looking by
            // then spares the reader waking the poller for it.
            pollUntil_ = std::min(pollUntil_, now + kOwedWakeBound);
            readPosted = false;
        }
        timespec bound{};
        timespec* timeout = nullptr;
        if (pollUntil_ != SteadyClock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(pollUntil_ - now);
            left = std::max(left, std::chrono::nanoseconds(0));
            bound.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            bound.tv_nsec = static_cast<long>(left.count() % 1000000000);
            timeout = &bound;
        }
        lock.unlock();

        int ready = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
        if (fds[0].revents & POLLIN) {
            TakeWakeUp();
        }

        lock.lock();
        // The table is looked at again before the next poll(): an owed wake noted meanwhile
        // needs no wake-up of the poller.
        pollUntil_ = SteadyClock::time_point::min();
        for (Watched& w : watched) {
            w.entry->polled = false;
        }
        if (ready > 0 && !stopping_) {
            for (size_t i = 0; i < watched.size(); ++i) {
                short revents = fds[i + kOwnDescriptors].revents;
                if (revents == 0) {
                    continue;
                }
                SocketEntry& entry = *watched[i].entry;
                auto current = state.sockets.find(watched[i].handle);
                if (current == state.sockets.end() || current->second.get() != &entry ||
                    entry.events == 0) {
                    continue;  // closed or unregistered while we waited
                }
                if (entry.phase == ConnectionPhase::Connecting) {
                    HandleConnecting(entry, watched[i].handle, revents, notifications);
                } else if (entry.phase == ConnectionPhase::Connected) {
                    HandleConnected(entry, watched[i].handle, revents, notifications);
                }
            }
        }
        readPosted = Deliver(notifications);
        lock.unlock();
        // The last reference of a socket closed meanwhile may go here, which closes it.
        watched.clear();
        lock.lock();
    }
    stopped_ = true;
    roundStarted_.notify_all();
}

std::shared_ptr<Poller> EnsurePoller() {
    WinsockState& state = Winsock();
    if (!state.poller) {
        state.poller = std::make_shared<Poller>();
    }
    return state.poller;
}

}  // namespace winlayer
