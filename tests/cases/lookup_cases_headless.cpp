// The lookup cases only the headless layer can show, beside the shared table
// (lookup_cases.cpp) whose cases they extend: the dialogs, answers and boxes as text on the
// screen, and Alt+F4, which reaches the dialogs here as the layer's keyboard gives it. They run
// in program_tests only; the Windows suite has the shared cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_server.h"
#include "wait_for.h"

#include "program_session.h"

namespace {

// The box that is up: its text on screen, the lookup dialog disabled under it. Dismissed with
// Enter; the dialog takes input again after it.
void ExpectBoxOnScreen(const char* text) {
    ASSERT_TRUE(hl::WaitUntil(
        [] {
            std::vector<hl::MessageBoxRecord> boxes = hl::MessageBoxes();
            return !boxes.empty() && boxes.back().open;
        },
        5000))
        << "no box for " << text;
    EXPECT_EQ(hl::MessageBoxes().back().text, text);
    EXPECT_TRUE(WaitFor([&] { return CountOnScreen(text) == 1; }, 5000)) << hl::ScreenText();
    EXPECT_FALSE(IsWindowEnabled(ProgramLookupDialog()));
    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitUntil([] { return !hl::MessageBoxes().back().open; }, 5000))
        << "the box stays up: " << text;
    EXPECT_TRUE(WaitFor([] { return IsWindowEnabled(ProgramLookupDialog()) != FALSE; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return CountOnScreen(text) == 0; }, 5000)) << hl::ScreenText();
    hl::ClearMessageBoxes();
}

TEST(HeadlessLookupCase, TheDialogItsAnswerAndItsBoxesShowOnScreen) {
    std::string answer;
    for (int i = 1; i <= 30; i++) {
        answer += "Line " + std::to_string(i) + ":\tfield\r\n";
    }
    ScriptServer server({Send(answer), Close()});
    ProgramSession session(server.port());
    ASSERT_TRUE(session.OpenLookupDialog()) << session.Screen();
    EXPECT_EQ(CountOnScreen("Name Information"), 1) << session.Screen();

    SetDlgItemTextA(ProgramLookupDialog(), IDC_NAME, "");
    hl::Key(VK_RETURN);
    ExpectBoxOnScreen("Error #4: name not specified.");

    ASSERT_TRUE(session.Find("example.com"));
    EXPECT_EQ(CountOnScreen("Line 1:"), 1) << session.Screen();
    EXPECT_EQ(CountOnScreen("Line 30:"), 0) << "the list shows the answer from its top";
}

// Esc and Alt+F4 are refused with the box while the answer arrives; once it has, Alt+F4
// closes the dialog as Esc does.
TEST(HeadlessLookupCase, AltF4IsRefusedWhileCapturingAndClosesAfter) {
    ScriptServer server({Send("first\r\n"), StayOpen()});
    ProgramSession session(server.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    SetDlgItemTextA(ProgramLookupDialog(), IDC_NAME, "example.com");
    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitUntil([] { return !RetrievalIdle; }, 5000));

    hl::Key(VK_ESCAPE);
    ExpectBoxOnScreen("Retrieval still in progress.");
    hl::Key(VK_F4, hl::Alt);
    ExpectBoxOnScreen("Retrieval still in progress.");
    EXPECT_TRUE(session.LookupDialogOpen());
    EXPECT_FALSE(RetrievalIdle) << "the answer was still arriving";

    server.Stop();  // the server's orderly close ends the answer
    ASSERT_TRUE(hl::WaitUntil(LookupEnded, 10000));
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(session.Entries(), std::vector<std::string>{"first"});
    EXPECT_EQ(CountOnScreen("first"), 1) << session.Screen();
    hl::Key(VK_F4, hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen());
    EXPECT_EQ(CountOnScreen("Name Information"), 0) << session.Screen();
    EXPECT_TRUE(hl::MessageBoxes().empty());
    EXPECT_TRUE(IsWindowEnabled(ProgramMainWindow()));
}

// Only OK closes the About box: Esc and Alt+F4 leave it on screen, whole with its caption.
TEST(HeadlessAboutCase, EscAndAltF4LeaveTheAboutBoxOnScreen) {
    ProgramSession session(0);
    hl::Key('H', hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    hl::Key('A');
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_EQ(CountOnScreen("Version " QUORVEL_VERSION), 1) << session.Screen();
    EXPECT_EQ(CountOnScreen("About Quorvel"), 1) << "the box fits with its caption";

    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("Version " QUORVEL_VERSION), 1) << "Esc must not close the box";
    hl::Key(VK_F4, hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("Version " QUORVEL_VERSION), 1) << "Alt+F4 must not close the box";

    hl::Key(VK_RETURN);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("Version " QUORVEL_VERSION), 0) << session.Screen();
    EXPECT_TRUE(IsWindowEnabled(ProgramMainWindow()));
}

}  // namespace
