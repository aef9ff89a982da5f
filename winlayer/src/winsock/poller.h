// The one thread that watches the sockets registered with WSAAsyncSelect and posts their events
// to the windows that asked for them. Each round it waits in one poll() over every socket that
// needs watching and a wake-up descriptor of its own, without a time-out, so it costs nothing
// while nothing happens; whatever changes what is to be watched wakes it for a new round.
#ifndef WINLAYER_WINSOCK_POLLER_H
#define WINLAYER_WINSOCK_POLLER_H

#include <winsock.h>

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

    int wakeFd_ = -1;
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
