// Message queues: the order in which a thread gets its messages (sent before posted, WM_QUIT
// after the posted ones, WM_PAINT last), PeekMessageA's filters, and stale window handles.
#include "core_fixture.h"

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace core_test {
namespace {

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

using QueueTest = CoreTest;

TEST_F(QueueTest, SentMessagesAreHandledBeforePostedOnes) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 5);
    ASSERT_NE(w, nullptr);
    PostMessageA(w, kPosted, 1, 0);
    std::thread sender([w] { EXPECT_EQ(SendMessageA(w, kSent, 2, 0), 0); });
    // The sender is blocked waiting for this thread, which has not looked at its queue yet.
    ASSERT_TRUE(hl::WaitIdle());
    Log().Clear();

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kPosted);
    // The sent message was handled inside PeekMessageA, before the posted one came out.
    EXPECT_EQ(Log().Of(w, {kPosted, kSent}), std::vector<UINT>{kSent});
    sender.join();
}

TEST_F(QueueTest, QuitComesOnceThePostedMessagesAreGoneAndOnlyOnce) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 5);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    InvalidateRect(w, nullptr, TRUE);  // a paint is due, but comes after WM_QUIT
    PostQuitMessage(7);
    PostMessageA(w, kPosted, 0, 0);

    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, kPosted);
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    // The quit is taken once; what is left is the paint.
    ASSERT_TRUE(PumpUntil([&] { return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE; }));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
}

TEST_F(QueueTest, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 10, 5);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 2, 2, a, 5);
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 5);
    PostMessageA(b, kPosted, 1, 0);
    PostMessageA(child, kPosted + 1, 2, 0);
    PostMessageA(a, kSent, 3, 0);
    PostThreadMessageA(GetCurrentThreadId(), kPosted, 4, 0);

    MSG msg;
    // A window filter takes the window's children too; NOREMOVE leaves the message in place.
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.hwnd, child);
    // A range filter skips what lies outside it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, kSent, kSent, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // (HWND)-1 takes only thread messages.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kPosted, kSent, PM_REMOVE));
}

TEST_F(QueueTest, StaleHandlesAreRecognisedAndNeverReused) {
    std::set<HWND> seen;
    HWND stale = nullptr;
    for (int i = 0; i < 50; ++i) {
        HWND w = MakeWindow(WS_POPUP, 0, 0, 4, 4);
        ASSERT_TRUE(seen.insert(w).second) << "handle given out twice";
        ASSERT_TRUE(DestroyWindow(w));
        stale = w;
    }
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_EQ(SendMessageA(stale, kSent, 0, 0), 0);
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(stale, kPosted, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Other calls fail harmlessly.
    EXPECT_FALSE(SetWindowTextA(stale, "x"));
    char text[8] = "keep";
    EXPECT_EQ(GetWindowTextA(stale, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_FALSE(InvalidateRect(stale, nullptr, TRUE));
    EXPECT_EQ(SetFocus(stale), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(stale, GWLP_USERDATA), 0);
    EXPECT_EQ(SendDlgItemMessageA(stale, 13, LB_GETCOUNT, 0, 0), 0);
    RECT r;
    EXPECT_FALSE(GetWindowRect(stale, &r));
    EXPECT_FALSE(DestroyWindow(stale));
}

TEST_F(QueueTest, PostedMessagesForADestroyedWindowAreDropped) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    HWND other = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    PostMessageA(w, kPosted, 1, 0);
    PostMessageA(other, kPosted, 2, 0);
    DestroyWindow(w);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, kPosted, kPosted, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kPosted, kPosted, PM_REMOVE));
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

// A thread that has waited long enough to be settled in its wait (there is no time slice that
// would look at its queue again by itself) wakes for each kind of work that can come to it.
TEST_F(QueueTest, AThreadSettledInItsWaitWakesForEachKindOfWork) {
    HWND w = Ui().Run([] {
        HWND h = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT);
        SetFocus(h);
        return h;
    });
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* what;
        std::function<void()> bring;
        UINT expected;
    };
    const Case cases[] = {
        {"a message posted from another thread", [w] { PostMessageA(w, kPosted, 0, 0); }, kPosted},
        // Sent from a thread of its own, so that a lost wake-up fails the test instead of
        // blocking it.
        {"a message sent from another thread",
         [w] { std::thread([w] { SendMessageA(w, kSent, 0, 0); }).detach(); }, kSent},
        {"a key", [] { hl::Key('A'); }, WM_KEYDOWN},
        {"a resize of the screen", [] { hl::Resize(90, 28); }, WM_SIZE},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hl::WaitIdle());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Log().Clear();
        c.bring();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Log().Count(w, c.expected) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Log().Count(w, c.expected), 1) << c.what;
    }
}

}  // namespace
}  // namespace core_test
