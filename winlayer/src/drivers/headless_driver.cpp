// The headless driver: presented screens are dropped (tests compose the screen on
// demand), it reads no input of its own, and the size is whatever it was told.
#include "drivers/headless_driver.h"

#include <chrono>

namespace winlayer {

namespace {

// The headless driver that is installed, if any; the lock keeps it alive while it is used.
std::mutex g_currentLock;
HeadlessDriver* g_current = nullptr;

}  // namespace

HeadlessDriver::HeadlessDriver(int cols, int rows) : cols_(cols), rows_(rows) {
    std::lock_guard<std::mutex> guard(g_currentLock);
    g_current = this;
}

HeadlessDriver::~HeadlessDriver() {
    std::lock_guard<std::mutex> guard(g_currentLock);
    if (g_current == this)
        g_current = nullptr;
}

void HeadlessDriver::Present(const ScreenBuffer&) {}

bool HeadlessDriver::ReadInput(InputEvent&, int timeoutMs) {
    std::unique_lock<std::mutex> lk(lock_);
    auto woken = [&] { return woken_; };
    if (timeoutMs < 0)
        arrived_.wait(lk, woken);  // until Wake
    else
        arrived_.wait_for(lk, std::chrono::milliseconds(timeoutMs), woken);
    woken_ = false;
    return false;
}

void HeadlessDriver::GetSize(int& cols, int& rows) {
    std::lock_guard<std::mutex> guard(lock_);
    cols = cols_;
    rows = rows_;
}

void HeadlessDriver::Wake() {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
    arrived_.notify_all();
}

void HeadlessDriver::SetSize(int cols, int rows) {
    std::lock_guard<std::mutex> guard(lock_);
    cols_ = cols;
    rows_ = rows;
}

bool WithHeadlessDriver(const std::function<void(HeadlessDriver&)>& use) {
    std::lock_guard<std::mutex> guard(g_currentLock);
    if (g_current == nullptr)
        return false;
    use(*g_current);
    return true;
}

std::unique_ptr<Driver> MakeHeadlessDriver(int cols, int rows) {
    return std::make_unique<HeadlessDriver>(cols, rows);
}

}  // namespace winlayer
