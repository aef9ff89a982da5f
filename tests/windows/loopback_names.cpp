// The suite's own gethostbyname and connect. The program calls WinSock through the import
// table's pointers (__imp__gethostbyname@4, __imp__connect@12); this file defines those two
// pointers, so the linker binds the program's calls here and never to wsock32.dll's entries.
// connect hands the rewritten address on to the real one, found by name at run time.
#include "loopback_names.h"

#include <winsock.h>

#include <atomic>
#include <cstring>

namespace {

const char kServerName[] = "whois.internic.net";

std::atomic<int> serverPort{1};
std::atomic<bool> refuseServer{false};

struct HostEntry {
    hostent entry;
    in_addr address;
    char* addresses[2];
    char* aliases[1];
    char name[sizeof kServerName];
};

hostent* PASCAL LoopbackGetHostByName(const char* name) {
    if (refuseServer.exchange(false) || name == NULL || lstrcmpiA(name, kServerName) != 0) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return NULL;
    }
    // One entry per thread, as WinSock keeps one per thread.
    static thread_local HostEntry host;
    host.address.s_addr = htonl(INADDR_LOOPBACK);
    host.addresses[0] = (char*)&host.address;
    host.addresses[1] = NULL;
    host.aliases[0] = NULL;
    strcpy(host.name, kServerName);
    host.entry.h_name = host.name;
    host.entry.h_aliases = host.aliases;
    host.entry.h_addrtype = AF_INET;
    host.entry.h_length = sizeof(in_addr);
    host.entry.h_addr_list = host.addresses;
    return &host.entry;
}

typedef int(PASCAL* ConnectCall)(SOCKET, const sockaddr*, int);

int PASCAL LoopbackConnect(SOCKET socketHandle, const sockaddr* address, int length) {
    static const ConnectCall realConnect =
        (ConnectCall)(void*)GetProcAddress(LoadLibraryA("wsock32.dll"), "connect");
    sockaddr_in target;
    if (address == NULL || length < (int)sizeof target || address->sa_family != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return SOCKET_ERROR;
    }
    memcpy(&target, address, sizeof target);
    if (target.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || realConnect == NULL) {
        WSASetLastError(WSAENETUNREACH);
        return SOCKET_ERROR;
    }
    if (ntohs(target.sin_port) == 43) {
        target.sin_port = htons((u_short)serverPort.load());
    }
    return realConnect(socketHandle, (const sockaddr*)&target, sizeof target);
}

}  // namespace

// The import table's entries, under the names the compiler gives calls to dllimport functions.
extern "C" {
hostent*(PASCAL* importedGetHostByName)(const char*)__asm__("__imp__gethostbyname@4") =
    LoopbackGetHostByName;
int(PASCAL* importedConnect)(SOCKET, const sockaddr*,
                             int) __asm__("__imp__connect@12") = LoopbackConnect;
}

namespace loopback_names {

void MapServer(int port) {
    serverPort = port != 0 ? port : 1;
    refuseServer = false;
}

void RefuseServerNameOnce() {
    refuseServer = true;
}

}  // namespace loopback_names
