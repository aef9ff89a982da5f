// The headless driver: presented screens are counted and dropped (tests compose the screen on
// demand), input comes only from injection, and the size is whatever it was told.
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

void HeadlessDriver::Present(const ScreenBuffer&) {
    std::lock_guard<std::mutex> guard(lock_);
    ++presents_;
}

bool HeadlessDriver::ReadInput(InputEvent& event, int timeoutMs) {
    std::unique_lock<std::mutex> lk(lock_);
    auto ready = [&] { return !queue_.empty() || woken_; };
    if (timeoutMs < 0)
        arrived_.wait(lk, ready);  // until input or Wake
    else
        arrived_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready);
    woken_ = false;
    if (queue_.empty())
        return false;
    event = std::move(queue_.front());
    queue_.pop_front();
    ++handedOut_;
    return true;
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

void HeadlessDriver::Inject(const InputEvent& event) {
    std::lock_guard<std::mutex> guard(lock_);
    if (event.kind == InputEvent::Resize) {
        cols_ = event.cols;
        rows_ = event.rows;
    }
    queue_.push_back(event);
    arrived_.notify_all();
}

uint64_t HeadlessDriver::HandedOut() const {
    std::lock_guard<std::mutex> guard(lock_);
    return handedOut_;
}

bool HeadlessDriver::QueueEmpty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.empty();
}

int HeadlessDriver::PresentCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return presents_;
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
