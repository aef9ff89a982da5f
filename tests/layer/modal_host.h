// Test host for the dialog manager, message boxes and menus: a captioned top-level window with a
// File/Help menu bar, filling the headless screen, on a user-interface thread of its own, as the
// program's main window is on its main thread. Tests open dialogs and message boxes on that
// thread (posted, so that the modal loops run there while the test thread drives the input),
// and read what the window and the dialog procedure were told.
#ifndef QUORVEL_TESTS_MODAL_HOST_H
#define QUORVEL_TESTS_MODAL_HOST_H

#include <windows.h>
#include <winlayer/headless.h>
#include <winlayer/resources.h>
#include <winlayer/text.h>

#include "ui_thread.h"

#include "user/menu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace modal_test {

// Commands of the test menu and controls of the test dialogs.
constexpr UINT kCmdConnect = 101;
constexpr UINT kCmdExit = 102;
constexpr UINT kCmdAbout = 103;
constexpr UINT kCmdGrayed = 104;
constexpr int kIdName = 10;
constexpr int kIdList = 13;
constexpr int kIdFind = 14;
constexpr int kIdGo = 20;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

inline const winlayer::res::MenuItemTemplate kFileItems[] = {
    {"&Connect", kCmdConnect, 0, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {"&Grayed", kCmdGrayed, MF_GRAYED, nullptr, 0},
    {"E&xit", kCmdExit, 0, nullptr, 0},
};
inline const winlayer::res::MenuItemTemplate kHelpItems[] = {
    {"&About", kCmdAbout, 0, nullptr, 0},
};
inline const winlayer::res::MenuItemTemplate kBarItems[] = {
    {"&File", 0, MF_POPUP, kFileItems, 4},
    {"&Help", 0, MF_POPUP, kHelpItems, 1},
};
inline const winlayer::res::MenuTemplate kMenus[] = {{{"TESTMENU", 0}, kBarItems, 2}};

// A label, an edit, the default Find button, Close (IDCANCEL) and a list in a group of its own.
// In cells: client 40 by 9; the edit at (10,1) 28 by 1; Find at (2,3) 12 by 1.
inline const winlayer::res::DialogItemTemplate kTestItems[] = {
    {"STATIC", "&Name:", -1, kChild | SS_LEFT | WS_GROUP, 0, 8, 8, 28, 8, 1},
    {"EDIT", "seed", kIdName, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 40, 8, 112, 12,
     2},
    {"BUTTON", "&Find", kIdFind, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 8, 32, 48, 14, 3},
    {"BUTTON", "Close", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 64, 32, 48, 14, 4},
    {"LISTBOX", "", kIdList, kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_GROUP | LBS_NOTIFY,
     0, 8, 56, 144, 32, 5},
    // Position and size are mapped each on its own: 2 units make 1 column (rounded up), 50 make 13.
    {"STATIC", "units", -1, kChild | SS_LEFT, 0, 2, 84, 50, 8, 6},
};
// No default push button: Enter gives IDOK.
inline const winlayer::res::DialogItemTemplate kPlainItems[] = {
    {"EDIT", "", kIdName, kChild | WS_BORDER | WS_TABSTOP, 0, 8, 8, 100, 12, 1},
    {"BUTTON", "Go", kIdGo, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 8, 24, 48, 14, 2},
};
inline const winlayer::res::DialogTemplate kDialogs[] = {
    {{"TESTDIALOG", 0}, kDialogStyle, 0, 20, 16, 160, 96, "Test Dialog", nullptr, 0, kTestItems, 6},
    {{"PLAINDIALOG", 0},
     kDialogStyle,
     0,
     20,
     16,
     120,
     48,
     "Plain Dialog",
     nullptr,
     0,
     kPlainItems,
     2},
};
inline const winlayer::res::ResourceTable kResources = {kMenus, 1, kDialogs, 2, nullptr, 0};

// The cell column where `text` starts on screen row `row`, -1 when absent.
inline int FindOnRow(const std::string& row, const std::string& text) {
    size_t at = row.find(text);
    if (at == std::string::npos)
        return -1;
    int cell = 0;
    for (size_t i = 0; i < at;) {
        winlayer::Glyph glyph = winlayer::DecodeGlyph(
            reinterpret_cast<const unsigned char*>(row.data()) + i, row.size() - i);
        cell += glyph.width;
        i += glyph.length;
    }
    return cell;
}

inline bool ScreenShows(const std::string& text) {
    return winlayer::headless::ScreenText().find(text) != std::string::npos;
}

class ModalHost {
public:
    static constexpr UINT kMarkerMessage = WM_USER + 102;

    ModalHost() {
        winlayer::headless::Use(80, 25);
        winlayer::res::RegisterResources(&kResources);
        winlayer::headless::ClearMessageBoxes();
        ui_.emplace([this] { EndHostWindow(); });
        threadId_ = ui_->Id();
        window_ = ui_->Run([this] { return CreateHostWindow(); });
        if (window_ == nullptr)
            ui_->Stop();
        winlayer::headless::WaitIdle();
    }

    ~ModalHost() {
        if (!finished())
            Post([] { PostQuitMessage(0); });
        ui_->Join();
        winlayer::headless::Reset();
    }

    ModalHost(const ModalHost&) = delete;
    ModalHost& operator=(const ModalHost&) = delete;

    HWND window() const { return window_; }
    DWORD threadId() const { return threadId_; }

    // Runs `work` on the host thread and waits for it (a message sent to a window of the thread is
    // handled there also while a modal loop runs).
    void OnHostThread(const std::function<void()>& work) { ui_->Run(work); }

    // Runs `work` on the host thread later, without waiting: for modal calls.
    void Post(std::function<void()> work) { ui_->Post(std::move(work)); }

    // Opens a dialog modally on the host thread; true once its WM_INITDIALOG has run.
    bool OpenDialog(const char* name) {
        dialog_ = nullptr;
        dialogResult_ = kStillOpen;
        Post([this, name] {
            INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), name, window_, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
            dialogResult_ = result;
        });
        return WaitFor(
                   [this] { return dialog_.load() != nullptr || dialogResult_ != kStillOpen; }) &&
               dialog_.load() != nullptr && winlayer::headless::WaitIdle();
    }

    HWND dialog() const { return dialog_; }
    // DialogBoxParamA's result, kStillOpen while it has not returned.
    static constexpr INT_PTR kStillOpen = -12345;
    INT_PTR dialogResult() const { return dialogResult_; }
    bool WaitDialogClosed() {
        return WaitFor([this] { return dialogResult_ != kStillOpen; });
    }

    // The dialog procedure ends the dialog with EndDialog(id + 1000) on these commands.
    void EndOn(std::set<int> ids) {
        std::lock_guard<std::mutex> lock(mutex_);
        endOn_ = std::move(ids);
    }

    // The commands (BN_CLICKED, IDOK, IDCANCEL...) that reached the dialog procedure.
    std::vector<WPARAM> DialogCommands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return dialogCommands_;
    }
    std::vector<WPARAM> WindowCommands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return windowCommands_;
    }
    std::vector<WPARAM> Markers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return markers_;
    }
    // The bar highlight the window saw when each WM_COMMAND arrived.
    std::vector<int> HighlightsAtCommand() {
        std::lock_guard<std::mutex> lock(mutex_);
        return highlightsAtCommand_;
    }
    void ClearLogs() {
        std::lock_guard<std::mutex> lock(mutex_);
        dialogCommands_.clear();
        windowCommands_.clear();
        markers_.clear();
        highlightsAtCommand_.clear();
    }

    // The control id of the host thread's focus window (0 for none or a window with no id).
    int FocusId() {
        int id = 0;
        OnHostThread([&] { id = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; });
        return id;
    }

    // True when the host thread's message loop has ended; its last WM_QUIT code.
    bool finished() const { return ui_->Finished(); }
    int exitCode() const { return ui_->ExitCode(); }
    bool WaitFinished() {
        return WaitFor([this] { return finished(); });
    }

    void Key(int vk, unsigned modifiers = 0) {
        winlayer::headless::Key(vk, modifiers);
        winlayer::headless::WaitIdle();
    }
    void Type(const std::string& text) {
        winlayer::headless::Type(text);
        winlayer::headless::WaitIdle();
    }
    void Click(int x, int y) {
        winlayer::headless::Click(x, y);
        winlayer::headless::WaitIdle();
    }

    // The screen cell of the close box in the caption row of top-level window `hwnd`.
    static POINT CloseBox(HWND hwnd) {
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        for (int x = rect.right - 1; x >= rect.left; --x) {
            if (SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, rect.top)) == HTCLOSE) {
                return POINT{x, rect.top};
            }
        }
        return POINT{-1, -1};
    }

    // Polls `pred` every few milliseconds for at most `timeoutMs`.
    static bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    static constexpr const char* kClassName = "ModalTestMain";

    static ModalHost* HostOf(HWND hwnd) {
        return reinterpret_cast<ModalHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    }

    static INT_PTR CALLBACK DialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrA(dlg, DWLP_USER, lParam);
            reinterpret_cast<ModalHost*>(lParam)->dialog_ = dlg;
            return TRUE;
        }
        auto* host = reinterpret_cast<ModalHost*>(GetWindowLongPtrA(dlg, DWLP_USER));
        // Commands only: the list box's focus and selection notifications are not logged.
        if (host == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        bool end;
        {
            std::lock_guard<std::mutex> lock(host->mutex_);
            host->dialogCommands_.push_back(wParam);
            end = host->endOn_.count(static_cast<int>(wParam)) != 0;
        }
        if (end)
            EndDialog(dlg, static_cast<INT_PTR>(wParam) + 1000);
        return FALSE;
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ModalHost* host = HostOf(hwnd);
        switch (message) {
            case kMarkerMessage:
                if (host != nullptr) {
                    std::lock_guard<std::mutex> lock(host->mutex_);
                    host->markers_.push_back(wParam);
                }
                return 0;
            case WM_COMMAND:
                if (host != nullptr) {
                    std::lock_guard<std::mutex> lock(host->mutex_);
                    host->windowCommands_.push_back(wParam);
                    host->highlightsAtCommand_.push_back(winlayer::MenuBarHighlight(hwnd));
                }
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }

    // On the host thread: the main window, with its menu, shown.
    HWND CreateHostWindow() {
        WNDCLASSA wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszMenuName = "TESTMENU";
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, kClassName, "Modal Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    wc.hInstance, nullptr);
        if (hwnd != nullptr) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ShowWindow(hwnd, SW_SHOW);
            UpdateWindow(hwnd);
        }
        return hwnd;
    }

    // On the host thread once its loop has ended.
    void EndHostWindow() {
        HWND hwnd = window_;
        if (hwnd != nullptr && IsWindow(hwnd))
            DestroyWindow(hwnd);
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    }

    std::mutex mutex_;
    std::set<int> endOn_;
    std::vector<WPARAM> dialogCommands_;
    std::vector<WPARAM> windowCommands_;
    std::vector<WPARAM> markers_;
    std::vector<int> highlightsAtCommand_;
    HWND window_ = nullptr;
    std::atomic<DWORD> threadId_{0};
    std::atomic<HWND> dialog_{nullptr};
    std::atomic<INT_PTR> dialogResult_{kStillOpen};
    std::optional<UiThread> ui_;  // started once the screen is there
};

}  // namespace modal_test

#endif  // QUORVEL_TESTS_MODAL_HOST_H
