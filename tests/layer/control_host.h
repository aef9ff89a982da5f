// Test host for the standard controls: a plain top-level window of its own class, filling the
// headless screen, on a thread of its own with a message loop, as a dialog would be on the
// program's main thread. Tests create controls in it, send them messages from the test thread
// (cross-thread, as the lookup's worker does), drive them with headless input and read the
// composed screen. The host records every WM_COMMAND its controls send it.
#ifndef QUORVEL_TESTS_CONTROL_HOST_H
#define QUORVEL_TESTS_CONTROL_HOST_H

#include <windows.h>
#include <winlayer/headless.h>
#include <winlayer/text.h>

#include "ui_thread.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace controls_test {

struct Notification {
    int id;
    int code;
    HWND from;
    bool operator==(const Notification&) const = default;
};

class ControlHost {
public:
    explicit ControlHost(int cols = 80, int rows = 25) : cols_(cols), rows_(rows) {
        winlayer::headless::Use(cols, rows);
        ui_.emplace([] { UnregisterClassA(kClassName, GetModuleHandleA(nullptr)); });
        window_ = ui_->Run([this] { return CreateHostWindow(); });
        if (window_ == nullptr)
            ui_->Stop();
    }

    ~ControlHost() {
        if (window_ != nullptr)
            PostMessageA(window_, WM_CLOSE, 0, 0);
        ui_->Join();
        winlayer::headless::Reset();
    }

    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    HWND window() const { return window_; }

    // Runs `work` on the host's thread and waits for it.
    void OnHostThread(const std::function<void()>& work) { ui_->Run(work); }

    // A child control of the host window at client cell (x, y), `cols` by `rows` cells.
    HWND Create(const char* className, const char* text, DWORD style, int x, int y, int cols,
                int rows, int id = 100) {
        HWND control = nullptr;
        OnHostThread([&] {
            control =
                CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cols, rows,
                                window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleA(nullptr), nullptr);
        });
        return control;
    }

    void Focus(HWND control) {
        OnHostThread([&] { SetFocus(control); });
    }

    HWND FocusedWindow() {
        HWND focused = nullptr;
        OnHostThread([&] { focused = GetFocus(); });
        return focused;
    }

    LRESULT Send(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(control, message, wParam, lParam);
    }

    // What the parent answers to a WM_CTLCOLOR* message (0: the default window procedure's).
    void AnswerColor(UINT message, HBRUSH brush) {
        std::lock_guard<std::mutex> lock(mutex_);
        colorBrushes_[message] = brush;
    }

    std::vector<Notification> Notifications() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notifications_;
    }
    void ClearNotifications() {
        std::lock_guard<std::mutex> lock(mutex_);
        notifications_.clear();
    }

    // The screen once everything has been handled and painted.
    std::vector<std::string> Screen() {
        winlayer::headless::WaitIdle();
        return winlayer::headless::Screen();
    }

    // The screen cell of a control's client cell.
    POINT ScreenCell(HWND control, int x, int y) {
        POINT point{x, y};
        ClientToScreen(control, &point);
        return point;
    }

    RECT ClientRect(HWND control) {
        RECT rect{};
        GetClientRect(control, &rect);
        return rect;
    }

    // The control's client area as it shows on screen, one string per row.
    std::vector<std::string> Cells(HWND control) {
        std::vector<std::string> screen = Screen();
        RECT client = ClientRect(control);
        POINT origin = ScreenCell(control, 0, 0);
        std::vector<std::string> rows;
        for (int y = 0; y < client.bottom; ++y) {
            int row = origin.y + y;
            if (row < 0 || row >= static_cast<int>(screen.size()))
                break;
            rows.push_back(CutCells(screen[row], origin.x, client.right));
        }
        return rows;
    }

    // Cells [from, from + count) of one screen row (UTF-8, a wide character counting two).
    static std::string CutCells(const std::string& row, int from, int count) {
        std::string out;
        int cell = 0;
        size_t i = 0;
        while (i < row.size() && cell < from + count) {
            winlayer::Glyph glyph = winlayer::DecodeGlyph(
                reinterpret_cast<const unsigned char*>(row.data()) + i, row.size() - i);
            if (cell >= from)
                out.append(row, i, glyph.length);
            cell += glyph.width;
            i += glyph.length;
        }
        return out;
    }

    winlayer::headless::CellStyle StyleOf(HWND control, int x, int y) {
        winlayer::headless::WaitIdle();
        POINT point = ScreenCell(control, x, y);
        return winlayer::headless::StyleAt(point.x, point.y);
    }

    void Click(HWND control, int x, int y) {
        POINT point = ScreenCell(control, x, y);
        winlayer::headless::Click(point.x, point.y);
        winlayer::headless::WaitIdle();
    }

    // The left button pressed at a cell of the control, moved with it held through `path`
    // (cells of the control, which may lie outside it), and released at the last.
    void Drag(HWND control, POINT from, const std::vector<POINT>& path) {
        POINT point = ScreenCell(control, from.x, from.y);
        winlayer::headless::Press(point.x, point.y);
        for (POINT step : path) {
            point = ScreenCell(control, step.x, step.y);
            winlayer::headless::Drag(point.x, point.y);
        }
        winlayer::headless::Release(point.x, point.y);
        winlayer::headless::WaitIdle();
    }

    void Wheel(HWND control, int delta) {
        POINT point = ScreenCell(control, 0, 0);
        winlayer::headless::Wheel(point.x, point.y, delta);
        winlayer::headless::WaitIdle();
    }

    void Key(int vk, unsigned modifiers = 0) {
        winlayer::headless::Key(vk, modifiers);
        winlayer::headless::WaitIdle();
    }

    void Type(const std::string& text) {
        winlayer::headless::Type(text);
        winlayer::headless::WaitIdle();
    }

private:
    static constexpr const char* kClassName = "ControlsTestHost";

    static LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* host = reinterpret_cast<ControlHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        switch (message) {
            case WM_COMMAND:
                if (host != nullptr) {
                    std::lock_guard<std::mutex> lock(host->mutex_);
                    host->notifications_.push_back(Notification{LOWORD(wParam), HIWORD(wParam),
                                                                reinterpret_cast<HWND>(lParam)});
                }
                return 0;
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORSTATIC:
                if (host != nullptr) {
                    std::lock_guard<std::mutex> lock(host->mutex_);
                    auto answer = host->colorBrushes_.find(message);
                    if (answer != host->colorBrushes_.end()) {
                        return reinterpret_cast<LRESULT>(answer->second);
                    }
                }
                break;
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    // On the host thread: the host window, filling the screen and active.
    HWND CreateHostWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, cols_, rows_,
                                    nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd != nullptr) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            SetForegroundWindow(hwnd);
            SetActiveWindow(hwnd);
        }
        return hwnd;
    }

    int cols_, rows_;
    std::optional<UiThread> ui_;  // started once the screen is there
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::vector<Notification> notifications_;
    std::map<UINT, HBRUSH> colorBrushes_;
};

}  // namespace controls_test

#endif  // QUORVEL_TESTS_CONTROL_HOST_H
