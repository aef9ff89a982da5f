// Name resolution and byte order: gethostbyname (the network map first, then the system's
// resolver, IPv4 only), inet_addr, and htons and its kin.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/faults_internal.h"
#include "winsock/posix_socket.h"
#include "winsock/winsock_state.h"

namespace winlayer {

namespace {

// Answers name lookups in the form of WinSock's hostent and converts between host and network byte
// order. A lookup tries the network map under the state's lock, then releases it and asks the
// system's resolver; both routes end in FillHostEntry, which writes the calling thread's own
// storage. Failures return null, and those of the resolver are first turned into WinSock's error
// numbers.
constexpr int kMaxAddresses = 35;  // as many as WinSock 1.1's host entry holds
constexpr size_t kMaxNameLength = 255;

// gethostbyname's answer lives here, one per thread, until that thread's next call.
struct HostEntryStorage {
    hostent entry;
    char name[kMaxNameLength + 1];
    char* aliases[1];
    char* addressPointers[kMaxAddresses + 1];
    uint32_t addresses[kMaxAddresses];
};
thread_local HostEntryStorage hostStorage;

hostent* FillHostEntry(const std::string& name, const std::vector<uint32_t>& addressesNet) {
    HostEntryStorage& storage = hostStorage;
    // Overwrites this thread's previous answer. `name` is a separate string by now, so a program
    // may pass in the h_name it got last time. The zeros also end the name, the alias list and the
    // address list.
    std::memset(&storage, 0, sizeof storage);
    std::strncpy(storage.name, name.c_str(), kMaxNameLength);
    // Further addresses are dropped: of 40 found, 35 are stored and addressPointers[35] stays null
    // as the end mark.
    size_t count = addressesNet.size() < kMaxAddresses ? addressesNet.size() : kMaxAddresses;
    for (size_t i = 0; i < count; ++i) {
        storage.addresses[i] = addressesNet[i];
        storage.addressPointers[i] = reinterpret_cast<char*>(&storage.addresses[i]);
    }
    storage.entry.h_name = storage.name;
    storage.entry.h_aliases = storage.aliases;
    storage.entry.h_addrtype = AF_INET;
    storage.entry.h_length = sizeof(uint32_t);
    storage.entry.h_addr_list = storage.addressPointers;
    return &storage.entry;
}

int WsaErrorFromResolve(posix::ResolveStatus status) {
    switch (status) {
        case posix::ResolveStatus::NotFound:
            return WSAHOST_NOT_FOUND;
        case posix::ResolveStatus::TryAgain:
            return WSATRY_AGAIN;
        case posix::ResolveStatus::NoData:
            return WSANO_DATA;
        // Found would land here too, so callers check for it first.
        default:
            return WSANO_RECOVERY;
    }
}

// Swapping twice restores the value, so one function serves both directions. On a little-endian
// machine port 80, 0x0050, becomes 0x5000. Meant for 2 and 4 byte types: any other size takes the
// 32-bit branch.
template <typename T>
T ToNetworkOrder(T value) {
    if constexpr (std::endian::native == std::endian::big) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(value);
    } else {
        return __builtin_bswap32(value);
    }
}

}  // namespace

}  // namespace winlayer

using namespace winlayer;

extern "C" {

struct hostent* WINAPI gethostbyname(const char* name) {
    std::optional<uint32_t> mapped;
    {
        std::lock_guard<std::mutex> lock(Winsock().mutex);
        if (!RequireStarted()) {
            return nullptr;
        }
        if (ConsumeFault(Fault::GetHostByName)) {
            SetWsaError(WSAHOST_NOT_FOUND);
            return nullptr;
        }
        if (name != nullptr) {
            mapped = Winsock().netMap.AddressOf(name);
        }
        // A map that is set is all there is: no resolver is asked for a name it does not hold.
        if (!mapped && Winsock().netMap.set()) {
            SetWsaError(WSAHOST_NOT_FOUND);
            return nullptr;
        }
    }
    if (mapped) {
        return FillHostEntry(name, {htonl(*mapped)});
    }
    // No name means this machine, as on Windows. The resolver may wait: the lock is not held.
    std::string query = (name == nullptr || *name == '\0') ? posix::LocalHostName() : name;
    if (query.size() > kMaxNameLength) {
        SetWsaError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    std::vector<uint32_t> addresses;
    std::string canonicalName;
    posix::ResolveStatus status = posix::ResolveIPv4(query, &addresses, &canonicalName);
    if (status != posix::ResolveStatus::Found) {
        SetWsaError(WsaErrorFromResolve(status));
        return nullptr;
    }
    return FillHostEntry(canonicalName, addresses);
}

uint32_t WINAPI inet_addr(const char* cp) {
    // Null gets the same answer as invalid text, and the C library never sees the pointer.
    if (cp == nullptr) {
        return INADDR_NONE;
    }
    return posix::ParseInetAddress(cp);
}

u_short WINAPI htons(u_short hostshort) {
    return ToNetworkOrder<u_short>(hostshort);
}

u_short WINAPI ntohs(u_short netshort) {
    return ToNetworkOrder<u_short>(netshort);
}

uint32_t WINAPI htonl(uint32_t hostlong) {
    return ToNetworkOrder<uint32_t>(hostlong);
}

uint32_t WINAPI ntohl(uint32_t netlong) {
    return ToNetworkOrder<uint32_t>(netlong);
}

}  // extern "C"
