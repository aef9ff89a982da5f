// Waiting from a thread of the test's own for something the program does on its threads.
#ifndef QUORVEL_TESTS_WAIT_FOR_H
#define QUORVEL_TESTS_WAIT_FOR_H

#include <chrono>
#include <thread>

// Looks at `done` every `step` until it holds; false when `timeoutMs` passes first.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs,
             std::chrono::microseconds step = std::chrono::milliseconds(1)) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

#endif  // QUORVEL_TESTS_WAIT_FOR_H
