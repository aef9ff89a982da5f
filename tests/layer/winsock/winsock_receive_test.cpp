// What a program reads with recv, now that the layer reads the socket in large pieces and serves
// recv from what it holds: every byte once and in order whatever the size of each recv, the end
// of the stream only after the last byte, a reset only after the data before it, MSG_PEEK,
// FIONREAD, select and FD_READ all counting the bytes the layer holds, and an FD_READ for every
// recv that leaves some behind.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "script_server.h"
#include "wait_for.h"
#include "winsock_test_support.h"

namespace {

using WinsockReceive = WinsockTest;

constexpr UINT kMessage = NotificationWindow::kMessage;

// More than two of the layer's reads of the socket.
const std::string& LargeAnswer() {
    static const std::string answer = GeneratedAnswer(150000);
    return answer;
}

bool ReadableWithin(SOCKET s, int ms) {
    fd_set readable = {};
    FD_SET(s, &readable);
    timeval bound = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &readable, NULL, NULL, &bound) == 1 && FD_ISSET(s, &readable);
}

// A blocking socket connected to `server`, once the first `bytes` it sends have all arrived.
SOCKET ConnectedWithBytesIn(const ScriptServer& server, uint32_t bytes) {
    SOCKET s = ConnectBlocking(server.port());
    if (s == INVALID_SOCKET) {
        return s;
    }
    uint32_t available = 0;
    for (int i = 0; i < 500 && available < bytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ioctlsocket(s, FIONREAD, &available), 0);
    }
    EXPECT_GE(available, bytes);
    return s;
}

TEST_F(WinsockReceive, AnAnswerAndItsCloseComeBackByteForByteInRecvsOfAnySize) {
    const int sizes[] = {1024, 1, 7, 1000, 4096, 65536, 100000};
    for (int size : sizes) {
        SCOPED_TRACE("recv of " + std::to_string(size));
        ScriptServer server({Send(LargeAnswer()), Close()}, {.readQuery = false});
        SOCKET s = ConnectBlocking(server.port());
        ASSERT_NE(s, INVALID_SOCKET);
        std::string buffer(static_cast<size_t>(size), '\0');
        std::string data;
        int got;
        while ((got = recv(s, buffer.data(), size, 0)) > 0) {
            ASSERT_LE(got, size);
            data.append(buffer, 0, static_cast<size_t>(got));
        }
        EXPECT_EQ(got, 0) << WSAGetLastError();
        EXPECT_EQ(data.size(), LargeAnswer().size());
        EXPECT_TRUE(data == LargeAnswer()) << "bytes lost, repeated or out of order";
        EXPECT_EQ(recv(s, buffer.data(), size, 0), 0) << "the end of the stream stays";
        EXPECT_EQ(closesocket(s), 0);
    }
}

// One recv per FD_READ, as a program driven by its notifications reads, and the server keeps
// the connection open: every byte left in the layer after a recv must bring another FD_READ,
// with nothing in the socket to show it.
TEST_F(WinsockReceive, OneRecvPerReadNotificationStillTakesTheWholeAnswer) {
    const int sizes[] = {1024, 7, 65536};
    for (int size : sizes) {
        SCOPED_TRACE("recv of " + std::to_string(size));
        NotificationWindow window;
        ScriptServer server({Send(LargeAnswer()), StayOpen()}, {.readQuery = false});
        std::string data;
        int wouldBlock = 0;
        window.onNotify = [&](const Notification& n) {
            if (n.event != FD_READ) {
                return;
            }
            std::string buffer(static_cast<size_t>(size), '\0');
            int got = recv(n.socket, buffer.data(), size, 0);
            if (got > 0) {
                data.append(buffer, 0, static_cast<size_t>(got));
            } else if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
                ++wouldBlock;
            }
        };
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), kMessage, FD_CONNECT | FD_READ | FD_CLOSE), 0);
        sockaddr_in address = LoopbackAddress(server.port());
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        EXPECT_TRUE(window.PumpUntil(
            [&](const std::vector<Notification>&) { return data.size() >= LargeAnswer().size(); },
            20000))
            << data.size() << " bytes";
        EXPECT_TRUE(data == LargeAnswer()) << "bytes lost, repeated or out of order";
        EXPECT_LE(wouldBlock, 3) << "an FD_READ with nothing to read now and then, not often";
        EXPECT_EQ(window.Count(s, FD_CLOSE), 0u);
        EXPECT_EQ(closesocket(s), 0);
    }
}

