// The headless test interface: WaitIdle (settled only when every thread waits in the layer
// with nothing to do), running a WinMain on the program's own thread, the screen as text, and
// Reset.
#include "core_fixture.h"

#include <winlayer/faults.h>
#include <winlayer/paint.h>

#include <atomic>

namespace core_test {

// The program the headless interface starts; each test sets it.
std::function<int(HINSTANCE, HINSTANCE, LPSTR, int)> g_program;

}  // namespace core_test

// Calling an empty std::function would throw std::bad_function_call, so without a program set
// WinMain just returns 0. g_program has to be in place before hl::StartProgram leads here.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    return core_test::g_program ? core_test::g_program(instance, previous, commandLine, show) : 0;
}

namespace core_test {
namespace {

constexpr UINT kAsk = WM_USER + 30;

using HeadlessTest = CoreTest;

TEST_F(HeadlessTest, IdleWhileAWorkerWaitsForASendThatAwaitsTheUser) {
    // The send's handler runs a modal loop that ends on Esc, as a message box would.
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 5); });
    std::atomic<bool> inLoop{false};
    // The handler captures inLoop by reference, a local of this test, so the loop must have ended
    // before the test returns. The Esc sent below sees to that.
    TheHandlers().Set(w, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != kAsk)
            return std::nullopt;
        inLoop = true;
        MSG msg;
        // The test for more than zero ends the loop on WM_QUIT, which gives 0, and on an error,
        // which gives -1. A plain truth test would spin on the error.
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        inLoop = false;
        return 5;
    });
    // The thread function must convert to a plain function pointer, so its lambda can capture
    // nothing and reaches answer only because it is static. A static keeps its value when the test
    // is repeated in one process, hence the reset.
    static std::atomic<LRESULT> answer{0};
    answer = 0;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            answer = SendMessageA(static_cast<HWND>(p), kAsk, 0, 0);
            return 0;
        },
        w, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // Idle holds although the send has no answer yet: the window's thread waits in the handler's
    // own GetMessageA, and the worker waits inside SendMessageA for that handler to return.
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(inLoop.load());
    EXPECT_EQ(hl::LiveThreadCount(), 1) << "the worker is still blocked in its send";

    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(inLoop.load());
    // Leaving the loop only lets the handler return 5. The worker must still wake, store the
    // result and exit, so answer is read once no live thread is left.
    EXPECT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }));
    EXPECT_EQ(answer.load(), 5);
}

TEST_F(HeadlessTest, NotIdleWhileAThreadIsBusyOrAPaintIsDue) {
    HANDLE sleeper = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(300);
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(sleeper, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hl::WaitIdle(100)) << "a thread in Sleep is busy";
    // The first wait gives up after 100 ms, well inside the 300 ms sleep. This one lasts until the
    // sleeper has ended, which the thread count below confirms.
    EXPECT_TRUE(hl::WaitIdle());
    // The clock is read after the thread was created, so part of the sleep may already be over.
    // The bound of 280 ms leaves 20 ms for that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
    EXPECT_EQ(hl::LiveThreadCount(), 0);

    // A window that never validates itself always has a paint due.
    HWND w = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 5, 2); });
    // Returning 0 without BeginPaint or ValidateRect leaves the update region as it was, so
    // WM_PAINT comes round again after each one handled. Other messages get nullopt and go on to
    // their usual handling.
    TheHandlers().Set(w, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_PAINT)
            return 0;
        return std::nullopt;
    });
    Ui().Run([w] { InvalidateRect(w, nullptr, FALSE); });
    EXPECT_FALSE(hl::WaitIdle(200));
    // With the handler gone WM_PAINT gets its usual handling again, which validates the window, so
    // the same wait can now succeed.
    TheHandlers().Set(w, nullptr);
    EXPECT_TRUE(hl::WaitIdle());
}

