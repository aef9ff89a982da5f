// Helpers of the WinSock tests: a fixture that starts WinSock on a clean layer, loopback
// addresses, and a window that records the socket notifications posted to it.
#ifndef QUORVEL_TESTS_WINSOCK_TEST_SUPPORT_H
#define QUORVEL_TESTS_WINSOCK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <winsock.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// WinSock started once (1.1) on a layer put back to a fresh process's state; reset again after.
class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// 127.0.0.1:`port` as the program builds it.
sockaddr_in LoopbackAddress(int port);
// A port on 127.0.0.1 where nothing listens (a server that was started and stopped).
int ClosedLoopbackPort();
// A blocking socket connected to 127.0.0.1:`port`; INVALID_SOCKET (and a test failure) if not.
SOCKET ConnectBlocking(int port);
// What the system's TCP holds for this machine's connection to 127.0.0.1:`serverPort`, seen
// from the connecting side: "ESTABLISHED", "CLOSE_WAIT" once the server's close is in, another
// state's name, or "" when the system has dropped it, as it does the moment a reset is in.
std::string ClientTcpState(int serverPort);
// The bytes a recv on `s` could take now (FIONREAD).
uint32_t BytesReadable(SOCKET s);
// Whether the thread `tid` of this process sleeps in one of the system's waits for a socket
// (poll, select, recv and the like), as a blocked recv does.
bool ThreadWaitsOnASocket(long tid);
// The calling thread's system id, for ThreadWaitsOnASocket.
long CurrentThreadSystemId();

// Reads until the end of the stream or an error, waiting up to `timeoutMs` in all; the last
// result of recv goes to *lastResult and its error to *lastError.
std::string ReceiveAll(SOCKET s, int timeoutMs, int* lastResult = nullptr,
                       int* lastError = nullptr);

struct Notification {
    SOCKET socket;
    WORD event;
    WORD error;
};

// A hidden window of the calling thread that records every notification posted to it with
// kMessage, and lets the test handle the thread's messages for a bounded time.
class NotificationWindow {
public:
    static constexpr UINT kMessage = WM_USER + 17;

    NotificationWindow();
    ~NotificationWindow();
    NotificationWindow(const NotificationWindow&) = delete;
    NotificationWindow& operator=(const NotificationWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

    // Handles messages until `done` holds for the notifications so far, at most `timeoutMs`.
    bool PumpUntil(const std::function<bool(const std::vector<Notification>&)>& done,
                   int timeoutMs);
    // Handles messages for `ms`.
    void PumpFor(int ms);
    // Handles what is queued now, without waiting for more.
    void Drain();

    const std::vector<Notification>& received() const { return received_; }
    // Notifications of one socket, in order.
    std::vector<Notification> For(SOCKET s) const;
    size_t Count(SOCKET s, WORD event) const;

    // Called from the window procedure for each notification, after it was recorded: the test
    // reacts here as a program would (recv on FD_READ ...).
    std::function<void(const Notification&)> onNotify;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = NULL;
    std::vector<Notification> received_;
    unsigned pumpGeneration_ = 0;
    bool deadlinePassed_ = false;
};

// "FD_READ", "FD_CLOSE/10054" ...: notifications as text, so a failing check shows the order.
std::string Describe(const std::vector<Notification>& notifications);

#endif  // QUORVEL_TESTS_WINSOCK_TEST_SUPPORT_H
