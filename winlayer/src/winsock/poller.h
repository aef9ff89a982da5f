// The one thread that watches the sockets registered with WSAAsyncSelect and posts their events
// to the windows that asked for them. Each round it waits in one poll() over every socket that
// needs watching and a wake-up descriptor of its own, so it costs nothing while nothing happens;
// whatever changes what is to be watched wakes it for a new round. Only while a window's thread
// is owed a wake for an FD_READ that recv queued (and for one bound after it gave one, or posted
// an FD_READ itself, while a reader is likely to owe the next) does it wait with a short
// time-out.
#ifndef WINLAYER_WINSOCK_POLLER_H
#define WINLAYER_WINSOCK_POLLER_H

#include <winsock.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace winlayer {

struct SocketEntry;

class Poller {
public:
    // Every member is called with WinsockState::mutex held.
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Makes the poller look at the table again (a registration changed, a connect started or
    // ended, FD_READ or FD_WRITE was armed again).
    void Wake();
    // A wake is owed to a window's thread by `due` (see OweWake): wakes the poller unless it
    // looks at the table again by then anyway.
    void WatchOwedWake(std::chrono::steady_clock::time_point due);
    // Returns once the poller has finished the round it was in: from then on it holds no
    // reference to a socket removed from the table, and it posts nothing that a registration
    // changed before this call no longer asks for. Releases the lock while it waits.
    void WaitForNextRound(std::unique_lock<std::mutex>& lock);
    // Ends the thread; releases the lock while it waits for the thread to end.
    void Stop(std::unique_lock<std::mutex>& lock);

private:
    void Run();
    // Empties the wake-up descriptor.
    void TakeWakeUp();

    // Gives the owed wakes that are due and returns when the next one falls due (max when
    // none is owed).
    std::chrono::steady_clock::time_point GiveDueWakes(std::chrono::steady_clock::time_point now);

    int wakeFd_ = -1;
    // When the poll() of the current round ends by itself: max while it waits without a bound,
    // min between its return and the next round, which looks at the owed wakes anyway.
    std::chrono::steady_clock::time_point pollUntil_ = std::chrono::steady_clock::time_point::max();
    bool stopping_ = false;
    bool stopped_ = false;
    uint64_t round_ = 0;
    std::condition_variable roundStarted_;
    std::thread thread_;
};

// The running poller, started on first use. Call with the mutex held.
std::shared_ptr<Poller> EnsurePoller();

// Takes the end of a non-blocking connect (`error`, an errno value) into `entry`, with the mutex
// held: the connection made, its reads and writes watched from now on, or the connect failed.
// Returns the errno value that FD_CONNECT reports (0 for made).
int SettleConnect(SocketEntry& entry, int error);

}  // namespace winlayer

#endif  // WINLAYER_WINSOCK_POLLER_H
