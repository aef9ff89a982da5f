// A worker that reads a socket in small pieces queues an FD_READ for the window's thread with
// each recv that leaves data, but does not wake that thread for each one when it sleeps. Whatever
// the worker does next (stops reading, drains the socket, closes it, or the peer closes), the
// sleeping thread must still get that FD_READ soon, in order, and exactly the messages it should.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "script_server.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"
#include "winsock_test_support.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kLookupEvents = FD_READ | FD_CONNECT | FD_CLOSE;
// Far beyond the short bound of a held-back wake, and far below the pump's time-out, by which a
// lost wake would show up only because the time-out wakes the thread.
constexpr auto kLateness = std::chrono::milliseconds(500);
constexpr int kPumpTimeoutMs = 4000;

// Waits until thread `id` sleeps in its message wait (up to 5 s).
bool WaitUntilSleeping(DWORD id) {
    auto end = SteadyClock::now() + std::chrono::seconds(5);
    while (SteadyClock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(winlayer::St().lock);
            auto record = winlayer::ThreadRefLocked(id);
            if (record && record->waiting == winlayer::ThreadRecord::Waiting::ForMessages) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// What the worker does after the recv that left data behind.
enum class Then { StopsReading, Drains, ClosesTheSocket };

struct Case {
    const char* what;
    std::vector<ScriptStep> script;
    Then then;
    std::vector<WORD> expected;  // after the FD_CONNECT and the poller's first FD_READ
};

std::vector<WORD> Events(const std::vector<Notification>& notifications) {
    std::vector<WORD> events;
    for (const Notification& n : notifications) {
        events.push_back(n.event);
    }
    return events;
}

class ReadNotice : public WinsockTest {};

TEST_F(ReadNotice, ASleepingWindowThreadGetsTheReadOfAWorkersRecvWhateverTheWorkerDoesNext) {
    std::vector<Case> cases;
    cases.push_back({"the worker stops reading with data left",
                     {Send(std::string(8192, 'a')), StayOpen()},
                     Then::StopsReading,
                     {FD_READ}});
    cases.push_back({"the worker drains the socket",
                     {Send(std::string(1500, 'b')), StayOpen()},
                     Then::Drains,
                     {FD_READ}});
    cases.push_back({"the worker closes the socket",
                     {Send(std::string(8192, 'c')), StayOpen()},
                     Then::ClosesTheSocket,
                     {FD_READ}});
    cases.push_back({"the peer closes after the worker stopped reading",
                     {Send(std::string(8192, 'd')), Pause(200), Close()},
                     Then::StopsReading,
                     {FD_READ, FD_CLOSE}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationWindow window;
        ScriptServer server(std::move(c.script), {.readQuery = false});
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(s, INVALID_SOCKET);
        ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), NotificationWindow::kMessage, kLookupEvents), 0);
        sockaddr_in address = LoopbackAddress(server.port());
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The poller's FD_READ for the first data; it is taken, so the worker's recv posts anew.
        ASSERT_TRUE(window.PumpUntil(
            [&](const std::vector<Notification>&) { return window.Count(s, FD_READ) > 0; },
            kPumpTimeoutMs))
            << Describe(window.received());
        const size_t before = window.received().size();

        std::vector<SteadyClock::time_point> arrivals;
        window.onNotify = [&](const Notification&) { arrivals.push_back(SteadyClock::now()); };
        std::atomic<int64_t> postedAt{0};
        std::promise<void> testDone;
        std::shared_future<void> released = testDone.get_future().share();
        DWORD windowThread = GetCurrentThreadId();
        std::thread worker([&] {
            if (!WaitUntilSleeping(windowThread)) {
                return;
            }
            char buffer[1024];
            int first = recv(s, buffer, sizeof buffer, 0);
            postedAt = SteadyClock::now().time_since_epoch().count();
            if (first != static_cast<int>(sizeof buffer)) {
                return;
            }
            if (c.then == Then::Drains) {
                while (recv(s, buffer, sizeof buffer, 0) > 0) {
                }
            } else if (c.then == Then::ClosesTheSocket) {
                closesocket(s);
            }
            released.wait();  // blocked on something else, as a worker waiting for the file
        });

        bool got = window.PumpUntil(
            [&](const std::vector<Notification>& all) {
                return all.size() - before >= c.expected.size();
            },
            kPumpTimeoutMs);
        window.PumpFor(100);  // nothing more may come
        testDone.set_value();
        worker.join();

        ASSERT_TRUE(got) << Describe(window.received());
        ASSERT_NE(postedAt.load(), 0) << "the window's thread never slept";
        std::vector<Notification> after(window.received().begin() + before,
                                        window.received().end());
        EXPECT_EQ(Events(after), c.expected) << Describe(after);
        ASSERT_FALSE(arrivals.empty());
        SteadyClock::time_point posted{SteadyClock::duration(postedAt.load())};
        EXPECT_LT(arrivals.front() - posted, kLateness)
            << "the FD_READ reached the sleeping thread only when something else woke it";
        if (c.then != Then::ClosesTheSocket) {
            EXPECT_EQ(closesocket(s), 0);
        }
    }
}

}  // namespace
