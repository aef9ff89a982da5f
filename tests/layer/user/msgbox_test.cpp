// Message boxes: shown modally on the calling thread over their owner, recorded for tests,
// dismissed from the keyboard, the mouse or the test API, and safe to show from a worker while
// the owner's thread sits in a dialog's modal loop.
#include <windows.h>
#include <winlayer/headless.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "modal_host.h"

namespace {

using modal_test::kIdFind;
using modal_test::ModalHost;
using modal_test::ScreenShows;
namespace headless = winlayer::headless;

constexpr int kNotReturned = -999;

// Shows a box on the host thread; `result` gets MessageBoxA's value when it returns.
void ShowBox(ModalHost& host, const char* text, const char* caption, UINT type,
             std::atomic<int>* result) {
    *result = kNotReturned;
    std::string textCopy = text, captionCopy = caption;
    host.Post([&host, textCopy, captionCopy, type, result] {
        *result = MessageBoxA(host.window(), textCopy.c_str(), captionCopy.c_str(), type);
    });
}

bool WaitResult(const std::atomic<int>& result) {
    return ModalHost::WaitFor([&] { return result.load() != kNotReturned; });
}

// The record holds what was asked for; the box shows caption, text, icon marker and button,
// and disables its owner until it closes.
TEST(MessageBox, RecordScreenAndOwner) {
    ModalHost host;
    std::atomic<int> result;
    ShowBox(host, "Retrieval still in progress.", "Status", MB_ICONINFORMATION, &result);
    ASSERT_TRUE(headless::WaitForMessageBoxes(1));
    headless::WaitIdle();

    auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Retrieval still in progress.");
    EXPECT_EQ(boxes[0].caption, "Status");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(boxes[0].owner, host.window());
    EXPECT_EQ(boxes[0].threadId, host.threadId());
    EXPECT_TRUE(boxes[0].open);
    EXPECT_EQ(boxes[0].result, 0);
    ASSERT_TRUE(IsWindow(boxes[0].window));
    EXPECT_EQ(GetWindow(boxes[0].window, GW_OWNER), host.window());

    EXPECT_TRUE(ScreenShows("Status"));
    EXPECT_TRUE(ScreenShows("(i)"));
    EXPECT_TRUE(ScreenShows("Retrieval still in progress."));
    EXPECT_TRUE(ScreenShows("OK"));
    EXPECT_FALSE(IsWindowEnabled(host.window()));
    EXPECT_EQ(GetForegroundWindow(), boxes[0].window);

    host.Key(VK_RETURN);
    ASSERT_TRUE(WaitResult(result));
    EXPECT_EQ(result.load(), IDOK);
    boxes = headless::MessageBoxes();
    EXPECT_FALSE(boxes[0].open);
    EXPECT_EQ(boxes[0].result, IDOK);
    EXPECT_TRUE(IsWindowEnabled(host.window()));
    EXPECT_FALSE(ScreenShows("Retrieval still in progress."));
    EXPECT_EQ(GetForegroundWindow(), host.window());
}

// Every way of dismissing a lone OK box gives IDOK.
TEST(MessageBox, OkBoxDismissedByEnterSpaceEscAndCloseBox) {
    ModalHost host;
    enum class Way { Enter, Space, Esc, AltF4, CloseBox };
    for (Way way : {Way::Enter, Way::Space, Way::Esc, Way::AltF4, Way::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(way));
        headless::ClearMessageBoxes();
        std::atomic<int> result;
        ShowBox(host, "Error #4: name not specified.", "ConnectDialogProc()", MB_OK, &result);
        ASSERT_TRUE(headless::WaitForMessageBoxes(1));
        headless::WaitIdle();
        EXPECT_FALSE(ScreenShows("(i)"));  // MB_OK shows no icon
        switch (way) {
            case Way::Enter:
                host.Key(VK_RETURN);
                break;
            case Way::Space:
                host.Key(VK_SPACE);
                break;
            case Way::Esc:
                host.Key(VK_ESCAPE);
                break;
            case Way::AltF4:
                host.Key(VK_F4, headless::Alt);
                break;
            case Way::CloseBox: {
                POINT closeBox = ModalHost::CloseBox(headless::MessageBoxes()[0].window);
                ASSERT_GE(closeBox.x, 0);
                host.Click(closeBox.x, closeBox.y);
                break;
            }
        }
        ASSERT_TRUE(WaitResult(result));
        EXPECT_EQ(result.load(), IDOK);
        EXPECT_EQ(headless::MessageBoxes()[0].result, IDOK);
    }
}

// The buttons of each box type, and what Enter, Esc and mnemonics give there.
TEST(MessageBox, ButtonsOfEachType) {
    struct Case {
        UINT type;
        const char* labels;  // shown on screen, '|' between them
        int vk;
        unsigned mods;
        int expected;  // 0: the box stays open
    } cases[] = {
        {MB_OKCANCEL, "OK|Cancel", VK_ESCAPE, 0, IDCANCEL},
        {MB_OKCANCEL, "OK|Cancel", VK_RETURN, 0, IDOK},
        {MB_YESNO, "Yes|No", VK_ESCAPE, 0, 0},  // no Cancel, no lone OK: Esc does nothing
        {MB_YESNO, "Yes|No", 'N', headless::Alt, IDNO},
        {MB_YESNO, "Yes|No", VK_RETURN, 0, IDYES},
        {MB_YESNOCANCEL, "Yes|No|Cancel", VK_ESCAPE, 0, IDCANCEL},
        {MB_RETRYCANCEL, "Retry|Cancel", 'R', headless::Alt, IDRETRY},
        {MB_ABORTRETRYIGNORE, "Abort|Retry|Ignore", 'I', headless::Alt, IDIGNORE},
        {MB_YESNO | 0x100 /* MB_DEFBUTTON2 */, "Yes|No", VK_RETURN, 0, IDNO},
    };
    ModalHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.labels) + " key " + std::to_string(c.vk));
        headless::ClearMessageBoxes();
        std::atomic<int> result;
        ShowBox(host, "Question?", "Choice", c.type, &result);
        ASSERT_TRUE(headless::WaitForMessageBoxes(1));
        headless::WaitIdle();
        std::string labels = c.labels;
        for (size_t start = 0; start <= labels.size();) {
            size_t bar = labels.find('|', start);
            if (bar == std::string::npos)
                bar = labels.size();
            EXPECT_TRUE(ScreenShows(labels.substr(start, bar - start)))
                << labels.substr(start, bar - start);
            start = bar + 1;
        }
        host.Key(c.vk, c.mods);
        if (c.expected == 0) {
            EXPECT_TRUE(headless::MessageBoxes()[0].open);
            EXPECT_EQ(result.load(), kNotReturned);
            ASSERT_TRUE(headless::DismissMessageBox());
            ASSERT_TRUE(WaitResult(result));
        } else {
            ASSERT_TRUE(WaitResult(result));
            EXPECT_EQ(result.load(), c.expected);
        }
    }
}

