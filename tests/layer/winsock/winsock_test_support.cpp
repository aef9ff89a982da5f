// Helpers of the WinSock tests (see winsock_test_support.h).
#include "winsock_test_support.h"

#include <winlayer/faults.h>
#include <winlayer/headless.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "script_server.h"
#include "winsock/startup.h"

namespace {

const char kWindowClass[] = "WinsockTestNotifications";
// Posted by the pump's watchdog when a pump's time is up; wParam is the pump's generation.
constexpr UINT kDeadlineMessage = WM_USER + 18;

// WindowProc is static and finds its object through this pointer. It is kept per thread because a
// window's messages are handled on the thread that created it. The constructor overwrites it and
// the destructor clears it, so a thread may have only one NotificationWindow at a time.
thread_local NotificationWindow* currentWindow = nullptr;

// Posts the deadline message to `hwnd` after `ms`, unless cancelled first.
class Watchdog {
public:
    Watchdog(HWND hwnd, unsigned generation, int ms)
        : thread_([this, hwnd, generation, ms] {
              std::unique_lock<std::mutex> lock(mutex_);
              // wait_for returns the value of done_: false means that the time ran out without a
              // cancel, and a spurious wake just goes on waiting. The posted message also wakes a
              // GetMessageA that is sleeping in the pump.
              if (!cancel_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_; })) {
                  PostMessageA(hwnd, kDeadlineMessage, generation, 0);
              }
          }) {}
    // Cancelling ends the wait early, and the join ensures that this watchdog posts nothing
    // afterwards. A deadline message it posted earlier may still be queued, which is why the
    // message carries a generation.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cancel_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cancel_;
    bool done_ = false;
    // Must stay the last member: members are constructed in this order, and the thread uses the
    // mutex, the condition and the flag as soon as it starts.
    std::thread thread_;
};

}  // namespace

void WinsockTest::SetUp() {
    // The notifications go to windows: they run beside the headless driver, as the program's
    // run beside its terminal.
    winlayer::headless::Use(80, 25);
    // The reset comes before WSAStartup, which it would otherwise undo. Clearing the faults keeps
    // one armed by an earlier test from striking in this one.
    winlayer::ResetWinsockForTest();
    winlayer::ClearFaults();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
}

// gtest runs this even when a test left early through a fatal check, so open sockets and armed
// faults do not reach the next test.
void WinsockTest::TearDown() {
    winlayer::ResetWinsockForTest();
    winlayer::ClearFaults();
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Port and address are stored in network byte order: port 443 is 0x01BB and lies in memory as
    // the bytes 01 BB.
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string ClientTcpState(int serverPort) {
    // The rows of /proc/net/tcp: "sl local rem st ...", addresses as hex "0100007F:01BB".
    static const char* const kStates[] = {"",           "ESTABLISHED", "SYN_SENT",  "SYN_RECV",
                                          "FIN_WAIT1",  "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                          "CLOSE_WAIT", "LAST_ACK",    "LISTEN",    "CLOSING"};
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", serverPort);
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row);  // the heading
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        // The state is a hexadecimal code that indexes kStates: "01" is ESTABLISHED and "0A" is
        // 10, LISTEN. A code outside the table is returned as the text that was read.
        int code = static_cast<int>(std::strtol(state.c_str(), nullptr, 16));
        // A TIME_WAIT row is what an earlier connection left, never a live socket.
        if (peer == remote && code != 6) {
            return code > 0 && code < static_cast<int>(std::size(kStates)) ? kStates[code] : state;
        }
    }
    return "";
}

uint32_t BytesReadable(SOCKET s) {
    uint32_t available = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &available), 0);
    return available;
}

bool ThreadWaitsOnASocket(long tid) {
    // The system call the thread sleeps in comes first: its number, or "running".
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    call >> first;
    // The word stays empty when the file cannot be read, for instance because the thread has
    // ended. A thread blocked outside a system call shows -1, which matches no entry below.
    if (first.empty() || first == "running") {
        return false;
    }
    long number = std::strtol(first.c_str(), nullptr, 10);
    // Some architectures have no poll or select call of their own, hence the guards. Only the
    // call's number is compared, not its descriptor, so the watched thread should have nothing
    // else to wait for.
    const long waits[] = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
        SYS_ppoll,  SYS_pselect6, SYS_recvfrom, SYS_read,
    };
    for (long wait : waits) {
        if (number == wait) {
            return true;
        }
    }
    return false;
}

long CurrentThreadSystemId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

int ClosedLoopbackPort() {
    ScriptServer server({Close()});
    // The number has to be read while the server still runs. Use it soon: once the server has
    // stopped, the system may give the port to someone else.
    int port = server.port();
    server.Stop();
    return port;
}

