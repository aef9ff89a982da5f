// SendMessageA across threads: the receiver handles sent messages inside any message loop,
// nested modal ones included; two threads sending to each other never deadlock; a send to a
// window that is destroyed, or whose thread ends, before it is handled returns 0; and calls
// made from another thread run on the window's own thread.
#include "core_fixture.h"

#include <atomic>

namespace core_test {
namespace {

constexpr UINT kEcho = WM_USER + 10;
constexpr UINT kEnterModal = WM_USER + 11;
constexpr UINT kLeaveModal = WM_USER + 12;
constexpr UINT kRelay = WM_USER + 13;

using SendTest = CoreTest;

// Answers kEcho with wParam + 1 and notes the thread it ran on.
Handler Echo(std::atomic<DWORD>* ranOn) {
    return [ranOn](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != kEcho)
            return std::nullopt;
        if (ranOn != nullptr)
            ranOn->store(GetCurrentThreadId());
        return static_cast<LRESULT>(wParam + 1);
    };
}

TEST_F(SendTest, ReceiverInANestedModalLoopHandlesSendsFromAWorker) {
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> inModal{false};
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP, 0, 0, 10, 5); });
    TheHandlers().Set(
        w, [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == kEnterModal) {
                // A modal loop of its own, as a dialog box runs, until told to leave.
                inModal = true;
                bool leave = false;
                MSG msg;
                while (!leave && GetMessageA(&msg, nullptr, 0, 0) > 0) {
                    if (msg.message == kLeaveModal)
                        leave = true;
                    DispatchMessageA(&msg);
                }
                inModal = false;
                return 0;
            }
            return Echo(&ranOn)(hwnd, message, wParam, lParam);
        });
    PostMessageA(w, kEnterModal, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return inModal.load(); }));

    DWORD workerId = 0;
    std::atomic<int> wrong{0};
    struct Job {
        HWND w;
        std::atomic<int>* wrong;
    } job{w, &wrong};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            for (WPARAM i = 0; i < 1000; ++i) {
                if (SendMessageA(j->w, kEcho, i, 0) != static_cast<LRESULT>(i + 1))
                    ++*j->wrong;
            }
            return 0;
        },
        &job, 0, &workerId);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }, 20000));
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ranOn.load(), Ui().Id());
    EXPECT_TRUE(inModal.load());
    PostMessageA(w, kLeaveModal, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !inModal.load(); }));
}

TEST_F(SendTest, TwoThreadsSendingToEachOtherAtOnceNeverDeadlock) {
    // Each window's handler sends to the other thread's window while the other thread is
    // itself blocked in a send: both must handle the incoming message while they wait.
    UiThread second;
    HWND a = Ui().Run([] { return MakeWindow(WS_POPUP, 0, 0, 4, 4); });
    HWND b = second.Run([] { return MakeWindow(WS_POPUP, 0, 0, 4, 4); });
    for (HWND w : {a, b}) {
        HWND other = w == a ? b : a;
        TheHandlers().Set(
            w, [other](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message == kRelay)
                    return SendMessageA(other, kEcho, wParam, 0) + 1;
                if (message == kEcho)
                    return static_cast<LRESULT>(wParam * 2);
                return std::nullopt;
            });
    }
    constexpr int kRounds = 300;
    std::atomic<int> wrongA{0}, wrongB{0};
    std::thread fromA([&] {
        Ui().Run([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (SendMessageA(b, kRelay, i, 0) != 2 * i + 1)
                    ++wrongA;
            }
        });
    });
    second.Run([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (SendMessageA(a, kRelay, i, 0) != 2 * i + 1)
                ++wrongB;
        }
    });
    fromA.join();
    EXPECT_EQ(wrongA.load(), 0);
    EXPECT_EQ(wrongB.load(), 0);
}

TEST_F(SendTest, SendReturnsZeroWhenTheWindowGoesOrItsThreadEnds) {
    // The receiver never looks at its queue; it destroys its window while a send waits.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> destroy{false};
    std::thread owner([&] {
        HWND w = MakeWindow(WS_POPUP, 0, 0, 4, 4);
        TheHandlers().Set(w, Echo(nullptr));
        window = w;
        while (!destroy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DestroyWindow(w);
    });
    while (window.load() == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::future<LRESULT> sent =
        std::async(std::launch::async, [&] { return SendMessageA(window, kEcho, 41, 0); });
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    destroy = true;
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    owner.join();

    // The receiver's thread ends with the send still queued.
    std::atomic<bool> end{false};
    window = nullptr;
    std::thread ending([&] {
        HWND w = MakeWindow(WS_POPUP, 0, 0, 4, 4);
        TheHandlers().Set(w, Echo(nullptr));
        window = w;
        while (!end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (window.load() == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HWND doomed = window;
    sent = std::async(std::launch::async, [&] { return SendMessageA(doomed, kEcho, 41, 0); });
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    end = true;
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    ending.join();
    EXPECT_FALSE(IsWindow(doomed)) << "a thread's windows go with it";
}

TEST_F(SendTest, CallsFromAnotherThreadRunOnTheWindowsOwnThread) {
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 5); });
    ASSERT_TRUE(hl::WaitIdle());
    Log().Clear();
    // From the test thread: the window's size, visibility and text change on its own thread.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 2, 3, 20, 6, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(SetWindowTextA(w, "moved"));
    ShowWindow(w, SW_HIDE);
    auto size = Log().Last(w, WM_SIZE);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->thread, Ui().Id());
    EXPECT_EQ(LOWORD(size->lParam), 20);
    EXPECT_EQ(HIWORD(size->lParam), 6);
    auto move = Log().Last(w, WM_MOVE);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->thread, Ui().Id());
    EXPECT_EQ(Log().Last(w, WM_SETTEXT)->thread, Ui().Id());
    EXPECT_EQ(Log().Last(w, WM_SHOWWINDOW)->thread, Ui().Id());
    EXPECT_FALSE(IsWindowVisible(w));
    char text[16];
    EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 5);
    EXPECT_STREQ(text, "moved");
}

}  // namespace
}  // namespace core_test
