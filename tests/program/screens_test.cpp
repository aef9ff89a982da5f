// The dialogs as the user sees them on the common 80 by 24 screen, compared line by line
// (trailing blanks left out): each whole, below the main window's caption and menu bar, with
// the list inside its group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_server.h"

#include "program_session.h"

namespace {

#include "screens_expected.inc"

void ExpectScreen(const std::vector<std::string>& expected) {
    std::vector<std::string> rows = hl::Screen();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t y = 0; y < rows.size(); y++) {
        std::string row = rows[y];
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, expected[y]) << "row " << y << " of\n" << hl::ScreenText();
    }
}

// The session's screen made 80 by 24; the main window follows.
void UseCommonScreen() {
    hl::Resize(80, 24);
    ASSERT_TRUE(hl::WaitIdle());
}

TEST(Screens, LookupDialogAsOpened) {
    ProgramSession session(0);
    UseCommonScreen();
    ASSERT_TRUE(session.OpenLookupDialog());
    ExpectScreen(kLookupDialog);
}

TEST(Screens, LookupDialogAfterALookup) {
    ScriptServer server({Send("Domain Name: EXAMPLE.COM\r\n"
                              "Registrar:\tExample Registrar, Inc.\r\n"
                              "Status: ok\r\n"),
                         Close()});
    ProgramSession session(server.port());
    UseCommonScreen();
    ASSERT_TRUE(session.OpenLookupDialog());
    ASSERT_TRUE(session.Find("example.com"));
    ExpectScreen(kLookupDialogAfterLookup);
}

TEST(Screens, AboutBox) {
    ProgramSession session(0);
    UseCommonScreen();
    hl::Key('H', hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    hl::Key('A');
    ASSERT_TRUE(hl::WaitIdle());
    ExpectScreen(kAboutBox);
}

}  // namespace
