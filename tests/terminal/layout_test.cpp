// The built program's windows on terminals of three sizes: at 80x24 both dialogs show whole
// below the main window's caption and menu bar; on a small terminal a dialog or message box
// shows its caption and top left and comes back whole when the terminal grows; on a large one
// the dialog is centred, larger, and its list shows more of an answer. Lists stay inside their
// group's frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program_pane.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "demo_records.h"
#include "whoisd_process.h"

namespace {

using Rows = std::vector<std::string>;

int RowOf(const Rows& rows, const std::string& text) {
    for (size_t y = 0; y < rows.size(); ++y) {
        if (rows[y].find(text) != std::string::npos)
            return static_cast<int>(y);
    }
    return -1;
}

std::string Text(const Rows& rows) {
    std::string all;
    for (const std::string& row : rows)
        all += row + "\n";
    return all;
}

// The bottom frame of a top-level window: a row that starts, after blanks, with the corner.
int BottomFrameRowAfter(const Rows& rows, int from) {
    for (size_t y = static_cast<size_t>(from) + 1; y < rows.size(); ++y) {
        size_t at = rows[y].find_first_not_of(' ');
        if (at != std::string::npos && rows[y].compare(at, 3, "└") == 0)
            return static_cast<int>(y);
    }
    return -1;
}

class LayoutTest : public ::testing::Test {
protected:
    void Start(int cols, int rows) {
        if (!HaveTmux())
            GTEST_SKIP() << "tmux is not installed";
        whoisd_ = ServeExampleRecord(dir_);
        ASSERT_GT(whoisd_->port(), 0);
        std::string script = OwnScratchFolderWords() +
                             "export TERM=xterm-256color LANG=C.UTF-8 "
                             "WINLAYER_NET_MAP=whois.internic.net:43=localhost:" +
                             std::to_string(whoisd_->port()) +
                             "; unset LC_ALL NO_COLOR; cd work && '" QUORVEL_BINARY_DIR
                             "/quorvel'; echo EXITED:$?; sleep 60";
        tmux_ = std::make_unique<TmuxSession>(dir_.path(), script, cols, rows);
        ASSERT_TRUE(tmux_->started());
        ASSERT_TRUE(tmux_->WaitForText("File")) << tmux_->ScreenText();
    }

    void TearDown() override {
        if (tmux_)
            EndProgramAndExpectNoScratchLeft(dir_.path());
    }

    void OpenLookupDialog() {
        tmux_->Keys({"M-f"});
        ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
        tmux_->Keys({"c"});
        ASSERT_TRUE(tmux_->WaitForText("Name Information")) << tmux_->ScreenText();
    }

    // Waits until the main window's caption and menu bar are on rows 0 and 1 and the dialog of
    // `caption` shows whole below them: its caption, `inside`, and its bottom frame.
    void ExpectWholeBelowTheMenuBar(const std::string& caption, const std::string& inside) {
        ASSERT_TRUE(tmux_->WaitFor([&](const Rows& rows) {
            if (rows.size() < 2 || rows[0].find("Pelmar Quorvel v1.0") == std::string::npos ||
                rows[1].find("File  Help") == std::string::npos) {
                return false;
            }
            int top = RowOf(rows, caption);
            int insideRow = RowOf(rows, inside);
            return top >= 2 && insideRow > top && BottomFrameRowAfter(rows, insideRow) > 0;
        })) << caption
            << " is not whole below the menu bar:\n"
            << tmux_->ScreenText();
    }

    ScopedTempDir dir_;
    std::unique_ptr<WhoisdProcess> whoisd_;
    std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(LayoutTest, At80x24BothDialogsShowWholeBelowTheMenuBar) {
    Start(80, 24);
    OpenLookupDialog();
    tmux_->Literal("example.com");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("Registrar: Example Registrar")) << tmux_->ScreenText();
    ExpectWholeBelowTheMenuBar("Name Information", "Information ─");
    Rows rows = tmux_->Screen();
    std::string all = Text(rows);
    // The list and its group each have their own corners.
    for (const char* doubled : {"└└", "┘┘", "┌┌", "┐┐"})
        EXPECT_EQ(all.find(doubled), std::string::npos) << doubled << "\n" << all;
    int group = RowOf(rows, "Information ─");
    int answer = RowOf(rows, "Domain Name: EXAMPLE.COM");
    EXPECT_GT(answer, group + 1) << "the list's own frame lies below the group's line\n" << all;
    EXPECT_NE(RowOf(rows, "Registrar: Example Registrar"), -1) << all;

    tmux_->Keys({"Escape"});
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) { return RowOf(r, "Name Information") < 0; }));
    tmux_->Keys({"M-h"});
    ASSERT_TRUE(tmux_->WaitForText("About")) << tmux_->ScreenText();
    tmux_->Keys({"a"});
    ASSERT_TRUE(tmux_->WaitForText("About Quorvel")) << tmux_->ScreenText();
    ExpectWholeBelowTheMenuBar("About Quorvel", "OK");
    EXPECT_TRUE(tmux_->WaitForText("Version 1.0")) << tmux_->ScreenText();

    // Made smaller, the box keeps its caption on screen; made large again, it is back where
    // it was.
    Rows before = tmux_->Screen();
    tmux_->Resize(30, 10);
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) {
        return r.size() == 10 && RowOf(r, "About Quorvel") == 0;
    })) << tmux_->ScreenText();
    tmux_->Resize(80, 24);
    ASSERT_TRUE(tmux_->WaitFor([&](const Rows& r) { return r == before; }))
        << tmux_->ScreenText() << "\nwas\n"
        << Text(before);
}

