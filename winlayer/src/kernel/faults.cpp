// Fault injection for tests: the calls a test has asked to fail, and every call counted.
#include <windows.h>

#include <array>
#include <mutex>

#include "kernel/faults_internal.h"

namespace winlayer {

namespace {

// Fault values index both arrays, so RegisterClass must stay the highest; a value above it would
// index past their end.
constexpr int kFaultKinds = static_cast<int>(Fault::RegisterClass) + 1;

struct FaultState {
    std::mutex lock;
    std::array<int, kFaultKinds> pending{};
    std::array<int, kFaultKinds> calls{};
};

// Never deleted, so it outlives static destruction at exit.
FaultState& Faults() {
    static FaultState* state = new FaultState;
    return *state;
}

}  // namespace

void FailNext(Fault fault, int count) {
    FaultState& f = Faults();
    std::lock_guard<std::mutex> guard(f.lock);
    // Replaces the pending count instead of adding to it: 3 and then 1 leaves one failure.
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
    // Counted before the check, so calls made to fail count too: after FailNext with 2, three
    // calls give true, true, false and add 3.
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
    // Outside the block above, so the fault lock is not held while the clock takes its own.
    SetClockRate(1);
}

}  // namespace winlayer
