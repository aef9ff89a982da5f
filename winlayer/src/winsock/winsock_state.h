// The state behind the layer's WinSock functions: the start count, the table of sockets, the
// network map and the thread that turns socket events into window messages. One mutex guards
// all of it; nothing holds it while calling a blocking socket call. Every notification is posted
// under it (by the poller, by recv and by connect), so none is posted for a socket once
// closesocket has cleared its events (see the lock order in user/window_internal.h).
#ifndef WINLAYER_WINSOCK_STATE_H
#define WINLAYER_WINSOCK_STATE_H

#include <winsock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "user/queue.h"
#include "winsock/net_map.h"

namespace winlayer {

// Where a socket's connection stands, as far as notifications are concerned.
enum class ConnectionPhase {
    Unconnected,  // no connect yet
    Connecting,   // a non-blocking connect in progress
    Connected,
    Failed,  // the connect failed: nothing more is watched
    Ended,   // FD_CLOSE has been seen: nothing more is watched
};

// One socket of the program. The descriptor is closed when the last reference goes: the table
// holds one, and so does every call that is using the socket at the moment, so that a socket
// closed by one thread while another waits on it never lets the descriptor's number be reused
// under the waiting call.
struct SocketEntry {
    explicit SocketEntry(int descriptor) : fd(descriptor) {}
    ~SocketEntry();
    SocketEntry(const SocketEntry&) = delete;
    SocketEntry& operator=(const SocketEntry&) = delete;

    const int fd;

    // Everything below is guarded by WinsockState::mutex.
    int callsInProgress = 0;
    bool nonBlocking = false;
    bool connectCalled = false;
    ConnectionPhase phase = ConnectionPhase::Unconnected;
    // A connect that failed before it could be waited for; the poller posts it as FD_CONNECT.
    int unpostedConnectError = 0;
    // The peer reset the connection (seen by the poller or by a call): later calls report it.
    bool resetByPeer = false;
    // An error the poller took from the socket (SO_ERROR), still owed to getsockopt.
    int takenError = 0;

    // WSAAsyncSelect registration.
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    // False from an FD_READ being posted until the next recv: at most one FD_READ waits for the
    // program at a time. While it is true and the socket is connected, the poller watches for data.
    bool readArmed = false;
    bool writeArmed = false;
    // Set while an FD_READ posted for this registration waits in the window's queue: recv and
    // the poller post another only once it has been taken.
    WaitingFlag readWaiting = std::make_shared<std::atomic<bool>>(false);
    // The thread of the window that an FD_READ re-enabled by recv was queued for without waking
    // it (0 when none is owed a wake), and when it is to be woken at the latest: see OweWake.
    DWORD wakeOwedTo = 0;
    std::chrono::steady_clock::time_point wakeDue{};

    // What the layer has read from the socket and the program has not taken yet, as WinSock
    // keeps received data below recv: recv is served from here, and the socket itself is read
    // only when this is empty, in one large read. Allocated by the first recv, dropped by
    // closesocket.
    std::unique_ptr<char[]> received;
    size_t receivedStart = 0;
    size_t receivedEnd = 0;
    size_t Buffered() const { return receivedEnd - receivedStart; }
    // Whether the program would find data to read now: buffered, or still in the socket.
    bool HasDataToRead() const;
    // In the set of a poll() of the poller's that has not returned yet: the poller holds the
    // descriptor until it is woken.
    bool polled = false;
};

// How often the notification machinery did work, for the tests of its cost.
struct NotifyCounters {
    uint64_t pollerWakeups = 0;  // times the poller was woken to look at the table again
    uint64_t readPosts = 0;      // FD_READ messages posted, by the poller or by recv
};

class Poller;

struct WinsockState {
    std::mutex mutex;
    int startCount = 0;
    std::map<SOCKET, std::shared_ptr<SocketEntry>> sockets;
    // Socket numbers count up for the life of the process and are never given out twice.
    SOCKET nextHandle = 0x100;
    NetMap netMap;
    bool netMapLoaded = false;
    std::shared_ptr<Poller> poller;  // from the first WSAAsyncSelect to the last WSACleanup
    NotifyCounters counters;
};

// The process's one WinSock state (winsock_state.cpp).
WinsockState& Winsock();

// The calling thread's WinSock error (WSAGetLastError), and WinSock's number for an errno value
// (errors.cpp).
void SetWsaError(int error);
int WsaErrorFromErrno(int error);

// The entry of `s`, or null with WSAENOTSOCK set. Call with the mutex held.
std::shared_ptr<SocketEntry> FindSocket(SOCKET s);

// True when WSAStartup is in force; otherwise sets WSANOTINITIALISED. Call with the mutex held.
bool RequireStarted();

// The longest an FD_READ re-enabled by recv waits in a sleeping thread's queue before that thread
// is woken for it.
constexpr auto kOwedWakeBound = std::chrono::milliseconds(1);

// Notes that `thread` was not woken for an FD_READ queued for `entry` (see
// PostMessageUnlessWaiting): it is woken when the reader drains the socket or closes it, or by the
// poller within kOwedWakeBound. Call with the mutex held.
void OweWake(SocketEntry& entry, DWORD thread);
// Gives the wake that `entry` owes, if any. Call with the mutex held.
void GiveOwedWakeOf(SocketEntry& entry);

// Removes every socket from the table and stops the poller. Takes and releases the lock.
void CloseAllSocketsAndStopPoller(std::unique_lock<std::mutex>& lock);

}  // namespace winlayer

#endif  // WINLAYER_WINSOCK_STATE_H