// DismissMessageBox presses the default button of the newest open box, from the test thread.
TEST(MessageBox, DismissPressesTheDefaultButton) {
    ModalHost host;
    EXPECT_FALSE(headless::DismissMessageBox());
    std::atomic<int> result;
    ShowBox(host, "Really?", "Ask", MB_YESNO | 0x100 /* MB_DEFBUTTON2 */, &result);
    ASSERT_TRUE(headless::WaitForMessageBoxes(1));
    ASSERT_TRUE(headless::DismissMessageBox());
    ASSERT_TRUE(WaitResult(result));
    EXPECT_EQ(result.load(), IDNO);
    EXPECT_FALSE(headless::DismissMessageBox());
    EXPECT_FALSE(headless::WaitForMessageBoxes(2, 50));
}

// A long text wraps to the screen; line feeds start new lines; the box stays on screen.
TEST(MessageBox, LongTextWrapsWithinTheScreen) {
    ModalHost host;
    std::string text;
    for (int i = 10; i < 40; ++i)
        text += "word" + std::to_string(i) + " ";
    text += "\nlast line";
    std::atomic<int> result;
    ShowBox(host, text.c_str(), "Long", MB_OK, &result);
    ASSERT_TRUE(headless::WaitForMessageBoxes(1));
    headless::WaitIdle();
    HWND box = headless::MessageBoxes()[0].window;
    RECT rect{};
    GetWindowRect(box, &rect);
    EXPECT_GE(rect.left, 0);
    EXPECT_LE(rect.right, 80);
    EXPECT_GE(rect.top, 0);
    EXPECT_LE(rect.bottom, 25);
    for (int i = 10; i < 40; ++i) {
        EXPECT_TRUE(ScreenShows("word" + std::to_string(i))) << i;
    }
    int x, y, lastX, lastY;
    ASSERT_TRUE(headless::Find("word10", &x, &y));
    ASSERT_TRUE(headless::Find("last line", &lastX, &lastY));
    EXPECT_EQ(lastX, x);  // its own line, at the text's left edge
    EXPECT_GT(lastY, y + 1);
    host.Key(VK_RETURN);
    ASSERT_TRUE(WaitResult(result));
}

