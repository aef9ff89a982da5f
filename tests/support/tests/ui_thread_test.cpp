// The tests' user-interface thread: code given to Run is carried out on that thread, also while
// it sits in a modal loop, and its result comes back; posted work runs in order; the loop ends
// on WM_QUIT with its code, `afterLoop` runs on the thread, and work posted too late is dropped.
#include <windows.h>
#include <winlayer/headless.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ui_thread.h"

namespace {

namespace hl = winlayer::headless;

class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        hl::Use(80, 25);
        hl::ClearMessageBoxes();
    }
    void TearDown() override { hl::Reset(); }
};

TEST_F(UiThreadTest, RunIsCarriedOutOnTheThreadAlsoInAModalLoop) {
    UiThread ui;
    EXPECT_NE(ui.Id(), GetCurrentThreadId());
    EXPECT_EQ(ui.Id(), ui.Run([] { return GetCurrentThreadId(); }));

    // A window made there belongs to that thread.
    HWND window = ui.Run([] {
        return CreateWindowExA(0, "STATIC", "owned", WS_POPUP, 0, 0, 10, 2, nullptr, nullptr,
                               nullptr, nullptr);
    });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui.Id(), GetWindowThreadProcessId(window, nullptr));

    // Posted work runs in order, and Run still reaches the thread while a message box it
    // posted waits for the user.
    std::vector<int> order;
    std::atomic<int> boxResult{0};
    ui.Post([&] { order.push_back(1); });
    ui.Post([&] {
        order.push_back(2);
        boxResult = MessageBoxA(nullptr, "waiting", "Modal", MB_OK);
    });
    ASSERT_TRUE(hl::WaitForMessageBoxes(1));
    std::string text = ui.Run([&] {
        char buffer[32] = {};
        GetWindowTextA(window, buffer, sizeof buffer);
        order.push_back(3);
        return std::string(buffer);
    });
    EXPECT_EQ("owned", text);
    EXPECT_EQ(0, boxResult.load()) << "the box is still open";
    ASSERT_TRUE(hl::DismissMessageBox());
    for (int waited = 0; boxResult.load() == 0 && waited < 5000; waited += 2)
        Sleep(2);
    ASSERT_EQ(IDOK, boxResult.load());
    ui.Run([&] { order.push_back(4); });
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
    ui.Run([&] { DestroyWindow(window); });
}

TEST_F(UiThreadTest, TheLoopEndsOnQuitWithItsCodeAndCleansUpOnTheThread) {
    std::atomic<DWORD> afterLoopOn{0};
    std::atomic<bool> lateWorkRan{false};
    {
        UiThread ui([&] { afterLoopOn = GetCurrentThreadId(); });
        EXPECT_FALSE(ui.Finished());
        ui.Post([] { PostQuitMessage(7); });
        ui.Join();
        EXPECT_TRUE(ui.Finished());
        EXPECT_EQ(7, ui.ExitCode());
        EXPECT_EQ(ui.Id(), afterLoopOn.load());
        // The thread is gone: work posted now never runs (and is not leaked).
        ui.Post([&] { lateWorkRan = true; });
    }
    EXPECT_FALSE(lateWorkRan.load());

    // Stop ends a loop that nothing else ends.
    UiThread idle;
    idle.Stop();
    EXPECT_TRUE(idle.Finished());
}

}  // namespace
