// The state behind the layer's WinSock calls (winsock_state.h): the one instance, the table's
// look-ups, the wakes a socket owes, and the close of every socket at the last clean-up.
#include <chrono>

#include "winsock/poller.h"
#include "winsock/posix_socket.h"
#include "winsock/winsock_state.h"

namespace winlayer {

SocketEntry::~SocketEntry() {
    posix::CloseDescriptor(fd);
}

bool SocketEntry::HasDataToRead() const {
    return Buffered() > 0 || posix::QueuedBytes(fd) > 0;
}

void OweWake(SocketEntry& entry, DWORD thread) {
    if (entry.wakeOwedTo == thread) {
        return;  // the bound of the first post still holds
    }
    GiveOwedWakeOf(entry);
    entry.wakeOwedTo = thread;
    entry.wakeDue = std::chrono::steady_clock::now() + kOwedWakeBound;
    if (Winsock().poller) {
        Winsock().poller->WatchOwedWake(entry.wakeDue);
    }
}

void GiveOwedWakeOf(SocketEntry& entry) {
    if (entry.wakeOwedTo != 0) {
        DWORD thread = entry.wakeOwedTo;
        entry.wakeOwedTo = 0;
        GiveOwedWake(thread);
    }
}

WinsockState& Winsock() {
    // Never destroyed: a program that ends without WSACleanup leaves the poller running, and
    // the process's exit must not wait for it or tear its state down under it.
    static WinsockState* state = new WinsockState;
    return *state;
}

bool RequireStarted() {
    if (Winsock().startCount > 0) {
        return true;
    }
    SetWsaError(WSANOTINITIALISED);
    return false;
}

std::shared_ptr<SocketEntry> FindSocket(SOCKET s) {
    auto found = Winsock().sockets.find(s);
    if (found == Winsock().sockets.end()) {
        SetWsaError(WSAENOTSOCK);
        return nullptr;
    }
    return found->second;
}

void CloseAllSocketsAndStopPoller(std::unique_lock<std::mutex>& lock) {
    WinsockState& state = Winsock();
    auto removed = std::move(state.sockets);
    state.sockets.clear();
    for (auto& [handle, entry] : removed) {
        GiveOwedWakeOf(*entry);
        if (entry->callsInProgress > 0) {
            posix::ShutdownBoth(entry->fd);  // wakes the thread that waits on it
        }
    }
    if (auto poller = std::move(state.poller)) {
        poller->Stop(lock);
    }
    // Each descriptor is closed here, or when the last call still using it returns.
    removed.clear();
}

}  // namespace winlayer
