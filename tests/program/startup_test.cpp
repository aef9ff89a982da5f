// Start-up and shutdown of the real program: the main window with its caption and menu, the
// ways the program ends, and a start without Windows Sockets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "program_session.h"

namespace {

// Drives the program with simulated keys and clicks, and judges it by its windows, the screen's
// text, its message boxes and its exit code. ProgramSession brings it up, except in the death
// test, which calls hl::StartProgram in a child process. Tests let the program go idle after input
// before they read the screen, and wait for the exit code where the input should end it. Faults
// are armed before the program starts, so that they meet its start-up calls.
TEST(Startup, MainWindowShowsItsCaptionAndMenu) {
    ProgramSession session(0);
    ASSERT_TRUE(IsWindowVisible(ProgramMainWindow()));
    char text[256];
    GetWindowTextA(ProgramMainWindow(), text, sizeof text);
    EXPECT_STREQ(text, "Pelmar Quorvel v1.0");
    GetClassNameA(ProgramMainWindow(), text, sizeof text);
    EXPECT_STREQ(text, "Pelmar Quorvel v1.0");
    EXPECT_EQ(GetWindowLongA(ProgramMainWindow(), GWL_STYLE) & WS_OVERLAPPEDWINDOW,
              WS_OVERLAPPEDWINDOW);

    std::vector<std::string> rows = hl::Screen();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_NE(rows[0].find("Pelmar Quorvel v1.0"), std::string::npos) << session.Screen();
    EXPECT_NE(rows[1].find("File"), std::string::npos) << session.Screen();
    EXPECT_NE(rows[1].find("Help"), std::string::npos) << session.Screen();
    EXPECT_LT(rows[1].find("File"), rows[1].find("Help"));
    // The client area is empty, in the window colour.
    EXPECT_EQ(rows[10].find_first_not_of(' '), std::string::npos) << session.Screen();
    EXPECT_EQ(hl::StyleAt(40, 12).bg, COLOR_WINDOW);
}

// Each way out has its own block, so one session is destroyed before the next one starts the
// program afresh.
TEST(Startup, EndsThroughFileExitAndByClosingTheWindow) {
    {
        ProgramSession session(0);
        hl::Key('F', hl::Alt);
        ASSERT_TRUE(hl::WaitIdle());
        EXPECT_GE(CountOnScreen("Exit"), 1) << session.Screen();
        hl::Key('X');
        EXPECT_EQ(hl::ProgramExitCode(5000), 0);
        EXPECT_FALSE(hl::ProgramRunning());
    }
    {
        ProgramSession session(0);
        hl::Key(VK_F4, hl::Alt);
        EXPECT_EQ(hl::ProgramExitCode(5000), 0);
    }
    {
        ProgramSession session(0);
        int x, y;
        ASSERT_TRUE(hl::Find("[X]", &x, &y)) << session.Screen();
        EXPECT_EQ(y, 0);
        // One column in from where "[X]" was found, which puts the click on the X and not on the
        // bracket.
        hl::Click(x + 1, y);  // the caption's close box
        EXPECT_EQ(hl::ProgramExitCode(5000), 0);
    }
    {
        ProgramSession session(0);
        hl::Key(VK_F10);
        hl::WaitIdle();
        hl::Key(VK_DOWN);  // opens File
        hl::WaitIdle();
        hl::Key(VK_UP);  // wraps to Exit
        hl::WaitIdle();
        hl::Key(VK_RETURN);
        EXPECT_EQ(hl::ProgramExitCode(5000), 0);
    }
}

TEST(Startup, WithoutWindowsSocketsOnlyErrorOneIsShown) {
    ProgramSession session(0, false);
    // Armed between making the session and calling Start, so that the program's own WSAStartup is
    // the call that fails.
    winlayer::FailNext(winlayer::Fault::WSAStartup);
    ASSERT_TRUE(session.Start(false));
    ASSERT_TRUE(hl::WaitForMessageBoxes(1, 5000));
    hl::WaitIdle();
    std::vector<hl::MessageBoxRecord> boxes = hl::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error #1: cannot initialize WinSock stack.");
    EXPECT_EQ(boxes[0].caption, "WinMain()");
    EXPECT_EQ(boxes[0].style, (UINT)MB_OK);
    EXPECT_EQ(boxes[0].owner, ProgramMainWindow());
    EXPECT_FALSE(IsWindowVisible(ProgramMainWindow())) << "the main window is never shown";
    EXPECT_EQ(CountOnScreen("File"), 0) << session.Screen();

    ASSERT_TRUE(hl::DismissMessageBox());
    EXPECT_EQ(hl::ProgramExitCode(5000), 1);
    // One attempt and no successful start: the program does not try again after the error.
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::WSAStartup), 1);
    EXPECT_EQ(winlayer::WinsockStartCount(), 0);
    EXPECT_EQ(hl::MessageBoxes().size(), 1u);
}

TEST(StartupDeathTest, FailedClassRegistrationEndsTheProcessWithStatusZero) {
    // In this style the child runs the test binary anew instead of going on from a bare fork,
    // which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process takes the exit, so the test runner survives it. Status 3 differs from the
    // expected 0, so a program that merely returned would be noticed.
    EXPECT_EXIT(
        {
            hl::Use(80, 25);
            winlayer::FailNext(winlayer::Fault::RegisterClass);
            hl::StartProgram();
            hl::ProgramExitCode(5000);
            _exit(3);  // not reached: the program ends the process itself
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Startup, MenuIsInactiveWhileADialogIsOpen) {
    ProgramSession session(0);
    hl::Key('H', hl::Alt);
    hl::WaitIdle();
    hl::Key('A');  // Help, About
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_GE(CountOnScreen("Version 1.0"), 1) << session.Screen();
    EXPECT_FALSE(IsWindowEnabled(ProgramMainWindow()));

    std::string before = session.Screen();
    // Alt+F, F10 and a click are tried in turn. "Connect" appears only inside the File menu, so
    // its absence afterwards shows that none of them opened it.
    hl::Key('F', hl::Alt);
    hl::WaitIdle();
    hl::Key(VK_F10);
    hl::WaitIdle();
    int x, y;
    ASSERT_TRUE(hl::Find("File", &x, &y));
    hl::Click(x, y);
    hl::WaitIdle();
    EXPECT_EQ(CountOnScreen("Connect"), 0) << "the File menu opened:\n" << session.Screen();
    EXPECT_GE(CountOnScreen("Version 1.0"), 1);

    hl::Key(VK_RETURN);  // OK closes the box
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("Version 1.0"), 0) << session.Screen();
    // Closing the dialog must enable its owner again, or the main window would stay dead to input.
    EXPECT_TRUE(IsWindowEnabled(ProgramMainWindow()));
}

}  // namespace
