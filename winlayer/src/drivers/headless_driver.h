// The headless driver: an in-memory screen and a size, for tests and for running with no
// terminal. It keeps real state, so that the layer gets sensible answers. It reads no input:
// injected input is routed by the injecting thread itself (headless_api.cpp), so that it reaches
// the window's thread with no hop through the driver's thread.
#ifndef WINLAYER_HEADLESS_DRIVER_H
#define WINLAYER_HEADLESS_DRIVER_H

#include <condition_variable>
#include <cstdint>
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

    // The screen takes a new size (an injected resize), as GetSize tells from now on.
    void SetSize(int cols, int rows);

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    bool woken_ = false;
    int cols_, rows_;
};

// Runs `use` with the installed headless driver (none: nothing runs); false when there is none.
bool WithHeadlessDriver(const std::function<void(HeadlessDriver&)>& use);

}  // namespace winlayer

#endif  // WINLAYER_HEADLESS_DRIVER_H
