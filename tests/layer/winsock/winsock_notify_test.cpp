// WSAAsyncSelect's notifications as a window receives them: FD_CONNECT first, FD_READ re-armed
// by recv (cheaply, for a program that reads in small pieces), one FD_CLOSE (also while data is
// still queued), the errors of a refused connect and of a reset, only the events asked for, and
// nothing after closesocket or a cancel.
#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include "script_server.h"
#include "stalled_listener.h"
#include "winsock/winsock_state.h"
#include "winsock_test_support.h"

namespace {

constexpr long kLookupEvents = FD_READ | FD_CONNECT | FD_CLOSE;
constexpr UINT kMessage = NotificationWindow::kMessage;

class WinsockNotifications : public WinsockTest {
protected:
    // A non-blocking socket registered with the window, its connect to `port` started.
    SOCKET StartConnect(int port, long events = kLookupEvents) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(WSAAsyncSelect(s, window->hwnd(), kMessage, events), 0);
        sockaddr_in address = LoopbackAddress(port);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        return s;
    }

    // A first connection, which starts the poller, made and ended: the poller then waits, as
    // it does from a program's second lookup on.
    void LeaveThePollerWaiting() {
        ScriptServer first({Send("x"), Close()}, {.readQuery = false});
        SOCKET earlier = StartConnect(first.port());
        ASSERT_TRUE(WaitFor(earlier, FD_CLOSE));
        ASSERT_EQ(closesocket(earlier), 0);
        window->PumpFor(50);
    }

    bool WaitFor(SOCKET s, WORD event, int timeoutMs = 5000) {
        return window->PumpUntil(
            [&](const std::vector<Notification>&) { return window->Count(s, event) > 0; },
            timeoutMs);
    }

    // Reads what is there now, without waiting.
    static std::string ReadAvailable(SOCKET s, int limit = 1 << 20) {
        std::string data;
        char buffer[1024];
        while (static_cast<int>(data.size()) < limit) {
            int want = std::min<int>(sizeof buffer, limit - static_cast<int>(data.size()));
            int n = recv(s, buffer, want, 0);
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
        return data;
    }

    void SetUp() override {
        WinsockTest::SetUp();
        window = std::make_unique<NotificationWindow>();
    }
    void TearDown() override {
        window.reset();
        WinsockTest::TearDown();
    }

    std::unique_ptr<NotificationWindow> window;
};

TEST_F(WinsockNotifications, ConnectComesFirstThenReadsThenOneOrderlyClose) {
    // The server answers at once, so its data and its close may be there before the program
    // has seen the connect.
    ScriptServer server({Send("answer line\r\n"), Close()}, {.readQuery = false});
    std::string data;
    window->onNotify = [&](const Notification& n) {
        if (n.event == FD_READ || n.event == FD_CLOSE) {
            data += ReadAvailable(n.socket);
        }
    };
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_CLOSE)) << Describe(window->received());
    window->PumpFor(200);

    std::vector<Notification> seen = window->For(s);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().event, FD_CONNECT) << Describe(seen);
    EXPECT_EQ(seen.front().error, 0);
    EXPECT_EQ(seen.back().event, FD_CLOSE) << Describe(seen);
    EXPECT_EQ(seen.back().error, 0) << "an orderly close";
    EXPECT_EQ(window->Count(s, FD_CONNECT), 1u);
    EXPECT_EQ(window->Count(s, FD_CLOSE), 1u) << Describe(seen);
    EXPECT_EQ(data, "answer line\r\n");
}

TEST_F(WinsockNotifications, ReadIsPostedAgainOnlyAfterARecv) {
    ScriptServer server({SendInChunks("aaaabbbb", 4, 150), StayOpen()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_READ)) << Describe(window->received());
    window->PumpFor(500);  // the second chunk arrives meanwhile
    EXPECT_EQ(window->Count(s, FD_READ), 1u) << "not re-armed without a recv";

    char buffer[64];
    ASSERT_EQ(recv(s, buffer, 2, 0), 2);
    EXPECT_TRUE(window->PumpUntil(
        [&](const std::vector<Notification>&) { return window->Count(s, FD_READ) == 2; }, 2000))
        << "a recv that leaves data behind re-arms at once";
    ASSERT_EQ(recv(s, buffer, sizeof buffer, 0), 6);
    window->PumpFor(300);
    EXPECT_EQ(window->Count(s, FD_READ), 2u) << "nothing left, so nothing posted";
    EXPECT_EQ(window->Count(s, FD_CLOSE), 0u);
}

