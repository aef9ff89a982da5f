// The socket calls on their own, against a scripted server on loopback: a whole exchange over a
// blocking socket, the non-blocking forms, select's sets and bound, the errors in WinSock's
// numbers, socket numbers that are never reused, and the injected socket failure.
#include <winlayer/faults.h>
#include <winlayer/net.h>

#include <chrono>
#include <set>
#include <thread>

#include "script_server.h"
#include "wait_for.h"
#include "winsock/startup.h"
#include "winsock_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The status of connect comes back unchanged and nothing calls WinSock after it, so a caller can
// read WSAGetLastError directly after this helper.
int ConnectTo(SOCKET s, int port) {
    sockaddr_in address = LoopbackAddress(port);
    return connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// select() on one socket in one set, with a bound in milliseconds.
int SelectOne(SOCKET s, bool read, bool write, bool except, int ms) {
    // Zero-initialised: the compiler cannot see that FD_ZERO empties them.
    fd_set readable = {}, writable = {}, failed = {};
    if (read)
        FD_SET(s, &readable);
    if (write)
        FD_SET(s, &writable);
    if (except)
        FD_SET(s, &failed);
    // The bound is split into whole seconds and the rest in microseconds: 5000 ms gives {5, 0},
    // and 1500 ms would give {1, 500000}.
    timeval bound = {ms / 1000, (ms % 1000) * 1000};
    // A set that was not asked for goes in as NULL rather than empty. WinSock ignores the first
    // argument, so 0 will do. With one socket in one set the result is 1 when it is ready, 0 when
    // the bound runs out, or SOCKET_ERROR.
    return select(0, read ? &readable : NULL, write ? &writable : NULL, except ? &failed : NULL,
                  &bound);
}

using WinsockBlocking = WinsockTest;

TEST_F(WinsockBlocking, SendsTheQueryAndReadsTheAnswerToTheEndOfTheStream) {
    ScriptServer server(
        {Send("Domain Name: EXAMPLE.COM\r\n"), SendInChunks("abcdef", 2, 20), Close()});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(winlayer::OpenSocketCount(), 1);

    // The array holds 14 bytes with its terminating NUL; sizeof query - 1 sends the 13 that belong
    // to the query line.
    const char query[] = "example.com\r\n";
    EXPECT_EQ(send(s, query, sizeof query - 1, 0), static_cast<int>(sizeof query - 1));
    // -2 is neither a byte count nor SOCKET_ERROR, so finding 0 later proves that ReceiveAll
    // stored the result of its last recv.
    int last = -2;
    std::string answer = ReceiveAll(s, 5000, &last);
    EXPECT_EQ(answer, "Domain Name: EXAMPLE.COM\r\nabcdef");
    EXPECT_EQ(last, 0) << "the end of the stream is a recv of 0";
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), 0) << "and stays so";

    // A fatal check, because Queries()[0] below may only be read once a query has been recorded.
    ASSERT_TRUE(server.WaitForQueries(1, 5000));
    EXPECT_EQ(server.Queries()[0], "example.com\r\n");
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
}

TEST_F(WinsockBlocking, MsgPeekLeavesTheBytesForTheNextRecv) {
    ScriptServer server({Send("peek"), StayOpen()}, {.readQuery = false});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(SelectOne(s, true, false, false, 5000), 1);
    // select reports the socket as soon as a single byte is in, and a stream may deliver "peek" in
    // pieces. Polling until four bytes are counted keeps both recv calls below from returning a
    // shorter length.
    ASSERT_TRUE(WaitFor([&] { return BytesReadable(s) == 4; }, 5000)) << "all four bytes in";
    char buffer[16] = {};
    EXPECT_EQ(recv(s, buffer, sizeof buffer, MSG_PEEK), 4);
    // Getting four bytes a second time is the proof that the peek took nothing out of the stream.
    // The text is checked only after this call, which does consume it.
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "peek");
}

