// WSAStartup and WSACleanup: versions, the start count, calls made before a start, the last
// cleanup closing what is left, the injected start failure, and the per-thread error.
#include <winlayer/faults.h>
#include <winlayer/headless.h>
#include <winlayer/net.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "script_server.h"
#include "winsock/startup.h"
#include "winsock_test_support.h"

namespace {

// Drives WinSock's start and stop through the public calls and checks them by return values,
// WSAGetLastError and the layer's own start and socket counts. The fixture resets the layer and
// clears the injected faults on both sides of a test, so every test begins with WinSock not
// started and makes the starts it needs itself. Threads and descriptors are counted from /proc,
// outside the layer, and compared before and after.
class WinsockStartup : public ::testing::Test {
protected:
    void SetUp() override {
        winlayer::ResetWinsockForTest();
        winlayer::ClearFaults();
    }
    void TearDown() override {
        winlayer::ResetWinsockForTest();
        winlayer::ClearFaults();
    }
};

int EntriesOf(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

int ThreadsOfThisProcess() {
    return EntriesOf("/proc/self/task");
}

// The iterator holds a descriptor on the folder while it counts and so counts itself. That adds
// the same one to every call, so only differences between two counts mean something.
int DescriptorsOfThisProcess() {
    return EntriesOf("/proc/self/fd");
}

TEST_F(WinsockStartup, VersionOneOneAndHigherAreServedAsOneOne) {
    struct Case {
        // The low byte is the major version and the high byte the minor: 0x0002 asks for 2.0 and
        // is served, 0x0001 asks for 1.0 and is refused.
        WORD requested;
        int result;
    } cases[] = {{0x0101, 0},
                 {0x0202, 0},
                 {0x0002, 0},
                 {0x0001, WSAVERNOTSUPPORTED},
                 {0x0000, WSAVERNOTSUPPORTED}};
    for (const Case& c : cases) {
        WSADATA data;
        // Filled with a pattern so that a field the call left alone shows: wVersion would read
        // 0xABAB. A refused start has to fill in the data too.
        std::memset(&data, 0xAB, sizeof data);
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        EXPECT_EQ(data.wVersion, 0x0101);
        EXPECT_EQ(data.wHighVersion, 0x0101);
        EXPECT_LT(std::strlen(data.szDescription), sizeof data.szDescription);
        EXPECT_GT(data.iMaxSockets, 0);
    }
    EXPECT_EQ(winlayer::WinsockStartCount(), 3) << "only the successful starts count";
    EXPECT_EQ(WSAStartup(0x0101, NULL), WSAEFAULT);
}

TEST_F(WinsockStartup, EachStartNeedsItsCleanupAndTheLastOneClosesEverything) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ScriptServer server({Close()});
    SOCKET connected = ConnectBlocking(server.port());
    ASSERT_NE(connected, INVALID_SOCKET);
    // This handle is dropped on purpose: only the last cleanup can close the socket. With
    // `connected` it makes the two that are counted below.
    ASSERT_NE(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);

    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(winlayer::WinsockStartCount(), 1);
    EXPECT_EQ(winlayer::OpenSocketCount(), 2) << "sockets live until the last cleanup";

    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(winlayer::WinsockStartCount(), 0);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    EXPECT_TRUE(server.WaitForFinished(1, 5000)) << "the server saw the connection closed";

    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    // Without this new start, send would fail with WSANOTINITIALISED and say nothing about the old
    // handle.
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    char byte = 0;
    EXPECT_EQ(send(connected, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << "a socket of the earlier start is gone";
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(WinsockStartup, TheNotificationThreadRunsFromTheFirstRegistrationToTheLastCleanup) {
    // A driver runs, as in the program, before the threads are counted: the count then sees
    // its thread, and the one a thread sanitizer starts with a process's first thread, before.
    winlayer::headless::Use(80, 25);
    // Taken before the start, so that whatever the layer opens from then on has to be closed again
    // by the end.
    int descriptorsBefore = DescriptorsOfThisProcess();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    NotificationWindow window;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // Counted after the window and the socket are made, so that only a registration can change the
    // number.
    int threadsBefore = ThreadsOfThisProcess();
    EXPECT_EQ(WSAAsyncSelect(s, reinterpret_cast<HWND>(0x1234), WM_USER, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "no such window";
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);

    ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), WM_USER, FD_READ), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1);
    SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(other, window.hwnd(), WM_USER, FD_READ), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1) << "one thread for all sockets";
    // Replaced, a registration waits for a round of the poller's, which has then also made
    // ready what the next socket() takes.
    ASSERT_EQ(WSAAsyncSelect(other, window.hwnd(), WM_USER, FD_READ | FD_CLOSE), 0);
    // Both sockets are still open and registered here. The thread has to be gone when the call
    // returns, since the count follows at once.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    EXPECT_EQ(DescriptorsOfThisProcess(), descriptorsBefore)
        << "the last cleanup leaves none of WinSock's descriptors open";
}

TEST_F(WinsockStartup, CallsBeforeAStartFailWithWsanotinitialised) {
    sockaddr_in address = LoopbackAddress(43);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(0x100), &readable);
    // A zero timeout makes select poll, so a call that wrongly got through would not hang the
    // test.
    timeval bound = {0, 0};
    char buffer[4];
    int length = sizeof buffer;
    // The calls run while the array is being filled, in the order written; the loop afterwards
    // only reports their results.
    struct Case {
        const char* what;
        bool failed;
    } cases[] = {
        {"socket", socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET},
        {"gethostbyname", gethostbyname("localhost") == NULL},
        {"connect", connect(0x100, reinterpret_cast<sockaddr*>(&address), 16) == SOCKET_ERROR},
        {"send", send(0x100, buffer, 1, 0) == SOCKET_ERROR},
        {"recv", recv(0x100, buffer, 1, 0) == SOCKET_ERROR},
        {"select", select(0, &readable, NULL, NULL, &bound) == SOCKET_ERROR},
        {"getsockopt", getsockopt(0x100, SOL_SOCKET, SO_ERROR, buffer, &length) == SOCKET_ERROR},
        {"WSAAsyncSelect", WSAAsyncSelect(0x100, NULL, WM_USER, FD_READ) == SOCKET_ERROR},
        {"closesocket", closesocket(0x100) == SOCKET_ERROR},
    };
    for (const Case& c : cases) {
        // Each call sets the error itself: an earlier one's value would not show a fault.
        EXPECT_TRUE(c.failed) << c.what;
    }
    // Set to zero before each of the two calls, so the code read afterwards must come from that
    // call and not from the table above.
    WSASetLastError(0);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    EXPECT_EQ(closesocket(0x100), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(htons(0x1234), 0x3412) << "byte order needs no start";
}

TEST_F(WinsockStartup, InjectedFailureReturnsWsasysnotreadyAndCountsNoStart) {
    // The fault is used up by one start: the second WSAStartup below succeeds without ClearFaults
    // in between.
    winlayer::FailNext(winlayer::Fault::WSAStartup);
    WSADATA data;
    EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
    EXPECT_EQ(winlayer::WinsockStartCount(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winlayer::WinsockStartCount(), 1);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(WinsockStartup, TheLastErrorBelongsToEachThread) {
    WSASetLastError(WSAECONNRESET);
    // -1 is no WinSock error, so the 0 expected below proves that the thread ran and read its own
    // fresh value. The join comes before the read, so the two threads do not race on it.
    int other = -1;
    std::thread([&] {
        other = WSAGetLastError();
        WSASetLastError(WSAEWOULDBLOCK);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

}  // namespace