// A worker thread shows a box owned by the main window while the main thread sits in a dialog's
// modal loop: nothing deadlocks, the record names the worker's thread, the dialog keeps working,
// and the owner, disabled by the dialog, stays disabled after the box.
TEST(MessageBox, FromWorkerWhileOwnerThreadIsInADialog) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    std::atomic<DWORD> workerId{0};
    std::promise<int> shown;
    std::future<int> returned = shown.get_future();
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        shown.set_value(MessageBoxA(host.window(), "Error #6: cannot open file.",
                                    "DumpFileIntoListBox()", MB_OK));
    });
    ASSERT_TRUE(headless::WaitForMessageBoxes(1));
    headless::WaitIdle();
    auto boxes = headless::MessageBoxes();
    EXPECT_EQ(boxes[0].threadId, workerId.load());
    EXPECT_NE(boxes[0].threadId, host.threadId());
    EXPECT_EQ(boxes[0].owner, host.window());
    EXPECT_TRUE(ScreenShows("Error #6: cannot open file."));

    // The main thread still runs its dialog's loop.
    PostMessageA(host.window(), ModalHost::kMarkerMessage, 1, 0);
    headless::WaitIdle();
    EXPECT_EQ(host.Markers(), (std::vector<WPARAM>{1}));
    bool answered = false;
    host.OnHostThread([&] { answered = true; });  // a message sent to it is handled
    EXPECT_TRUE(answered);

    host.Key(VK_RETURN);  // the box is active: Enter is its own
    ASSERT_EQ(returned.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(returned.get(), IDOK);
    worker.join();
    headless::WaitIdle();
    EXPECT_TRUE(host.DialogCommands().empty());
    EXPECT_FALSE(IsWindowEnabled(host.window()));
    EXPECT_EQ(GetForegroundWindow(), host.dialog());

    host.EndOn({IDCANCEL});
    host.Key(VK_ESCAPE);
    ASSERT_TRUE(host.WaitDialogClosed());
    EXPECT_TRUE(IsWindowEnabled(host.window()));
}

// A box owned by the dialog, shown from the dialog's own thread or from a worker, disables the
// dialog while it is up, so a click on the dialog's button reaches nothing; it leaves the main
// window, already disabled by the dialog, disabled after it, and enables the dialog again.
TEST(MessageBox, OwnedByTheDialogDisablesTheDialogAndNothingElse) {
    for (bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "from a worker" : "from the dialog's thread");
        ModalHost host;
        ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
        HWND dialog = host.dialog();
        std::atomic<int> result{kNotReturned};
        std::thread worker;
        auto show = [&result, dialog] {
            result = MessageBoxA(dialog, "Error #8: unknown error.", "ConnectToSystem()", MB_OK);
        };
        if (fromWorker) {
            worker = std::thread(show);
        } else {
            host.Post(show);
        }
        ASSERT_TRUE(headless::WaitForMessageBoxes(1));
        headless::WaitIdle();
        EXPECT_EQ(headless::MessageBoxes()[0].owner, dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        EXPECT_FALSE(IsWindowEnabled(host.window()));

        RECT find;
        GetWindowRect(GetDlgItem(dialog, kIdFind), &find);
        int x = find.left + 1, y = find.top;
        host.Click(x, y);
        headless::WaitIdle();
        EXPECT_TRUE(host.DialogCommands().empty());

        host.Key(VK_RETURN);  // the box is active: Enter is its own
        ASSERT_TRUE(WaitResult(result));
        if (worker.joinable())
            worker.join();
        headless::WaitIdle();
        EXPECT_TRUE(IsWindowEnabled(dialog));
        EXPECT_FALSE(IsWindowEnabled(host.window()));
        EXPECT_EQ(GetForegroundWindow(), dialog);
        host.Click(x, y);
        headless::WaitIdle();
        EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{kIdFind}));

        host.EndOn({IDCANCEL});
        host.Key(VK_ESCAPE);
        ASSERT_TRUE(host.WaitDialogClosed());
        EXPECT_TRUE(IsWindowEnabled(host.window()));
    }
}

// WM_QUIT inside the box's loop ends the box and reaches the thread's own loop.
TEST(MessageBox, QuitEndsTheBoxAndIsReposted) {
    ModalHost host;
    std::atomic<int> result;
    ShowBox(host, "Waiting", "Quit", MB_OK, &result);
    ASSERT_TRUE(headless::WaitForMessageBoxes(1));
    host.Post([] { PostQuitMessage(9); });
    ASSERT_TRUE(WaitResult(result));
    EXPECT_EQ(result.load(), 0);
    ASSERT_TRUE(host.WaitFinished());
    EXPECT_EQ(host.exitCode(), 9);
    EXPECT_FALSE(headless::MessageBoxes()[0].open);
}

}  // namespace
