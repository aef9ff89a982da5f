// Fault injection for tests, the layer's clock (GetTickCount, which a test may speed up) and the
// thread's last-error code.
#include <windows.h>

#include <array>
#include <chrono>
#include <mutex>

#include "kernel/faults_internal.h"

namespace winlayer {

namespace {

constexpr int kFaultKinds = static_cast<int>(Fault::RegisterClass) + 1;

struct FaultState {
    std::mutex lock;
    std::array<int, kFaultKinds> pending{};
    std::array<int, kFaultKinds> calls{};
};

FaultState& Faults() {
    static FaultState* state = new FaultState;
    return *state;
}

// GetTickCount = tickBase + (real time since realBase) * rate.
struct ClockState {
    std::mutex lock;
    std::chrono::steady_clock::time_point realBase = std::chrono::steady_clock::now();
    double tickBase = 0;
    double rate = 1;
};

ClockState& TheClock() {
    static ClockState* state = new ClockState;
    return *state;
}

double ElapsedTicks(const ClockState& c, std::chrono::steady_clock::time_point now) {
    std::chrono::duration<double, std::milli> real = now - c.realBase;
    return c.tickBase + real.count() * c.rate;
}

thread_local DWORD t_lastError = 0;

}  // namespace

void FailNext(Fault fault, int count) {
    FaultState& f = Faults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.pending[static_cast<int>(fault)] = count;
}

void ClearFaults() {
    FaultState& f = Faults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.pending.fill(0);
}

int CallCount(Fault fault) {
    FaultState& f = Faults();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.calls[static_cast<int>(fault)];
}

bool ConsumeFault(Fault fault) {
    FaultState& f = Faults();
    std::lock_guard<std::mutex> guard(f.lock);
    int kind = static_cast<int>(fault);
    ++f.calls[kind];
    if (f.pending[kind] <= 0)
        return false;
    --f.pending[kind];
    return true;
}

void ResetFaultsForTest() {
    FaultState& f = Faults();
    {
        std::lock_guard<std::mutex> guard(f.lock);
        f.pending.fill(0);
        f.calls.fill(0);
    }
    SetClockRate(1);
}

void SetClockRate(double rate) {
    ClockState& c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    auto now = std::chrono::steady_clock::now();
    c.tickBase = ElapsedTicks(c, now);
    c.realBase = now;
    c.rate = rate > 0 ? rate : 1;
}

uint32_t TickNow() {
    ClockState& c = TheClock();
    std::lock_guard<std::mutex> guard(c.lock);
    // Starts from a day's worth of milliseconds, as a machine that has been up for a while, so
    // that code subtracting small values never sees a wrap at start-up.
    return static_cast<uint32_t>(86400000.0 + ElapsedTicks(c, std::chrono::steady_clock::now()));
}

}  // namespace winlayer

extern "C" {

DWORD WINAPI GetTickCount(void) {
    return winlayer::TickNow();
}

DWORD WINAPI GetLastError(void) {
    return winlayer::t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    winlayer::t_lastError = dwErrCode;
}

}  // extern "C"
