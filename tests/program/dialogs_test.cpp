// The lookup dialog and the About box on the real program, driven from the keyboard and the
// mouse against a scripted server on loopback, in what the lookup cases (tests/cases/) leave
// to them: a connect given up or started over, the version in the About box, CenterDialog's
// arithmetic, and the input a box holds off, a box of the worker's too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "script_server.h"
#include "stalled_listener.h"

#include "dialogs.h"
#include "program_session.h"

namespace {

TEST(LookupDialog, CloseWhileConnectingGivesTheConnectUp) {
    StalledListener stalled;
    ProgramSession session(stalled.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    int threadsBefore = hl::LiveThreadCount();
    SetDlgItemTextA(LookupDialog, IDC_NAME, "example.com");
    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_NE(QuerySocket.load(), INVALID_SOCKET) << "the lookup should still be connecting";
    EXPECT_TRUE(RetrievalIdle);
    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen());
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_EQ(winlayer::OpenSocketCount(), 0) << "the pending connect is closed with the dialog";

    // The server now accepts: a connect the program had kept would complete within the
    // kernel's next retry of its handshake (1 s, then 3 s). A late notification of the old
    // socket changes nothing either.
    EXPECT_EQ(stalled.AcceptFor(3500), 0) << "the given-up connect still reached the server";
    PostMessageA(ProgramMainWindow(), WM_SOCKETNOTIFY, (WPARAM)12345, FD_CONNECT);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(RetrievalRunning);
    EXPECT_EQ(hl::LiveThreadCount(), threadsBefore) << "no worker for a closed dialog";

    // The next dialog is free: it closes at once.
    ASSERT_TRUE(session.OpenLookupDialog());
    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen());
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST(LookupDialog, FindWhileConnectingStartsOver) {
    StalledListener stalled;
    ScriptServer server({Send("second answer\r\n"), Close()});
    ProgramSession session(stalled.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    SetDlgItemTextA(LookupDialog, IDC_NAME, "first.example");
    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_NE(QuerySocket.load(), INVALID_SOCKET);

    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(session.Find("second.example"));
    EXPECT_EQ(session.Entries(), std::vector<std::string>{"second answer"});
    ASSERT_TRUE(server.WaitForQueries(1, 2000));
    EXPECT_EQ(server.Queries(), std::vector<std::string>{"second.example\r\n"});
    EXPECT_EQ(winlayer::OpenSocketCount(), 0) << "the abandoned socket is closed";
}

// Help, About, by the keys.
bool OpenAboutBox() {
    hl::Key('H', hl::Alt);
    hl::WaitIdle();
    hl::Key('A');
    return hl::WaitIdle();
}

// The About box names the version the build was made with, the one --version prints and the
// packages carry; so does the main window's caption, a fixed text that a new version must
// change too.
TEST(AboutDialog, ShowsTheVersionOfTheBuild) {
    ProgramSession session(0);
    ASSERT_TRUE(OpenAboutBox());
    EXPECT_EQ(CountOnScreen("Version " QUORVEL_VERSION ", asks whois.internic.net"), 1)
        << session.Screen();
    EXPECT_EQ(CountOnScreen("Pelmar Quorvel v" QUORVEL_VERSION " "), 1) << session.Screen();
}

// CenterDialog on windows placed by hand: the halves truncate toward zero. The windows are never
// shown, so the layer leaves them exactly where they are put, on screen or not.
TEST(CenterDialog, CentresOverTheOwnerWithTruncatingHalves) {
    hl::Use(80, 25);
    struct Case {
        RECT owner;
        RECT dialog;
        POINT expected;  // top left after centring
    };
    const Case cases[] = {
        {{0, 0, 80, 25}, {5, 5, 72, 30}, {7, 0}},
        {{0, 0, 80, 25}, {0, 0, 11, 7}, {35, 9}},
        {{10, 3, 21, 10}, {0, 0, 4, 2}, {13, 5}},
        {{-11, -7, -2, 4}, {0, 0, 5, 3}, {-8, -2}},  // (-13)/2 is -6, not -7
        {{-20, -20, -5, -9}, {0, 0, 30, 15}, {-27, -21}},
        {{70, 20, 80, 25}, {0, 0, 40, 20}, {55, 12}},  // ends partly off screen
    };
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "CenterDialog test";
    RegisterClassA(&windowClass);
    for (const Case& c : cases) {
        HWND owner = CreateWindowExA(0, "CenterDialog test", "owner", WS_POPUP, c.owner.left,
                                     c.owner.top, c.owner.right - c.owner.left,
                                     c.owner.bottom - c.owner.top, NULL, NULL, NULL, NULL);
        HWND dialog = CreateWindowExA(0, "CenterDialog test", "dialog", WS_POPUP, c.dialog.left,
                                      c.dialog.top, c.dialog.right - c.dialog.left,
                                      c.dialog.bottom - c.dialog.top, owner, NULL, NULL, NULL);
        CenterDialog(owner, dialog);
        RECT after;
        GetWindowRect(dialog, &after);
        EXPECT_EQ(after.left, c.expected.x);
        EXPECT_EQ(after.top, c.expected.y);
        EXPECT_EQ(after.right - after.left, c.dialog.right - c.dialog.left) << "size kept";
        EXPECT_EQ(after.bottom - after.top, c.dialog.bottom - c.dialog.top) << "size kept";
        DestroyWindow(dialog);
        DestroyWindow(owner);
    }
    UnregisterClassA("CenterDialog test", GetModuleHandleA(NULL));
    hl::Reset();
}

}  // namespace

namespace {

// A click in the middle of a control of the lookup dialog, as the user makes it.
void ClickControl(int id) {
    RECT control;
    GetWindowRect(GetDlgItem(ProgramLookupDialog(), id), &control);
    hl::Click((control.left + control.right) / 2, control.top);
}

int OpenBoxCount() {
    int open = 0;
    for (const hl::MessageBoxRecord& box : hl::MessageBoxes()) {
        open += box.open ? 1 : 0;
    }
    return open;
}

// While a box of the dialog is up, nothing under it takes input: a second Mail makes no second
// box, and neither Close nor the caption's close box ends the dialog under the box. Once the
// box has gone the dialog works again.
TEST(LookupDialog, NothingUnderAnOpenBoxTakesInput) {
    ProgramSession session(0);
    ASSERT_TRUE(session.OpenLookupDialog());
    ClickControl(IDC_MAIL);
    ASSERT_TRUE(hl::WaitForMessageBoxes(1));
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_EQ(OpenBoxCount(), 1);

    ClickControl(IDC_MAIL);
    ClickControl(IDCANCEL);
    int x, y;
    ASSERT_TRUE(hl::Find("[X]", &x, &y));  // the dialog's, left of the main window's
    hl::Click(x + 1, y);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(hl::MessageBoxes().size(), 1u) << session.Screen();
    EXPECT_EQ(OpenBoxCount(), 1);
    EXPECT_TRUE(session.LookupDialogOpen());

    ASSERT_TRUE(hl::DismissMessageBox());
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(OpenBoxCount(), 0);
    ClickControl(IDCANCEL);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen());
    EXPECT_TRUE(IsWindowEnabled(ProgramMainWindow()));
}

// Error 6 comes from the worker's own thread, yet the box is the open dialog's all the same: the
// dialog of the main thread is disabled while it is up and enabled again after.
TEST(LookupDialog, ABoxFromTheWorkerDisablesTheDialog) {
    ScriptServer server({Send("lost\r\n"), Close()});
    ProgramSession session(server.port());
    // The scratch file cannot be made: the temporary folder would lie below a plain file.
    std::string plain = session.temp().path() + "/plain";
    FILE* file = fopen(plain.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    session.temp().PointAt(plain + "/tmp");
    ASSERT_TRUE(session.OpenLookupDialog());
    SetDlgItemTextA(ProgramLookupDialog(), IDC_NAME, "example.com");
    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitForMessageBoxes(1, 10000));
    ASSERT_TRUE(hl::WaitIdle());
    hl::MessageBoxRecord box = hl::MessageBoxes()[0];
    EXPECT_EQ(box.text, "Error #6: cannot open file.");
    EXPECT_EQ(box.owner, ProgramLookupDialog());
    EXPECT_NE(box.threadId, GetWindowThreadProcessId(ProgramLookupDialog(), NULL));
    EXPECT_FALSE(IsWindowEnabled(ProgramLookupDialog()));

    ClickControl(IDCANCEL);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(session.LookupDialogOpen());
    EXPECT_EQ(OpenBoxCount(), 1);

    hl::Key(VK_RETURN);  // the box is active: Enter is its own
    ASSERT_TRUE(hl::WaitUntil([] { return !RetrievalRunning; }, 5000));
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(OpenBoxCount(), 0);
    EXPECT_TRUE(IsWindowEnabled(ProgramLookupDialog()));
    EXPECT_FALSE(IsWindowEnabled(ProgramMainWindow()));
    ClickControl(IDCANCEL);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen());
}

}  // namespace