TEST_F(LayoutTest, OnASmallTerminalCaptionsShowAndWindowsComeBackWhenItGrows) {
    Start(40, 12);
    OpenLookupDialog();
    // The dialog is larger than the screen: its top left shows.
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) {
        return RowOf(r, "Name Information") == 0 && RowOf(r, "Name:") > 0;
    })) << tmux_->ScreenText();

    // A message box over it shows too, and takes its key: Find with no name is an error.
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("ConnectDialogProc()")) << tmux_->ScreenText();
    EXPECT_TRUE(tmux_->WaitForText("name not specified")) << tmux_->ScreenText();
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) { return RowOf(r, "ConnectDialogProc()") < 0; }))
        << tmux_->ScreenText();

    tmux_->Literal("small.example");
    EXPECT_TRUE(tmux_->WaitForText("small.example")) << "the name field is on screen\n"
                                                     << tmux_->ScreenText();

    // Centred over the small main window it was placed above and left of the screen; on a
    // screen that has room it shows whole, as near that place as it can.
    tmux_->Resize(80, 24);
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) {
        if (r.size() != 24 || RowOf(r, "Name Information") != 0 || RowOf(r, "small.example") < 0)
            return false;
        int bottom = BottomFrameRowAfter(r, RowOf(r, "Information ─"));
        return bottom > 0 && r[bottom].find("└") == 0;
    })) << "the dialog is not whole at the top left:\n"
        << tmux_->ScreenText();

    tmux_->Resize(40, 12);
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) {
        return r.size() == 12 && RowOf(r, "Name Information") == 0;
    })) << tmux_->ScreenText();
}

TEST_F(LayoutTest, OnALargeTerminalTheDialogIsCentredOverTheMainWindow) {
    Start(132, 43);
    OpenLookupDialog();
    ExpectWholeBelowTheMenuBar("Name Information", "Information ─");
    Rows rows = tmux_->Screen();
    int top = RowOf(rows, "Name Information");
    int bottom = BottomFrameRowAfter(rows, top);
    ASSERT_GT(bottom, top);
    // Centred: as many rows above it as below, give or take the halving.
    int above = top;
    int below = static_cast<int>(rows.size()) - 1 - bottom;
    EXPECT_LE(std::abs(above - below), 1) << Text(rows);
    size_t left = rows[bottom].find("└");
    int leftCols = static_cast<int>(left);
    int width = static_cast<int>(Utf8Length(rows[bottom].substr(left)));
    int rightCols = 132 - leftCols - width;
    EXPECT_LE(std::abs(leftCols - rightCols), 1) << Text(rows);
}

// Line `index` of a long answer: 100 characters, its number first and '#' last.
std::string LongLine(int index) {
    char head[16];
    std::snprintf(head, sizeof head, "line %02d ", index);
    std::string line = head;
    while (line.size() < 99)
        line += static_cast<char>('a' + line.size() % 26);
    return line + '#';
}

int WholeLinesShown(const Rows& rows, int from, int to) {
    int shown = 0;
    for (int i = from; i <= to; ++i)
        shown += RowOf(rows, LongLine(i)) >= 0 ? 1 : 0;
    return shown;
}

// On a larger terminal the lookup dialog is larger and its list shows more of an answer: at
// 132x43, 9 whole lines of 100 characters out of 60. PageDown with the focus still in the name
// field turns the page, and what is typed next still goes into the name field.
TEST_F(LayoutTest, OnALargeTerminalTheListShowsMoreAndPagesFromTheNameField) {
    Start(132, 43);
    std::string answer;
    for (int i = 1; i <= 60; ++i)
        answer += LongLine(i) + "\r\n";
    std::ofstream(dir_.File("records") + "/long.example", std::ios::binary) << answer;
    OpenLookupDialog();
    tmux_->Literal("long.example");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) { return WholeLinesShown(r, 1, 9) == 9; }))
        << tmux_->ScreenText();
    EXPECT_EQ(WholeLinesShown(tmux_->Screen(), 10, 60), 0) << tmux_->ScreenText();
    ExpectWholeBelowTheMenuBar("Name Information", "Information ─");

    tmux_->Keys({"NPage"});
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) {
        return WholeLinesShown(r, 9, 17) == 9 && WholeLinesShown(r, 1, 8) == 0;
    })) << tmux_->ScreenText();
    tmux_->Keys({"C-End"});
    ASSERT_TRUE(tmux_->WaitFor([](const Rows& r) { return WholeLinesShown(r, 52, 60) == 9; }))
        << tmux_->ScreenText();
    tmux_->Literal("x");
    EXPECT_TRUE(tmux_->WaitForText("long.examplex")) << tmux_->ScreenText();
}

}  // namespace