TEST_F(HeadlessTest, StartProgramRunsWinMainOnTheProgramsOwnThread) {
    // Both are written on the program's thread and read on the test's, hence atomic. They are
    // static so that the lambda given to WaitUntil can read mainWindow without a capture, and are
    // cleared for a repeated run.
    static std::atomic<DWORD> programThread{0};
    static std::atomic<HWND> mainWindow{nullptr};
    programThread = 0;
    mainWindow = nullptr;
    g_program = [](HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
        EXPECT_EQ(instance, GetModuleHandleA(nullptr));
        EXPECT_EQ(previous, nullptr);
        EXPECT_STREQ(commandLine, "");
        EXPECT_EQ(show, SW_SHOWDEFAULT);
        programThread = GetCurrentThreadId();
        WNDCLASSA wc{};
        // The 3 travels from PostQuitMessage into the wParam of WM_QUIT, from there into WinMain's
        // return value, and comes out of hl::ProgramExitCode at the end.
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_DESTROY)
                PostQuitMessage(3);
            return DefWindowProcA(hwnd, message, wParam, lParam);
        };
        // A class brush may be a system colour index plus one. The one keeps colour index 0 apart
        // from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = "CoreProgram";
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, "CoreProgram", "Program", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 instance, nullptr);
        ShowWindow(w, show);
        UpdateWindow(w);
        // Published only after the window is shown and updated, so whoever sees a handle here
        // finds those calls done.
        mainWindow = w;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return static_cast<int>(msg.wParam);
    };
    hl::StartProgram();
    ASSERT_TRUE(hl::WaitUntil([] { return mainWindow.load() != nullptr; }));
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(hl::ProgramRunning());
    // The argument bounds the wait. The program is still in its message loop after it, and -1
    // stands for no exit code yet.
    EXPECT_EQ(hl::ProgramExitCode(50), -1) << "still running";
    EXPECT_EQ(hl::LiveThreadCount(), 1);
    EXPECT_NE(programThread.load(), GetCurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(mainWindow, nullptr), programThread.load());
    // The title takes nine cells, a blank on either side of the seven letters, and starts in the
    // screen's top left corner.
    EXPECT_EQ(hl::ScreenText().substr(0, 9), " Program ");
    // The test thread asks about a window that the program's thread owns. On Windows
    // GetActiveWindow looks only at the calling thread's queue, but here the answer crosses
    // threads.
    EXPECT_EQ(GetActiveWindow(), mainWindow.load());

    // Alt+F4 closes the window through DefWindowProcA, which destroys it. WM_DESTROY then posts
    // the quit message that ends the loop.
    hl::Key(VK_F4, hl::Alt);
    EXPECT_EQ(hl::ProgramExitCode(), 3);
    EXPECT_FALSE(hl::ProgramRunning());
    EXPECT_EQ(hl::LiveThreadCount(), 0);
    EXPECT_FALSE(IsWindow(mainWindow));
    g_program = nullptr;
}

TEST_F(HeadlessTest, ScreenTextTrimsRowsAndFindGivesCells) {
    Ui().Run([] {
        MakeWindow(WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE, 3, 2, 12, 4, nullptr, 0,
                   "Caf\xc3\xa9");
    });
    ASSERT_TRUE(hl::WaitIdle());
    std::string text = hl::ScreenText();
    EXPECT_EQ(text.substr(0, 2), "\n\n") << "empty rows are empty lines";
    // The window starts in column 3 and its title with a blank, so the C stands in column 4 after
    // four spaces. The é is three cells on, in column 7, as Find reports below.
    EXPECT_NE(text.find("\n    Caf\xc3\xa9\n"), std::string::npos) << "trailing blanks trimmed";
    int x = -1, y = -1;
    ASSERT_TRUE(hl::Find("\xc3\xa9", &x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 2);
    // The window has a border in columns 3 and 14. Find gives the left one, in the first row under
    // the title.
    ASSERT_TRUE(hl::Find("│", &x, &y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    EXPECT_FALSE(hl::Find("absent", &x, &y));
    EXPECT_EQ(hl::Screen().size(), 25u);
    EXPECT_EQ(hl::StyleAt(-1, 0).fg, -1);
}

TEST_F(HeadlessTest, ResetLeavesAFreshProcess) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 5, 2);
    winlayer::FailNext(winlayer::Fault::Socket, 5);
    winlayer::SetThreeDLook(true);
    // Registering the test's class has already been counted. Without this check the zero expected
    // after Reset would prove nothing.
    ASSERT_GT(winlayer::CallCount(winlayer::Fault::RegisterClass), 0);
    hl::Reset();
    EXPECT_FALSE(IsWindow(w));
    WNDCLASSA info;
    EXPECT_FALSE(GetClassInfoA(nullptr, kRecordingClass, &info)) << "the test's class is gone";
    EXPECT_TRUE(GetClassInfoA(nullptr, "BUTTON", &info)) << "the system classes stay";
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::RegisterClass), 0);
    EXPECT_FALSE(winlayer::ThreeDLook());
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(hl::ScreenText().find_first_not_of('\n'), std::string::npos) << "an empty desktop";
}

}  // namespace
}  // namespace core_test