TEST_F(WinsockReceive, DataTheLayerHoldsIsHandedOverBeforeTheResetThatFollowedIt) {
    std::string answer = GeneratedAnswer(20000);
    ScriptServer server({Send(answer), Pause(300), ResetConnection()}, {.readQuery = false});
    SOCKET s = ConnectedWithBytesIn(server, static_cast<uint32_t>(answer.size()));
    ASSERT_NE(s, INVALID_SOCKET);
    char buffer[1024];
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 1024);  // the rest is the layer's now
    std::string data(buffer, 1024);
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    ASSERT_TRUE(WaitFor([&] { return ClientTcpState(server.port()).empty(); }, 5000))
        << "the reset is not in: " << ClientTcpState(server.port());

    int last = 0, error = 0;
    data += ReceiveAll(s, 5000, &last, &error);
    EXPECT_TRUE(data == answer) << data.size() << " of " << answer.size() << " bytes";
    EXPECT_EQ(last, SOCKET_ERROR);
    EXPECT_EQ(error, WSAECONNRESET);
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << "told again, never an orderly end";
}

TEST_F(WinsockReceive, BytesOnlyTheLayerHoldsAreReadableForFionreadSelectAndPeek) {
    const std::string answer = "peek, then take it all: " + std::string(3000, 'x');
    ScriptServer server({Send(answer), StayOpen()}, {.readQuery = false});
    SOCKET s = ConnectedWithBytesIn(server, static_cast<uint32_t>(answer.size()));
    ASSERT_NE(s, INVALID_SOCKET);
    char buffer[4096];

    // Peeking fills the layer's buffer and takes nothing from it.
    ASSERT_EQ(recv(s, buffer, 4, MSG_PEEK), 4);
    EXPECT_EQ(std::string(buffer, 4), "peek");
    uint32_t available = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &available), 0);
    EXPECT_EQ(available, answer.size());

    ASSERT_EQ(recv(s, buffer, 6, 0), 6);
    EXPECT_EQ(std::string(buffer, 6), "peek, ");
    // Everything left is in the layer now, nothing in the socket.
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &available), 0);
    EXPECT_EQ(available, answer.size() - 6);
    EXPECT_TRUE(ReadableWithin(s, 0));
    ASSERT_EQ(recv(s, buffer, sizeof buffer, MSG_PEEK), static_cast<int>(answer.size() - 6));
    EXPECT_EQ(std::string(buffer, 4), "then");

    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), static_cast<int>(answer.size() - 6));
    EXPECT_EQ(std::string(buffer, answer.size() - 6), answer.substr(6));
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &available), 0);
    EXPECT_EQ(available, 0u);
    EXPECT_FALSE(ReadableWithin(s, 50));
}

// A socket read for a while without a registration, then registered: what the layer holds is
// notified as data, with nothing in the socket to show it, and the peer's close after it.
TEST_F(WinsockReceive, ARegistrationNotifiesTheBytesTheLayerHolds) {
    struct Case {
        const char* what;
        ScriptStep end;
        const char* notified;
        const char* connection;  // the system's state of it once the server's end is in
    };
    const Case cases[] = {
        {"the server stays", StayOpen(), "FD_READ", "ESTABLISHED"},
        {"the server has closed", Close(), "FD_READ FD_CLOSE", "CLOSE_WAIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer server({Send(std::string(3000, 'y')), c.end}, {.readQuery = false});
        SOCKET s = ConnectedWithBytesIn(server, 3000);
        ASSERT_NE(s, INVALID_SOCKET);
        char buffer[1000];
        ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 1000);
        ASSERT_TRUE(WaitFor([&] { return ClientTcpState(server.port()) == c.connection; }, 5000))
            << ClientTcpState(server.port());

        NotificationWindow window;
        ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), kMessage, FD_READ | FD_CLOSE), 0);
        window.PumpUntil(
            [&](const std::vector<Notification>&) { return Describe(window.For(s)) == c.notified; },
            3000);
        window.PumpFor(50);
        EXPECT_EQ(Describe(window.For(s)), c.notified);
        ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 1000);
        ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 1000);
        EXPECT_EQ(closesocket(s), 0);
    }
}

// A recv blocked in one thread while another closes the socket comes back, with no data, and
// without touching the buffer that the close let go of.
TEST_F(WinsockReceive, ABlockedRecvReturnsWhenAnotherThreadClosesTheSocket) {
    ScriptServer server({StayOpen()}, {.readQuery = false});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    std::atomic<int> result{1};
    std::atomic<long> readerId{0};
    std::thread reader([&] {
        readerId = CurrentThreadSystemId();
        char buffer[1024];
        result = recv(s, buffer, sizeof buffer, 0);
    });
    EXPECT_TRUE(WaitFor([&] { return readerId != 0 && ThreadWaitsOnASocket(readerId); }, 5000))
        << "the reader never blocked";
    EXPECT_EQ(closesocket(s), 0);
    WaitFor([&] { return result != 1; }, 5000);
    EXPECT_LE(result, 0) << "still blocked, or data from nowhere";
    if (result == 1) {
        server.Stop();  // lets the reader go, so that the test can end
    }
    reader.join();
}

TEST_F(WinsockReceive, FionbioSwitchesBlockingExceptUnderARegistration) {
    ScriptServer server({StayOpen()}, {.readQuery = false});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    uint32_t on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    NotificationWindow window;
    ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), kMessage, FD_READ), 0);
    uint32_t off = 0;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(ioctlsocket(s, 0x12345, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace
