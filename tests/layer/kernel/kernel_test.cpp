// The kernel side of the layer: threads, the clock, the last error, fault injection and
// wsprintfA.
#include "core_fixture.h"

#include <unistd.h>
#include <winlayer/faults.h>

#include <atomic>
#include <cstring>

#include "kernel/faults_internal.h"

namespace core_test {
namespace {

using KernelTest = CoreTest;

struct ThreadProbe {
    std::atomic<DWORD> idInside{0};
    std::atomic<bool> release{false};
};

TEST_F(KernelTest, CreateThreadRunsTheRoutineOnAKnownThread) {
    static ThreadProbe probe;
    probe.idInside = 0;
    probe.release = false;
    DWORD id = 0;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* probe = static_cast<ThreadProbe*>(p);
            probe->idInside = GetCurrentThreadId();
            while (!probe->release)
                Sleep(1);
            return 0;
        },
        &probe, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hl::LiveThreadCount(), 1) << "known from the moment CreateThread returns";
    ASSERT_TRUE(hl::WaitUntil([] { return probe.idInside.load() != 0; }));
    EXPECT_EQ(probe.idInside.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(h)) << "closing is allowed, though the program never does";
    probe.release = true;
    ASSERT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }));

    winlayer::FailNext(winlayer::Fault::CreateThread);
    static std::atomic<bool> ran{false};
    ran = false;
    DWORD unused = 0;
    EXPECT_EQ(CreateThread(
                  nullptr, 0, [](LPVOID) -> DWORD { return ran = true, 0; }, nullptr, 0, &unused),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    Sleep(20);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(hl::LiveThreadCount(), 0);
}

TEST_F(KernelTest, InjectedFaultsAreCountedAndConsumedExactlyOnceAcrossThreads) {
    int before = winlayer::CallCount(winlayer::Fault::Socket);
    winlayer::FailNext(winlayer::Fault::Socket, 100);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                failures += winlayer::ConsumeFault(winlayer::Fault::Socket);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 100);
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::Socket), before + 8000);
    winlayer::FailNext(winlayer::Fault::Socket, 2);
    winlayer::ClearFaults();
    EXPECT_FALSE(winlayer::ConsumeFault(winlayer::Fault::Socket));
}

TEST_F(KernelTest, TheClockCanBeSpedUp) {
    DWORD t0 = GetTickCount();
    Sleep(30);
    DWORD t1 = GetTickCount();
    EXPECT_GE(t1 - t0, 25u);
    EXPECT_LT(t1 - t0, 2000u);
    winlayer::SetClockRate(100);
    Sleep(30);
    DWORD t2 = GetTickCount();
    EXPECT_GE(t2 - t1, 2500u);
    winlayer::SetClockRate(1);
    DWORD t3 = GetTickCount();
    EXPECT_GE(t3, t2) << "the clock never goes back";
    Sleep(20);
    EXPECT_LT(GetTickCount() - t3, 1000u);
}

TEST_F(KernelTest, ProcessAndThreadBasics) {
    EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(lstrlenA("whois"), 5);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    SetLastError(1234);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u) << "each thread has its own last error";
        SetLastError(99);
    }).join();
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(KernelTest, WsprintfFormatsAsTheWin32OneDoes) {
    struct Case {
        const char* expected;
        std::function<int(char*)> format;
    };
    DWORD big = 0xFFFFFFFFu;
    const Case cases[] = {
        {"-42|  7|7  |007", [](char* b) { return wsprintfA(b, "%d|%3d|%-3d|%03i", -42, 7, 7, 7); }},
        {"4294967295 ffffffff FFFFFFFF",
         [big](char* b) { return wsprintfA(b, "%lu %lx %lX", big, big, big); }},
        {"-1 65535", [big](char* b) { return wsprintfA(b, "%ld %hu", big, big); }},
        {"error 3: Connect()",
         [](char* b) { return wsprintfA(b, "error %d: %s", 3, "Connect()"); }},
        {"[  ab][x][100%]", [](char* b) { return wsprintfA(b, "[%4s][%c][100%%]", "ab", 'x'); }},
        {"(null)", [](char* b) { return wsprintfA(b, "%s", static_cast<const char*>(nullptr)); }},
    };
    for (const Case& c : cases) {
        char buffer[64];
        int n = c.format(buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
    // At most 1024 bytes are written, the terminating zero included.
    std::string longText(2000, 'x');
    std::vector<char> buffer(1100, '#');
    EXPECT_EQ(wsprintfA(buffer.data(), "%s%s", longText.c_str(), "tail"), 1023);
    EXPECT_EQ(buffer[1022], 'x');
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#');
}

}  // namespace
}  // namespace core_test