TEST_F(WinsockNotifications, ReadIsPostedForNewDataAfterTheSocketWasDrained) {
    ScriptServer server({Send("first"), Pause(300), Send("second"), StayOpen()},
                        {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_READ)) << Describe(window->received());
    EXPECT_EQ(ReadAvailable(s), "first");
    window->PumpFor(100);
    EXPECT_EQ(window->Count(s, FD_READ), 1u) << "drained: nothing to post yet";
    ASSERT_TRUE(window->PumpUntil(
        [&](const std::vector<Notification>&) { return window->Count(s, FD_READ) == 2; }, 3000))
        << Describe(window->For(s));
    EXPECT_EQ(ReadAvailable(s), "second");
}

// A recv that takes exactly the last byte there is leaves nothing behind; data that comes later
// must still be notified, and an FD_READ that finds nothing is rare.
TEST_F(WinsockNotifications, ARecvThatTookTheLastByteExactlyStillHearsOfLaterData) {
    ScriptServer server({Send(std::string(1024, 'a')), Pause(300), Send("later"), StayOpen()},
                        {.readQuery = false});
    std::string data;
    int wouldBlock = 0;
    window->onNotify = [&](const Notification& n) {
        if (n.event != FD_READ)
            return;
        char buffer[1024];
        int got = recv(n.socket, buffer, sizeof buffer, 0);
        if (got > 0)
            data.append(buffer, static_cast<size_t>(got));
        else if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            ++wouldBlock;
    };
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(window->PumpUntil(
        [&](const std::vector<Notification>&) { return data.size() == 1024 + 5; }, 5000))
        << data.size() << " bytes; " << Describe(window->For(s));
    EXPECT_EQ(data.substr(1024), "later");
    EXPECT_LE(wouldBlock, 1) << "at most the one FD_READ after the exact fill finds nothing";
}

// Connect on loopback has ended by the time it returns: its outcome is in the queue at once,
// without a round of the poller.
TEST_F(WinsockNotifications, ConnectOutcomeIsQueuedWhenConnectReturns) {
    ScriptServer server({Send("x"), StayOpen()}, {.readQuery = false});
    struct Case {
        const char* what;
        int port;
        int error;
    };
    const Case cases[] = {
        {"accepted", server.port(), 0},
        {"refused", ClosedLoopbackPort(), WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        SOCKET s = StartConnect(c.port);
        window->Drain();  // only what is queued already
        std::vector<Notification> seen = window->For(s);
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.front().event, FD_CONNECT) << c.what;
        EXPECT_EQ(seen.front().error, c.error) << c.what;
        EXPECT_EQ(window->Count(s, FD_CONNECT), 1u) << c.what;
        if (c.error == 0) {
            // What the poller sees afterwards still comes after the connect.
            ASSERT_TRUE(WaitFor(s, FD_READ)) << Describe(window->For(s));
            EXPECT_EQ(window->For(s).front().event, FD_CONNECT);
        }
        window->PumpFor(100);
        EXPECT_EQ(window->Count(s, FD_CONNECT), 1u) << c.what << ": posted once only";
        EXPECT_EQ(closesocket(s), 0);
    }
}

