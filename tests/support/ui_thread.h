// A user-interface thread for the tests of the layer: a thread of its own with a message loop,
// as a program's main thread, that owns the windows a test creates on it. Run executes code on
// it and waits for the result (a message sent to a hidden helper window, so it is carried out
// also while the thread sits in a modal loop of a dialog or a message box); Post queues code for
// it without waiting, for calls that do not return at once, such as DialogBoxParamA.
//
//   UiThread ui;
//   HWND window = ui.Run([] { return CreateWindowExA(...); });
//   ui.Post([] { MessageBoxA(nullptr, "text", "caption", MB_OK); });
//
// The loop ends on WM_QUIT: from Stop, or from a window of the thread that posts it when it is
// destroyed (then Join waits for that). `afterLoop`, when given, runs on the thread once the loop
// has ended, before the helper window goes.
//
// Header-only: it uses the Win32 calls of whatever the test executable links (the layer).
#ifndef QUORVEL_TESTS_UI_THREAD_H
#define QUORVEL_TESTS_UI_THREAD_H

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

class UiThread {
public:
    explicit UiThread(std::function<void()> afterLoop = {}) : afterLoop_(std::move(afterLoop)) {
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        finished_ = ended_.get_future();
        thread_ = std::thread([this, &ready] { Main(ready); });
        started.wait();
    }

    ~UiThread() { Stop(); }

    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs `fn` on the thread, waits for it and returns what it returned.
    template <typename F>
    auto Run(F fn) -> decltype(fn()) {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>) {
            std::function<void()> call = fn;
            SendMessageA(helper_, kRunMessage, 0, reinterpret_cast<LPARAM>(&call));
        } else {
            R result{};
            std::function<void()> call = [&] { result = fn(); };
            SendMessageA(helper_, kRunMessage, 0, reinterpret_cast<LPARAM>(&call));
            return result;
        }
    }

    // Queues `work` for the thread and returns at once.
    void Post(std::function<void()> work) {
        auto* heap = new std::function<void()>(std::move(work));
        if (!PostMessageA(helper_, kPostMessage, 0, reinterpret_cast<LPARAM>(heap)))
            delete heap;
    }

    DWORD Id() const { return id_; }
    // True once the message loop has ended (and `afterLoop` has run); the code of the WM_QUIT
    // that ended it.
    bool Finished() const { return loopEnded_.load(); }
    int ExitCode() const { return exitCode_.load(); }

    // Waits (bounded) for the loop to end by itself and for the thread; a failure if it does not.
    void Join(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!thread_.joinable())
            return;
        if (finished_.wait_for(timeout) != std::future_status::ready) {
            ADD_FAILURE() << "the user-interface thread did not end";
            thread_.detach();
            return;
        }
        thread_.join();
    }

    // Ends the loop and waits (bounded) for the thread.
    void Stop() {
        if (!thread_.joinable())
            return;
        if (!Finished())
            PostThreadMessageA(id_, WM_QUIT, 0, 0);
        Join();
    }

private:
    static constexpr UINT kRunMessage = WM_USER + 0x3F0;   // lParam: std::function, run and wait
    static constexpr UINT kPostMessage = WM_USER + 0x3F1;  // lParam: new std::function, posted
    static constexpr const char* kHelperClass = "TestUiThreadHelper";

    static LRESULT CALLBACK HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case kRunMessage:
                (*reinterpret_cast<const std::function<void()>*>(lParam))();
                return 0;
            case kPostMessage: {
                auto* work = reinterpret_cast<std::function<void()>*>(lParam);
                (*work)();
                delete work;
                return 0;
            }
            default:
                return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }

    void Main(std::promise<void>& ready) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HelperProc;
        wc.lpszClassName = kHelperClass;
        RegisterClassA(&wc);  // fails harmlessly when an earlier thread registered it
        helper_ = CreateWindowExA(0, kHelperClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
        id_ = GetCurrentThreadId();
        ready.set_value();
        MSG msg{};
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        exitCode_ = static_cast<int>(msg.wParam);
        if (afterLoop_)
            afterLoop_();
        loopEnded_ = true;
        // What is still queued (a WM_QUIT that a window destroyed by `afterLoop` posted, work
        // posted too late) is dropped.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == helper_ && msg.message == kPostMessage)
                delete reinterpret_cast<std::function<void()>*>(msg.lParam);
        }
        DestroyWindow(helper_);
        ended_.set_value();
    }

    std::function<void()> afterLoop_;
    std::thread thread_;
    std::promise<void> ended_;
    std::future<void> finished_;
    HWND helper_ = nullptr;
    std::atomic<DWORD> id_{0};
    std::atomic<bool> loopEnded_{false};
    std::atomic<int> exitCode_{-1};
};

#endif  // QUORVEL_TESTS_UI_THREAD_H
