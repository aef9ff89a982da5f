// Shared pieces of the window-core tests: a window class that records what its windows are told
// (and lets a test answer messages per window), a user-interface thread with its own message
// loop on which a test runs code synchronously, and a fixture that leaves the layer as a fresh
// process has it.
#ifndef QUORVEL_TESTS_LAYER_CORE_FIXTURE_H
#define QUORVEL_TESTS_LAYER_CORE_FIXTURE_H

#include <windows.h>
#include <winlayer/headless.h>

#include "ui_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace core_test {

namespace hl = winlayer::headless;

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// Every message the recording windows get, in order.
class MessageLog {
public:
    void Add(const Seen& seen) {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
    }
    std::vector<Seen> All() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // The messages `hwnd` got, limited to those in `interesting` when it is not empty.
    std::vector<UINT> Of(HWND hwnd, const std::vector<UINT>& interesting = {}) const {
        std::vector<UINT> out;
        for (const Seen& s : All()) {
            if (s.hwnd != hwnd)
                continue;
            if (!interesting.empty() &&
                std::find(interesting.begin(), interesting.end(), s.message) == interesting.end()) {
                continue;
            }
            out.push_back(s.message);
        }
        return out;
    }
    int Count(HWND hwnd, UINT message) const {
        int n = 0;
        for (const Seen& s : All())
            n += s.hwnd == hwnd && s.message == message;
        return n;
    }
    std::optional<Seen> Last(HWND hwnd, UINT message) const {
        std::optional<Seen> last;
        for (const Seen& s : All()) {
            if (s.hwnd == hwnd && s.message == message)
                last = s;
        }
        return last;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<Seen> seen_;
};

inline MessageLog& Log() {
    static MessageLog log;
    return log;
}

// A test's answer to a message; std::nullopt leaves it to DefWindowProcA.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class Handlers {
public:
    void Set(HWND hwnd, Handler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        handlers_[hwnd] = std::move(handler);
    }
    Handler Get(HWND hwnd) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = handlers_.find(hwnd);
        return it == handlers_.end() ? Handler{} : it->second;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        handlers_.clear();
    }

private:
    std::mutex lock_;
    std::map<HWND, Handler> handlers_;
};

inline Handlers& TheHandlers() {
    static Handlers handlers;
    return handlers;
}

// Messages that come in floods are left out of the log.
inline bool Logged(UINT message) {
    return message != WM_NCHITTEST && message != WM_SETCURSOR;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Logged(message))
        Log().Add(Seen{hwnd, message, wParam, lParam, GetCurrentThreadId()});
    if (Handler handler = TheHandlers().Get(hwnd)) {
        if (std::optional<LRESULT> answer = handler(hwnd, message, wParam, lParam))
            return *answer;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr char kRecordingClass[] = "CoreRecording";

inline void RegisterRecordingClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kRecordingClass;
    wc.cbWndExtra = 32;
    RegisterClassA(&wc);
}

inline HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, int id = 0,
                       const char* text = "", DWORD exStyle = 0, HMENU menu = nullptr) {
    HMENU idOrMenu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : menu;
    return CreateWindowExA(exStyle, kRecordingClass, text, style, x, y, cx, cy, parent, idOrMenu,
                           GetModuleHandleA(nullptr), nullptr);
}

// The thread with a message loop, as a program's user-interface thread, that Ui() starts.
using ::UiThread;

// Pumps the calling thread's messages until `pred` holds; false after `timeoutMs`.
template <typename P>
bool PumpUntil(P pred, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MSG msg;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each test starts from a fresh layer on an 80 by 25 headless screen.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        hl::Use(80, 25);
        Log().Clear();
        TheHandlers().Clear();
        RegisterRecordingClass();
    }
    void TearDown() override {
        ui.reset();
        hl::Reset();
        TheHandlers().Clear();
        Log().Clear();
    }
    // Starts the user-interface thread (once).
    UiThread& Ui() {
        if (!ui)
            ui = std::make_unique<UiThread>();
        return *ui;
    }
    std::unique_ptr<UiThread> ui;
};

}  // namespace core_test

#endif  // QUORVEL_TESTS_LAYER_CORE_FIXTURE_H
