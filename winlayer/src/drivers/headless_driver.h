// The headless driver: an in-memory screen and a queue of injected input, for tests and for
// running with no terminal. It keeps real state, so that the layer gets sensible answers.
#ifndef WINLAYER_HEADLESS_DRIVER_H
#define WINLAYER_HEADLESS_DRIVER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "driver.h"

namespace winlayer {

class HeadlessDriver final : public Driver {
public:
    HeadlessDriver(int cols, int rows);
    ~HeadlessDriver() override;

    void Present(const ScreenBuffer& screen) override;
    bool ReadInput(InputEvent& event, int timeoutMs) override;
    void GetSize(int& cols, int& rows) override;
    void Wake() override;

    // Queues an event as if the user had given it; a resize changes the size at once.
    void Inject(const InputEvent& event);
    // Events ReadInput has handed out so far.
    uint64_t HandedOut() const;
    bool QueueEmpty() const;

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<InputEvent> queue_;
    bool woken_ = false;
    int cols_, rows_;
    uint64_t handedOut_ = 0;
};

// Runs `use` with the installed headless driver (none: nothing runs); false when there is none.
bool WithHeadlessDriver(const std::function<void(HeadlessDriver&)>& use);

}  // namespace winlayer

#endif  // WINLAYER_HEADLESS_DRIVER_H