SOCKET ConnectBlocking(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // gtest's fatal checks work only in functions returning void, so failures are recorded here
    // and the caller must test for INVALID_SOCKET.
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The error is read before closesocket, which could replace it.
        ADD_FAILURE() << "connect failed with " << WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

std::string ReceiveAll(SOCKET s, int timeoutMs, int* lastResult, int* lastError) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = 0;
    int error = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[1024];
        result = recv(s, buffer, sizeof buffer, 0);
        // Fetched directly after recv, before the select below can set an error of its own.
        error = result == SOCKET_ERROR ? WSAGetLastError() : 0;
        if (result > 0) {
            data.append(buffer, static_cast<size_t>(result));
            continue;
        }
        // A non-blocking socket with nothing to read waits in slices of at most 50 ms, so the
        // deadline is looked at regularly. The set is rebuilt each time because select empties it
        // when nothing is ready.
        if (result == SOCKET_ERROR && error == WSAEWOULDBLOCK) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            timeval bound = {0, 50 * 1000};
            select(0, &readable, NULL, NULL, &bound);
            continue;
        }
        break;
    }
    // These describe the last recv. If time ran out on a silent non-blocking socket they are
    // SOCKET_ERROR and WSAEWOULDBLOCK, which tells a timeout from the end of the stream, where
    // both are 0.
    if (lastResult != nullptr) {
        *lastResult = result;
    }
    if (lastError != nullptr) {
        *lastError = error;
    }
    return data;
}

NotificationWindow::NotificationWindow() {
    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // already there from an earlier test is fine
    // Set before the window exists, because CreateWindowExA already calls WindowProc while it
    // creates it.
    currentWindow = this;
    hwnd_ = CreateWindowExA(0, kWindowClass, "notifications", WS_OVERLAPPED, 0, 0, 10, 5, NULL,
                            NULL, instance, NULL);
    EXPECT_NE(hwnd_, (HWND)NULL);
}

NotificationWindow::~NotificationWindow() {
    if (hwnd_ != NULL) {
        DestroyWindow(hwnd_);
    }
    // Whatever was still queued for the window is gone with it.
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    }
    currentWindow = nullptr;
}

LRESULT CALLBACK NotificationWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    NotificationWindow* self = currentWindow;
    if (self != nullptr && message == kMessage) {
        // lParam packs the event in its low word and the error in its high word: 0x27460020 is
        // event 0x20, FD_CLOSE, with error 0x2746, 10054.
        Notification n{static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam),
                       WSAGETSELECTERROR(lParam)};
        // Recorded first, so onNotify already finds it in received(). The callback gets the local
        // copy, which stays valid even if handling more messages makes the vector grow.
        self->received_.push_back(n);
        if (self->onNotify) {
            self->onNotify(n);
        }
        return 0;
    }
    // A deadline left over from an earlier pump is ignored: one of generation 3 that arrives
    // during pump 4 must not cut that pump short.
    if (self != nullptr && message == kDeadlineMessage && wParam == self->pumpGeneration_) {
        self->deadlinePassed_ = true;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool NotificationWindow::PumpUntil(
    const std::function<bool(const std::vector<Notification>&)>& done, int timeoutMs) {
    ++pumpGeneration_;
    deadlinePassed_ = false;
    Watchdog watchdog(hwnd_, pumpGeneration_, timeoutMs);
    // The condition is tested before the first wait and ahead of the deadline. Notifications
    // already recorded can satisfy it without handling a message, and it wins when both hold.
    while (!done(received_)) {
        if (deadlinePassed_) {
            return false;
        }
        MSG message;
        // Sleeps until a message comes; the watchdog's own message ends the wait if no other does.
        // A result of 0 is WM_QUIT and -1 an error, and either ends the pump with the condition's
        // present value.
        if (GetMessageA(&message, NULL, 0, 0) <= 0) {
            return done(received_);
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

void NotificationWindow::PumpFor(int ms) {
    // The condition never holds, so the deadline ends the pump, unless GetMessageA ends it
    // earlier.
    PumpUntil([](const std::vector<Notification>&) { return false; }, ms);
}

void NotificationWindow::Drain() {
    MSG message;
    // Messages that the handlers post meanwhile are handled too, since the loop runs until the
    // queue is empty.
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::vector<Notification> NotificationWindow::For(SOCKET s) const {
    std::vector<Notification> mine;
    for (const Notification& n : received_) {
        if (n.socket == s) {
            mine.push_back(n);
        }
    }
    return mine;
}

size_t NotificationWindow::Count(SOCKET s, WORD event) const {
    size_t count = 0;
    for (const Notification& n : received_) {
        // The comparison adds 1 or 0. Events must match exactly.
        count += n.socket == s && n.event == event;
    }
    return count;
}

// A read without error followed by a close with error 10054 gives "FD_READ FD_CLOSE/10054". An
// event value with no case of its own, such as 3, appears as "event3".
std::string Describe(const std::vector<Notification>& notifications) {
    std::string text;
    for (const Notification& n : notifications) {
        if (!text.empty()) {
            text += ' ';
        }
        switch (n.event) {
            case FD_READ:
                text += "FD_READ";
                break;
            case FD_WRITE:
                text += "FD_WRITE";
                break;
            case FD_CONNECT:
                text += "FD_CONNECT";
                break;
            case FD_CLOSE:
                text += "FD_CLOSE";
                break;
            default:
                text += "event" + std::to_string(n.event);
        }
        if (n.error != 0) {
            text += "/" + std::to_string(n.error);
        }
    }
    return text;
}