// A poller that already waits (as it does from the second lookup of a program on) hears of a new
// connection from the connect, and of a drained socket from the recv that drained it: whatever
// the socket does from then on must reach the window, in order.
TEST_F(WinsockNotifications, AWaitingPollerStillHearsEveryEventOfANewConnection) {
    struct Case {
        const char* what;
        std::vector<ScriptStep> steps;
        std::string expected;
        std::string data;
    };
    const Case cases[] = {
        {"answered at once", {Send("answer"), Close()}, "FD_CONNECT FD_READ FD_CLOSE", "answer"},
        {"answered later",
         {Pause(150), Send("answer"), Close()},
         "FD_CONNECT FD_READ FD_CLOSE",
         "answer"},
        {"answered in two parts, the second after the first was drained",
         {Send("first "), Pause(150), Send("second"), Pause(150), Close()},
         "FD_CONNECT FD_READ FD_READ FD_CLOSE",
         "first second"},
        {"closed later without a word", {Pause(150), Close()}, "FD_CONNECT FD_CLOSE", ""},
        {"reset later", {Pause(150), ResetConnection()}, "FD_CONNECT FD_CLOSE/10054", ""},
    };
    ASSERT_NO_FATAL_FAILURE(LeaveThePollerWaiting());

    for (const Case& c : cases) {
        ScriptServer server(c.steps, {.readQuery = false});
        std::string data;
        window->onNotify = [&](const Notification& n) {
            // Read a while after the notification, when the poller has settled in its wait
            // again: the recv that drains the socket is what makes it watch the socket again.
            Sleep(20);
            if (n.event == FD_READ || n.event == FD_CLOSE)
                data += ReadAvailable(n.socket);
        };
        SOCKET s = StartConnect(server.port());
        EXPECT_TRUE(WaitFor(s, FD_CLOSE)) << c.what << ": " << Describe(window->For(s));
        window->PumpFor(50);
        EXPECT_EQ(Describe(window->For(s)), c.expected) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
        window->onNotify = nullptr;
        EXPECT_EQ(closesocket(s), 0);
        window->PumpFor(50);  // the poller waits again
    }
}

// A connect that is still in progress when it returns is heard of when it completes, also by a
// poller that was waiting already.
TEST_F(WinsockNotifications, AConnectStillInProgressIsNotifiedWhenItCompletes) {
    ASSERT_NO_FATAL_FAILURE(LeaveThePollerWaiting());

    StalledListener stalled;
    SOCKET s = StartConnect(stalled.port());
    window->PumpFor(100);
    ASSERT_EQ(Describe(window->For(s)), "") << "the handshake cannot have completed yet";
    std::thread accepting([&] { stalled.AcceptFor(3000); });
    EXPECT_TRUE(WaitFor(s, FD_CONNECT, 3000)) << "the completed connect was never notified";
    accepting.join();
    std::vector<Notification> seen = window->For(s);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().event, FD_CONNECT);
    EXPECT_EQ(seen.front().error, 0);
    EXPECT_EQ(closesocket(s), 0);
}

