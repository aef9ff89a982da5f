// The layer's clock: GetTickCount, which a test may speed up (SetClockRate).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <winlayer/faults.h>

#include "kernel/clock.h"

namespace winlayer {

namespace {

// GetTickCount = tickBase + (real time since realBase) * rate. The clock is read on every
// message posted and twice per piece of a capture, and changed only by tests: readers take no
// lock but retry while `version` is odd or has moved (a change in progress or made meanwhile);
// `lock` only keeps two changes apart.
struct ClockState {
    std::mutex lock;
    std::atomic<uint64_t> version{0};
    std::atomic<int64_t> realBaseNs{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::atomic<double> tickBase{0};
    std::atomic<double> rate{1};
};

ClockState& TheClock() {
    static ClockState* state = new ClockState;
    return *state;
}

double ElapsedTicks(const ClockState& c, std::chrono::steady_clock::time_point now) {
    for (;;) {
        uint64_t before = c.version.load(std::memory_order_acquire);
        int64_t realBase = c.realBaseNs.load(std::memory_order_relaxed);
        double tickBase = c.tickBase.load(std::memory_order_relaxed);
        double rate = c.rate.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && c.version.load(std::memory_order_relaxed) == before) {
            std::chrono::steady_clock::duration real(now.time_since_epoch().count() - realBase);
            return tickBase + std::chrono::duration<double, std::milli>(real).count() * rate;
        }
    }
}

}  // namespace

void SetClockRate(double rate) {
    ClockState& c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    auto now = std::chrono::steady_clock::now();
    double ticks = ElapsedTicks(c, now);
    c.version.fetch_add(1, std::memory_order_relaxed);  // odd: readers wait
    std::atomic_thread_fence(std::memory_order_release);
    c.tickBase.store(ticks, std::memory_order_relaxed);
    c.realBaseNs.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    c.rate.store(rate > 0 ? rate : 1, std::memory_order_relaxed);
    c.version.fetch_add(1, std::memory_order_release);
}

uint32_t TickNow() {
    ClockState& c = TheClock();
    // Starts from a day's worth of milliseconds, as a machine that has been up for a while, so
    // that code subtracting small values never sees a wrap at start-up.
    return static_cast<uint32_t>(86400000.0 + ElapsedTicks(c, std::chrono::steady_clock::now()));
}

}  // namespace winlayer

extern "C" DWORD WINAPI GetTickCount(void) {
    return winlayer::TickNow();
}
