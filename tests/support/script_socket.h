// The few socket operations of the scripted server, one implementation per platform
// (script_socket_posix.cpp for the Linux tests, script_socket_win32.cpp for the suite that runs
// under Wine), so that the server's script logic is the same code on both.
#ifndef QUORVEL_TESTS_SCRIPT_SOCKET_H
#define QUORVEL_TESTS_SCRIPT_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace script_socket {

using Handle = intptr_t;
constexpr Handle kNoSocket = -1;

// Raised once by the server's Stop; every Wait returns Stopped soon after.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool usable() const;
    void Raise();

    struct Impl;
    Impl* impl;
};

enum Events : unsigned { kReadable = 1, kWritable = 2 };
enum class Waited { Ready, TimedOut, Stopped, Failed };

// Waits until `socket` has one of `events` (none: only the time-out and the stop count),
// `timeoutMs` has passed (-1: no time-out) or the stop is raised. `seen` gets the events that
// are ready; a socket that has failed or been closed by the peer counts as readable.
Waited Wait(const StopSignal& stop, Handle socket, unsigned events, int timeoutMs, unsigned* seen);

// A non-blocking socket listening on 127.0.0.1 on a free port; kNoSocket and a reason on failure.
Handle ListenOnLoopback(int* port, std::string* error);
// The next waiting connection, non-blocking, with Nagle off; kNoSocket when there is none.
Handle Accept(Handle listener);

// Positive: bytes moved. 0: nothing now (would block). -1: the connection has ended (for
// ReceiveSome `failed` then tells a failure or reset from the peer's orderly end).
long SendSome(Handle socket, const char* data, size_t size);
long ReceiveSome(Handle socket, char* buffer, size_t size, bool* failed);

void ShutdownSending(Handle socket);
void Close(Handle socket);
// Closes with a zero linger time, so that the peer gets a reset.
void Abort(Handle socket);

}  // namespace script_socket

#endif  // QUORVEL_TESTS_SCRIPT_SOCKET_H
