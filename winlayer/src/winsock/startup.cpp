// WSAStartup and WSACleanup, the per-thread error of WSAGetLastError, and the layer's own view
// of WinSock (network map, counts, reset between tests).
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <winlayer/net.h>

#include "winsock/startup.h"

#include "kernel/faults_internal.h"
#include "winsock/poller.h"
#include "winsock/posix_socket.h"
#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

constexpr WORD kSupportedVersion = 0x0101;  // WinSock 1.1
thread_local int lastWsaError = 0;

// Reads WINLAYER_NET_MAP into the state. False, with the reason in `error`, when it is set but
// cannot be read in full; the state then holds a closed map, through which nothing resolves.
bool ReadNetMapFromEnvironment(WinsockState& state, std::string* error) {
    state.netMapLoaded = true;
    const char* mapText = std::getenv("WINLAYER_NET_MAP");
    if (mapText == nullptr) {
        return true;
    }
    std::string why;
    std::optional<NetMap> map;
    if (NetMap::IsBlank(mapText)) {
        why = "it is set but empty";
    } else {
        map = NetMap::Parse(mapText, &why);
    }
    if (!map) {
        if (error != nullptr) {
            *error = "WINLAYER_NET_MAP: " + why;
        }
        state.netMap = NetMap::Closed();
        return false;
    }
    state.netMap = std::move(*map);
    return true;
}

// A program that did not go through the layer's start (the tests' own WinMain runs) reads the
// map at its first WSAStartup. The process's start has already stopped on a bad map.
void LoadNetMapOnce(WinsockState& state) {
    if (!state.netMapLoaded) {
        ReadNetMapFromEnvironment(state, nullptr);
    }
}

void FillStartupData(LPWSADATA data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = kSupportedVersion;
    data->wHighVersion = kSupportedVersion;
    std::strncpy(data->szDescription, "WinSock 1.1 over POSIX sockets", WSADESCRIPTION_LEN);
    std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    data->lpVendorInfo = nullptr;
}

}  // namespace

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
    if (State().poller) {
        State().poller->WatchOwedWake(entry.wakeDue);
    }
}

void GiveOwedWakeOf(SocketEntry& entry) {
    if (entry.wakeOwedTo != 0) {
        DWORD thread = entry.wakeOwedTo;
        entry.wakeOwedTo = 0;
        GiveOwedWake(thread);
    }
}

WinsockState& State() {
    // Never destroyed: a program that ends without WSACleanup leaves the poller running, and
    // the process's exit must not wait for it or tear its state down under it.
    static WinsockState* state = new WinsockState;
    return *state;
}

void SetWsaError(int error) {
    lastWsaError = error;
}

bool RequireStarted() {
    if (State().startCount > 0) {
        return true;
    }
    SetWsaError(WSANOTINITIALISED);
    return false;
}

std::shared_ptr<SocketEntry> FindSocket(SOCKET s) {
    auto found = State().sockets.find(s);
    if (found == State().sockets.end()) {
        SetWsaError(WSAENOTSOCK);
        return nullptr;
    }
    return found->second;
}

void CloseAllSocketsAndStopPoller(std::unique_lock<std::mutex>& lock) {
    WinsockState& state = State();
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
    if (state.spareDescriptor >= 0) {
        posix::CloseDescriptor(state.spareDescriptor);
        state.spareDescriptor = -1;
    }
    // Each descriptor is closed here, or when the last call still using it returns.
    removed.clear();
}

bool LoadNetMapFromEnvironment(std::string* error) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().netMap = NetMap();
    return ReadNetMapFromEnvironment(State(), error);
}

bool SetNetMap(const std::string& mapText) {
    auto map = NetMap::Parse(mapText);
    if (!map) {
        return false;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    State().netMap = std::move(*map);
    State().netMapLoaded = true;
    return true;
}

int OpenSocketCount() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return static_cast<int>(State().sockets.size());
}

int WinsockStartCount() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().startCount;
}

void ResetWinsockForTest() {
    std::unique_lock<std::mutex> lock(State().mutex);
    State().startCount = 0;
    CloseAllSocketsAndStopPoller(lock);
    State().netMap = NetMap();
    State().netMapLoaded = false;
}

}  // namespace winlayer

using namespace winlayer;

extern "C" {

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (ConsumeFault(Fault::WSAStartup)) {
        return WSASYSNOTREADY;
    }
    if (lpWSAData == nullptr) {
        return WSAEFAULT;
    }
    FillStartupData(lpWSAData);
    BYTE major = LOBYTE(wVersionRequested);
    BYTE minor = HIBYTE(wVersionRequested);
    if (major < 1 || (major == 1 && minor < 1)) {
        return WSAVERNOTSUPPORTED;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    LoadNetMapOnce(State());
    ++State().startCount;
    return 0;
}

int WINAPI WSACleanup(void) {
    std::unique_lock<std::mutex> lock(State().mutex);
    if (!RequireStarted()) {
        return SOCKET_ERROR;
    }
    if (--State().startCount == 0) {
        CloseAllSocketsAndStopPoller(lock);
    }
    return 0;
}

int WINAPI WSAGetLastError(void) {
    return lastWsaError;
}

void WINAPI WSASetLastError(int iError) {
    lastWsaError = iError;
}

}  // extern "C"