// The sockets a program makes once the poller has run are each a new one of its own, blocking
// until asked otherwise, as the first one was.
TEST_F(WinsockNotifications, SocketsMadeOnceThePollerHasRunAreNewOnesOfTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(LeaveThePollerWaiting());

    ScriptServer one({Send("one"), Close()}, {.readQuery = false});
    ScriptServer two({Send("two"), Close()}, {.readQuery = false});
    SOCKET a = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET b = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    char byte;
    EXPECT_EQ(recv(a, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN) << "not connected yet";
    sockaddr_in toOne = LoopbackAddress(one.port());
    sockaddr_in toTwo = LoopbackAddress(two.port());
    ASSERT_EQ(connect(a, reinterpret_cast<sockaddr*>(&toOne), sizeof toOne), 0)
        << "a blocking connect; error " << WSAGetLastError();
    ASSERT_EQ(connect(b, reinterpret_cast<sockaddr*>(&toTwo), sizeof toTwo), 0)
        << "a blocking connect; error " << WSAGetLastError();
    EXPECT_EQ(ReceiveAll(a, 5000), "one");
    EXPECT_EQ(ReceiveAll(b, 5000), "two");
    EXPECT_EQ(closesocket(a), 0);
    EXPECT_EQ(closesocket(b), 0);
}

// A worker reads a large answer in 1 KB pieces, as the program's capture does, while the
// window's thread handles the notifications. A recv that leaves data behind must cost neither a
// poller wake-up nor more than the one FD_READ it re-arms; only a drained socket wakes the
// poller to watch it again.
TEST_F(WinsockNotifications, SmallRecvsOfALargeAnswerCostAtMostOneReadPostEach) {
    constexpr size_t kAnswerBytes = 10u << 20;
    ScriptServer server({SendGeneratedBytes(kAnswerBytes), Close()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_CONNECT)) << Describe(window->received());

    auto counters = [] {
        std::lock_guard<std::mutex> lock(winlayer::Winsock().mutex);
        return winlayer::Winsock().counters;
    };
    winlayer::NotifyCounters before = counters();
    std::atomic<bool> done{false};
    size_t received = 0, recvCalls = 0, drains = 0;
    DWORD pumpThread = GetCurrentThreadId();
    std::thread worker([&] {
        char buffer[1024];
        for (int spins = 0; spins < 100000; ++spins) {
            ++recvCalls;
            int n = recv(s, buffer, sizeof buffer, 0);
            if (n > 0) {
                received += static_cast<size_t>(n);
                continue;
            }
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                break;
            }
            ++drains;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            timeval bound{0, 100 * 1000};
            select(0, &readable, NULL, NULL, &bound);
        }
        done = true;
        // The pump looks at `done` when a message comes: the last notification may be before.
        PostThreadMessageA(pumpThread, WM_NULL, 0, 0);
    });
    bool finished =
        window->PumpUntil([&](const std::vector<Notification>&) { return done.load(); }, 30000);
    worker.join();
    ASSERT_TRUE(finished);
    winlayer::NotifyCounters after = counters();
    window->PumpFor(50);

    EXPECT_EQ(received, kAnswerBytes);
    uint64_t wakeups = after.pollerWakeups - before.pollerWakeups;
    uint64_t readPosts = after.readPosts - before.readPosts;
    EXPECT_LE(wakeups, drains + 4) << recvCalls << " recvs, " << drains << " drains";
    EXPECT_LE(readPosts, recvCalls + 4);
    EXPECT_EQ(window->Count(s, FD_CLOSE), 1u);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(WinsockNotifications, CloseArrivesWhileDataIsQueuedAndEverythingIsReadAfter) {
    std::string answer(6000, 'x');
    answer += "END";
    ScriptServer server({Send(answer), Close()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_CLOSE)) << Describe(window->received());

    // No recv yet: the socket is readable at its end, and must not be spun on.
    std::clock_t cpuBefore = std::clock();
    window->PumpFor(300);
    double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 100.0) << "the poller keeps a processor busy";
    EXPECT_EQ(window->Count(s, FD_CLOSE), 1u) << Describe(window->For(s));
    EXPECT_EQ(window->Count(s, FD_READ), 1u) << Describe(window->For(s));

    EXPECT_EQ(ReadAvailable(s), answer);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), 0);
    window->PumpFor(100);
    EXPECT_EQ(window->Count(s, FD_READ), 1u) << "no FD_READ after FD_CLOSE";
}

TEST_F(WinsockNotifications, ResetGivesCloseWithConnReset) {
    ScriptServer server({Send("x"), Pause(100), ResetConnection()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port(), FD_CONNECT | FD_CLOSE);
    ASSERT_TRUE(WaitFor(s, FD_CLOSE)) << Describe(window->received());
    window->PumpFor(100);
    std::vector<Notification> seen = window->For(s);
    EXPECT_EQ(Describe(seen), "FD_CONNECT FD_CLOSE/10054");

    ReadAvailable(s);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR) << "the reset is not lost to the poller";
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockNotifications, RefusedConnectGivesConnectWithConnRefusedAndNothingElse) {
    SOCKET s = StartConnect(ClosedLoopbackPort(), kLookupEvents | FD_WRITE);
    ASSERT_TRUE(WaitFor(s, FD_CONNECT)) << Describe(window->received());
    window->PumpFor(200);
    EXPECT_EQ(Describe(window->For(s)), "FD_CONNECT/10061");
}

TEST_F(WinsockNotifications, OnlyTheEventsAskedForArePosted) {
    struct Case {
        long events;
        const char* expected;
    } cases[] = {
        {FD_CONNECT | FD_CLOSE, "FD_CONNECT FD_CLOSE"},
        {FD_CLOSE, "FD_CLOSE"},
        {FD_CONNECT | FD_WRITE, "FD_CONNECT FD_WRITE"},
    };
    for (const Case& c : cases) {
        ScriptServer server({Send("data"), Close()}, {.readQuery = false});
        SOCKET s = StartConnect(server.port(), c.events);
        window->PumpUntil(
            [&](const std::vector<Notification>&) {
                return Describe(window->For(s)) == c.expected;
            },
            3000);
        window->PumpFor(200);  // time for anything that should not come
        EXPECT_EQ(Describe(window->For(s)), c.expected);
        EXPECT_EQ(closesocket(s), 0);
    }
}

