// WSAStartup and WSACleanup, and the layer's own view of WinSock (network map, counts, reset
// between tests).
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <winlayer/net.h>

#include "winsock/startup.h"

#include "kernel/faults_internal.h"
#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

constexpr WORD kSupportedVersion = 0x0101;  // WinSock 1.1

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

bool LoadNetMapFromEnvironment(std::string* error) {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    Winsock().netMap = NetMap();
    return ReadNetMapFromEnvironment(Winsock(), error);
}

bool SetNetMap(const std::string& mapText) {
    auto map = NetMap::Parse(mapText);
    if (!map) {
        return false;
    }
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    Winsock().netMap = std::move(*map);
    Winsock().netMapLoaded = true;
    return true;
}

int OpenSocketCount() {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    return static_cast<int>(Winsock().sockets.size());
}

int WinsockStartCount() {
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    return Winsock().startCount;
}

void ResetWinsockForTest() {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    Winsock().startCount = 0;
    CloseAllSocketsAndStopPoller(lock);
    Winsock().netMap = NetMap();
    Winsock().netMapLoaded = false;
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
    std::lock_guard<std::mutex> lock(Winsock().mutex);
    LoadNetMapOnce(Winsock());
    ++Winsock().startCount;
    return 0;
}

int WINAPI WSACleanup(void) {
    std::unique_lock<std::mutex> lock(Winsock().mutex);
    if (!RequireStarted()) {
        return SOCKET_ERROR;
    }
    if (--Winsock().startCount == 0) {
        CloseAllSocketsAndStopPoller(lock);
    }
    return 0;
}

}  // extern "C"