TEST_F(WinsockBlocking, RefusedConnectFailsWithWinsockNumber) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(ConnectTo(s, ClosedLoopbackPort()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST_F(WinsockBlocking, ConnectRejectsBadArguments) {
    ScriptServer server({StayOpen()});
    // Each row spoils one argument and keeps the others valid, so the expected error can come from
    // that argument alone. The address is held in host order and converted in the loop; length is
    // what connect is told, so 8 claims only half of the 16-byte structure.
    struct Case {
        const char* what;
        int family;
        uint32_t address;
        int port;
        int length;
        int error;
    } cases[] = {
        {"short address", AF_INET, INADDR_LOOPBACK, server.port(), 8, WSAEFAULT},
        {"other family", 23, INADDR_LOOPBACK, server.port(), 16, WSAEAFNOSUPPORT},
        {"any address", AF_INET, INADDR_ANY, server.port(), 16, WSAEADDRNOTAVAIL},
        {"port zero", AF_INET, INADDR_LOOPBACK, 0, 16, WSAEADDRNOTAVAIL},
    };
    // One socket goes through all the rows and then connects for real. A rejected call that left
    // it half connected, or closed it, would show in the checks after the loop.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    for (const Case& c : cases) {
        sockaddr_in address = LoopbackAddress(c.port);
        address.sin_family = static_cast<short>(c.family);
        address.sin_addr.s_addr = htonl(c.address);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), c.length), SOCKET_ERROR)
            << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(ConnectTo(s, server.port()), 0) << "the failed calls left the socket usable";
    EXPECT_EQ(ConnectTo(s, server.port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
}

TEST_F(WinsockBlocking, SendAndRecvNeedAConnection) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // Buffer and length are valid for both calls, which leaves the missing connection as the only
    // reason to fail.
    char buffer[4] = "abc";
    EXPECT_EQ(send(s, buffer, 3, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(recv(s, buffer, 3, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
}

TEST_F(WinsockBlocking, ResetByThePeerIsReportedAfterTheDataBeforeIt) {
    ScriptServer server({Send("partial"), Pause(50), ResetConnection()}, {.readQuery = false});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    // Reading starts only after the server's script has ended, so the test covers bytes that are
    // still queued when the reset follows them. An implementation that reports the reset first
    // would lose "partial" here.
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    // Both start at values other than the expected ones, so the checks below cannot pass unless
    // ReceiveAll filled them in.
    int last = 0, error = 0;
    std::string data = ReceiveAll(s, 5000, &last, &error);
    EXPECT_EQ(data, "partial");
    EXPECT_EQ(last, SOCKET_ERROR);
    EXPECT_EQ(error, WSAECONNRESET);
}

TEST_F(WinsockBlocking, SendToAResetConnectionFailsWithoutSigpipe) {
    // A SIGPIPE would end the whole test program here.
    ScriptServer server({ResetConnection()}, {.readQuery = false});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    // The server having finished does not mean that this side has processed the reset. Until it
    // has, a send could still be accepted into the connection, so the test polls until the
    // system's table no longer lists it.
    ASSERT_TRUE(WaitFor([&] { return ClientTcpState(server.port()).empty(); }, 5000))
        << "the reset is not in: " << ClientTcpState(server.port());
    EXPECT_EQ(send(s, "more\r\n", 6, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // The first failure hands over the reset; the later ones are broken pipes to the system.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send(s, "more\r\n", 6, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
}

using WinsockNonBlocking = WinsockTest;

// WSAAsyncSelect with no events makes the socket non-blocking without any window.
SOCKET NonBlockingSocketFor() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // This has to come before connect: on a blocking socket connect would wait for the outcome
    // instead of returning at once.
    EXPECT_EQ(WSAAsyncSelect(s, NULL, 0, 0), 0);
    return s;
}

TEST_F(WinsockNonBlocking, ConnectAndRecvSayWouldBlockAndSelectWaitsForThem) {
    // The 300 ms of silence keep the stream empty while the first recv runs, so it has to say
    // WSAEWOULDBLOCK. If the text were sent at once, that recv could succeed.
    ScriptServer server({Pause(300), Send("late"), StayOpen()}, {.readQuery = false});
    SOCKET s = NonBlockingSocketFor();
    EXPECT_EQ(ConnectTo(s, server.port()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(SelectOne(s, false, true, false, 5000), 1) << "writable once connected";

    char buffer[16];
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // The limit of 4 seconds lies below the 5 second bound given to select. A select that slept
    // through its whole bound and only then reported the socket would fail here.
    auto start = Clock::now();
    EXPECT_EQ(SelectOne(s, true, false, false, 5000), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "select returns when data is in";
    ASSERT_TRUE(WaitFor([&] { return BytesReadable(s) == 4; }, 5000)) << "all four bytes in";
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 4);
}

TEST_F(WinsockNonBlocking, RefusedConnectShowsInTheExceptSetAndInSoError) {
    SOCKET s = NonBlockingSocketFor();
    int port = ClosedLoopbackPort();
    EXPECT_EQ(ConnectTo(s, port), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the outcome comes later, as on Windows";

    // Both sets go into one call, which SelectOne could also do, but its sets are not visible
    // afterwards and this test has to look into them. POSIX marks a failed connect as writable,
    // while WinSock reports it in the except set, so the single count must come from there.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval bound = {5, 0};
    EXPECT_EQ(select(0, NULL, &writable, &failed, &bound), 1);
    EXPECT_FALSE(FD_ISSET(s, &writable));
    EXPECT_TRUE(FD_ISSET(s, &failed));

    // Starting from 0, which means no error, shows that getsockopt really stored the failure of
    // the earlier connect. length goes in as the room available and comes back as the bytes
    // written.
    int error = 0;
    int length = sizeof error;
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length), 0);
    EXPECT_EQ(error, WSAECONNREFUSED);
    EXPECT_EQ(length, static_cast<int>(sizeof error));
}

using WinsockSelect = WinsockTest;

TEST_F(WinsockSelect, NothingReadyReturnsZeroAfterTheBoundAndEmptiesTheSets) {
    ScriptServer server({StayOpen()});
    SOCKET s = ConnectBlocking(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // The bound is 200 ms. The lower check accepts 180 ms to allow for timer granularity, and the
    // upper one is wide so that a busy machine does not fail the test.
    timeval bound = {0, 200 * 1000};
    auto start = Clock::now();
    EXPECT_EQ(select(0, &readable, NULL, NULL, &bound), 0);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(180));
    EXPECT_LT(waited, std::chrono::seconds(2));
    // WinSock's fd_set is a counted array, and select rewrites it to hold the ready sockets. A
    // caller that waits again therefore has to fill its sets anew before each call.
    EXPECT_EQ(readable.fd_count, 0u);
}

TEST_F(WinsockSelect, CountsEachReadySocketOncePerSetAndKeepsOnlyTheReadyOnes) {
    ScriptServer talker({Send("x"), StayOpen()}, {.readQuery = false});
    ScriptServer silent({StayOpen()});
    SOCKET a = ConnectBlocking(talker.port());
    SOCKET b = ConnectBlocking(silent.port());
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    // Waits until the byte for a has arrived, so the counts below do not depend on how fast the
    // server is.
    ASSERT_EQ(SelectOne(a, true, false, false, 5000), 1);

    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(a, &readable);
    FD_SET(b, &readable);
    FD_SET(a, &readable);  // a second FD_SET of the same socket adds nothing
    FD_SET(a, &writable);
    EXPECT_EQ(readable.fd_count, 2u);
    timeval bound = {1, 0};
    // The 2 is a in the readable set plus a in the writable set; b has nothing to read and drops
    // out. Counting distinct sockets would give 1.
    EXPECT_EQ(select(0, &readable, &writable, NULL, &bound), 2);
    EXPECT_TRUE(FD_ISSET(a, &readable));
    EXPECT_FALSE(FD_ISSET(b, &readable));
    EXPECT_TRUE(FD_ISSET(a, &writable));
}

TEST_F(WinsockSelect, RejectsEmptySetsAndUnknownSockets) {
    fd_set readable;
    FD_ZERO(&readable);
    // A bound of zero makes select a mere poll, so neither call can hang should it accept the
    // sets.
    timeval bound = {0, 0};
    EXPECT_EQ(select(0, &readable, NULL, NULL, &bound), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // The test counts on 12345 not being a number that socket has handed out. The set is now no
    // longer empty, so the failure must come from the socket itself.
    FD_SET(static_cast<SOCKET>(12345), &readable);
    EXPECT_EQ(select(0, &readable, NULL, NULL, &bound), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

using WinsockSocketNumbers = WinsockTest;

TEST_F(WinsockSocketNumbers, AreNeverGivenOutTwiceSoAStaleNumberNamesNoSocket) {
    std::set<SOCKET> seen;
    SOCKET stale = INVALID_SOCKET;
    // Each socket is closed before the next is opened. That is when a plain system descriptor
    // would come straight back, since the lowest free one is reused.
    for (int i = 0; i < 20; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(s, INVALID_SOCKET);
        EXPECT_TRUE(seen.insert(s).second) << "socket number " << s << " given out again";
        if (i == 0) {
            stale = s;
        }
        EXPECT_EQ(closesocket(s), 0);
    }
    // The layer was reset and WinSock started again: numbers still do not come back.
    winlayer::ResetWinsockForTest();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    SOCKET fresh = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(seen.count(fresh), 0u);

    char byte = 0;
    EXPECT_EQ(send(stale, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(stale), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The one open socket is fresh: closing the stale number did not close the newer socket in its
    // place.
    EXPECT_EQ(winlayer::OpenSocketCount(), 1);
}

TEST_F(WinsockSocketNumbers, OnlyIPv4StreamSocketsAreMade) {
    // Each row changes one argument of a call that would otherwise succeed, so each error belongs
    // to a single argument.
    struct Case {
        int af, type, protocol, error;
    } cases[] = {
        {AF_UNSPEC, SOCK_STREAM, 0, WSAEAFNOSUPPORT},
        {AF_INET, SOCK_DGRAM, 0, WSAESOCKTNOSUPPORT},
        {AF_INET, SOCK_STREAM, 17, WSAEPROTONOSUPPORT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socket(c.af, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    EXPECT_NE(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
    // Only the accepted call counts as open; the rejected ones left no socket behind.
    EXPECT_EQ(winlayer::OpenSocketCount(), 1);
}

TEST_F(WinsockSocketNumbers, InjectedFailureGivesInvalidSocketWithWsaemfileOnce) {
    winlayer::FailNext(winlayer::Fault::Socket);
    int before = winlayer::CallCount(winlayer::Fault::Socket);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    EXPECT_NE(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET) << "only the next call fails";
    // The injected failure counts as a call too: one failed and one successful socket make before
    // + 2.
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::Socket), before + 2);
}

TEST_F(WinsockSocketNumbers, GetsockoptKnowsOnlySoError) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // -1 is not a result expected here, so reading 0 shows that the option was written.
    int value = -1;
    int length = sizeof value;
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, 0x0008, reinterpret_cast<char*>(&value), &length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // Two bytes are too few for an int. The option is the one that worked above, so the error can
    // come only from the length.
    length = 2;
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

}  // namespace