TEST_F(WinsockNotifications, NoEventsStopsNotificationsButKeepsTheSocketNonBlocking) {
    ScriptServer server({Pause(200), Send("later"), StayOpen()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_CONNECT));
    ASSERT_EQ(WSAAsyncSelect(s, window->hwnd(), 0, 0), 0);
    window->PumpFor(500);
    EXPECT_EQ(Describe(window->For(s)), "FD_CONNECT");
    std::string data = ReadAvailable(s);
    EXPECT_EQ(data, "later");
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockNotifications, NothingIsPostedForASocketClosedWhileThePollerWaitsOnIt) {
    ScriptServer server({Pause(300), Send("late data"), Close()}, {.readQuery = false});
    SOCKET s = StartConnect(server.port());
    ASSERT_TRUE(WaitFor(s, FD_CONNECT));
    ASSERT_EQ(closesocket(s), 0);
    window->Drain();  // what was posted before closesocket returned
    size_t before = window->For(s).size();
    window->PumpFor(700);  // the data and the close arrive meanwhile
    EXPECT_EQ(Describe(window->For(s)), "FD_CONNECT");
    EXPECT_EQ(window->For(s).size(), before);
}

TEST_F(WinsockNotifications, NothingIsPostedForASocketClosedWhileThePollerIsBusyWithIt) {
    // The server keeps sending while the program reads on every FD_READ, so that the poller is
    // busy with this socket at the moment it is closed; each round closes at another point.
    for (int round = 0; round < 8; ++round) {
        ScriptServer server({SendGeneratedBytes(4u << 20), StayOpen()}, {.readQuery = false});
        window->onNotify = [](const Notification& n) {
            if (n.event == FD_READ) {
                char buffer[512];
                recv(n.socket, buffer, sizeof buffer, 0);
            }
        };
        SOCKET s = StartConnect(server.port());
        size_t reads = 2 + static_cast<size_t>(round) * 7;
        ASSERT_TRUE(window->PumpUntil(
            [&](const std::vector<Notification>&) { return window->Count(s, FD_READ) >= reads; },
            5000));
        ASSERT_EQ(closesocket(s), 0);
        window->onNotify = nullptr;
        window->Drain();
        size_t before = window->For(s).size();
        window->PumpFor(60);
        EXPECT_EQ(window->For(s).size(), before) << "round " << round;
    }
}

}  // namespace

namespace {

// closesocket wakes the poller only when the poller waits on that socket: then it must let go
// of the descriptor at once, so that the peer sees the connection closed; a socket whose
// connection has ended is watched no more, and closing it costs the poller nothing.
TEST_F(WinsockNotifications, ClosingWakesThePollerOnlyWhenItWaitsOnTheSocket) {
    auto pollerWakeups = [] {
        std::lock_guard<std::mutex> lock(winlayer::Winsock().mutex);
        return winlayer::Winsock().counters.pollerWakeups;
    };

    // The server waits for a query line that never comes, until the client's side ends.
    ScriptServer waiting({Close()}, {.queryTimeoutMs = 20000});
    SOCKET watched = StartConnect(waiting.port());
    ASSERT_TRUE(WaitFor(watched, FD_CONNECT));
    window->PumpFor(50);  // the poller settles in its wait, on this socket among others
    ASSERT_EQ(closesocket(watched), 0);
    EXPECT_TRUE(waiting.WaitForFinished(1, 5000)) << "the peer never saw the close";

    ScriptServer answering({Send("answer"), Close()}, {.readQuery = false});
    SOCKET ended = StartConnect(answering.port());
    ASSERT_TRUE(WaitFor(ended, FD_CLOSE));
    EXPECT_EQ(ReadAvailable(ended), "answer");
    window->PumpFor(50);
    uint64_t before = pollerWakeups();
    ASSERT_EQ(closesocket(ended), 0);
    EXPECT_EQ(pollerWakeups(), before);
    // Sooner than the server would give up waiting for the client's end by itself (2 s).
    EXPECT_TRUE(answering.WaitForFinished(1, 1500)) << "the peer never saw the close";
}

}  // namespace
