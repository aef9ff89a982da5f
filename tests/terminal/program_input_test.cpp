// The built program's input in a real terminal, at the common 80x24, a small and a large size:
// mouse reports that come together, drags, the close box, F10, a stop and resume, flow
// control, typed UTF-8, and signals that end the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program_pane.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "whoisd_process.h"

namespace {

using Rows = std::vector<std::string>;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Shows(const Rows& rows, const std::string& text) {
    for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos)
            return true;
    }
    return false;
}

struct Size {
    int cols;
    int rows;
};

class ProgramInputTest : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override {
        if (!HaveTmux())
            GTEST_SKIP() << "tmux is not installed";
        std::string records = dir_.File("records");
        mkdir(records.c_str(), 0755);
        mkdir(dir_.File("work").c_str(), 0755);
        WriteFile(records + "/example.com", "Domain Name: EXAMPLE.COM\r\n");
        // Found only when the name goes to the server as UTF-8.
        WriteFile(records + "/m\xC3\xBCller.example", "Owner: M\xC3\xBCller GmbH\r\n");
        WriteFile(records + "/marks.example",
                  "Caf"
                  "e\xCC\x81 Stra\xC3\x9F"
                  "e | end\r\n");
        std::string lines;
        for (int i = 1; i <= 500; i++)
            lines += "row " + std::to_string(1000 + i) + "\r\n";
        WriteFile(records + "/rows.example", lines);
        whoisd_ = std::make_unique<WhoisdProcess>(records, dir_.path());
        ASSERT_GT(whoisd_->port(), 0);
        std::string script = ProgramPaneScript(whoisd_->port(), "echo $$ > ../shell.pid && ");
        tmux_ =
            std::make_unique<TmuxSession>(dir_.path(), script, GetParam().cols, GetParam().rows);
        ASSERT_TRUE(tmux_->started());
        ASSERT_TRUE(tmux_->WaitForText("Pelmar Quorvel v1.0")) << tmux_->ScreenText();
    }

    void TearDown() override {
        if (tmux_)
            EndProgramAndExpectNoScratchLeft(dir_.path());
    }

    // The program's process id: the one child of the pane's shell.
    int ProgramPid() {
        std::ifstream in(dir_.File("shell.pid"));
        std::string shell;
        in >> shell;
        CommandResult r = RunCommand({"pgrep", "-P", shell, "quorvel"});
        return r.status == 0 ? std::stoi(r.output) : -1;
    }

    void OpenLookupDialog() {
        tmux_->Keys({"M-f"});
        ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
        tmux_->Keys({"c"});
        ASSERT_TRUE(tmux_->WaitForText("Name:")) << tmux_->ScreenText();
    }

    bool DialogOpen() { return Shows(tmux_->Screen(), "Name:"); }

    bool WaitDialogClosed() {
        return tmux_->WaitFor([](const Rows& rows) { return !Shows(rows, "Name:"); });
    }

    bool FileMenuOpen() { return Shows(tmux_->Screen(), "Connect"); }

    // Waits a moment for something that must not happen.
    bool StaysAway(const std::string& text) { return !tmux_->WaitForText(text, 400); }

    std::string Press(int x, int y) {
        return "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
    }
    std::string Move(int x, int y) {
        return "\x1b[<32;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
    }
    std::string Release(int x, int y) {
        return "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "m";
    }

    void ExpectEndedBy(const std::string& status) { ExpectTerminalGivenBack(*tmux_, status); }

    ScopedTempDir dir_;
    std::unique_ptr<WhoisdProcess> whoisd_;
    std::unique_ptr<TmuxSession> tmux_;
};

TEST_P(ProgramInputTest, ClicksThatArriveInOneReadAllCount) {
    int x, y;
    ASSERT_TRUE(tmux_->Find("File", &x, &y));
    tmux_->Literal(Press(x, y) + Release(x, y));
    ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
    ASSERT_TRUE(tmux_->Find("Connect", &x, &y));
    // A key and a click together, as a busy program reads them.
    tmux_->Literal("\x1b[B" + Press(x, y) + Release(x, y));
    ASSERT_TRUE(tmux_->WaitForText("Name:")) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, MouseReportsLeaveShiftDragToTheTerminal) {
    // Presses, releases and drags, in the SGR form, and no report of bare motion: the
    // terminal keeps Shift+drag for its own selection.
    CommandResult modes =
        RunCommand({"env", "-u", "TMUX", "tmux", "-S", dir_.File("tmux.sock"), "display-message",
                    "-p", "-t", "s",
                    "#{mouse_standard_flag} #{mouse_button_flag} #{mouse_all_flag} "
                    "#{mouse_sgr_flag}"});
    EXPECT_EQ(modes.output, "0 1 0 1\n");
}

TEST_P(ProgramInputTest, DraggingSelectsInTheNameFieldAndScrollsTheList) {
    OpenLookupDialog();
    tmux_->Literal("rows.example");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("row 1001")) << tmux_->ScreenText();
    ASSERT_TRUE(tmux_->WaitForText("\xE2\x96\xBC")) << "the list's down arrow";

    // The thumb is the first cell under the up arrow; dragged far down, the list follows to
    // its end.
    int ax, ay, dx, dy;
    ASSERT_TRUE(tmux_->Find("\xE2\x96\xB2", &ax, &ay)) << tmux_->ScreenText();
    ASSERT_TRUE(tmux_->Find("\xE2\x96\xBC", &dx, &dy));
    tmux_->Literal(Press(ax, ay + 1) + Move(ax, ay + 2) + Move(ax + 3, dy) + Move(ax, dy + 10) +
                   Release(ax, dy + 10));
    EXPECT_TRUE(tmux_->WaitForText("row 1500")) << tmux_->ScreenText();
    EXPECT_FALSE(Shows(tmux_->Screen(), "row 1001"));

    // Dragged across the name's first four characters: typing replaces them.
    int nx, ny;
    ASSERT_TRUE(tmux_->Find("rows.example", &nx, &ny)) << tmux_->ScreenText();
    tmux_->Literal(Press(nx, ny) + Move(nx + 2, ny) + Move(nx + 4, ny) + Release(nx + 4, ny));
    // The program has taken the drag once the selection shows: the four characters drawn
    // otherwise than the rest, so that an attribute change splits the name on the pane.
    EXPECT_TRUE(tmux_->WaitFor([&](const Rows&) {
        for (const std::string& row : tmux_->ScreenWithAttributes()) {
            if (row.find("rows") != std::string::npos && row.find(".example") != std::string::npos)
                return row.find("rows.example") == std::string::npos;
        }
        return false;
    })) << "the selection does not show:\n"
        << tmux_->ScreenText();
    tmux_->Literal("ROWS");
    EXPECT_TRUE(tmux_->WaitForText("ROWS.example")) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, TheCloseBoxActsOnReleaseOverIt) {
    OpenLookupDialog();
    int x = -1, y = -1;
    Rows rows = tmux_->Screen();
    for (size_t row = 0; row < rows.size() && y < 0; row++) {
        size_t caption = rows[row].find("Name Information");
        size_t box = rows[row].find("[X]", caption == std::string::npos ? 0 : caption);
        if (caption != std::string::npos && box != std::string::npos) {
            x = static_cast<int>(Utf8Length(rows[row].substr(0, box))) + 1;
            y = static_cast<int>(row);
        }
    }
    if (y < 0)
        GTEST_SKIP() << "the dialog's caption is off screen at this size:\n" << tmux_->ScreenText();
    // Pressed and held: nothing yet.
    tmux_->Literal(Press(x, y));
    EXPECT_FALSE(tmux_->WaitFor([](const Rows& now) { return !Shows(now, "Name:"); }, 400));
    // Released away from it: nothing; the dialog goes on taking keys.
    tmux_->Literal(Move(x - 10, y + 3) + Release(x - 10, y + 3));
    tmux_->Literal("abc");
    EXPECT_TRUE(tmux_->WaitForText("abc")) << tmux_->ScreenText();
    EXPECT_TRUE(DialogOpen());
    // Pressed and released over it: closed.
    tmux_->Literal(Press(x, y) + Release(x, y));
    EXPECT_TRUE(WaitDialogClosed()) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, ASecondF10LeavesTheMenuHoweverItWasOpened) {
    // Only the bar active (F10): a second F10 leaves it, so Down opens nothing.
    tmux_->Keys({"F10"});
    tmux_->Keys({"F10"});
    tmux_->Keys({"Down"});
    EXPECT_TRUE(StaysAway("Connect")) << tmux_->ScreenText();

    struct Way {
        const char* name;
        std::vector<std::string> keys;  // empty: a click on "File"
    };
    const Way ways[] = {
        {"F10 then Down", {"F10", "Down"}},
        {"Alt+F", {"M-f"}},
        {"a click", {}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.keys.empty()) {
            int x, y;
            ASSERT_TRUE(tmux_->Find("File", &x, &y));
            tmux_->Click(x, y);
        } else {
            tmux_->Keys(way.keys);
        }
        ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
        tmux_->Keys({"F10"});
        EXPECT_TRUE(tmux_->WaitFor([](const Rows& rows) { return !Shows(rows, "Connect"); }))
            << tmux_->ScreenText();
        // Left entirely: Down opens nothing, and a letter is no mnemonic.
        tmux_->Keys({"Down"});
        tmux_->Keys({"h"});
        EXPECT_TRUE(StaysAway("About")) << tmux_->ScreenText();
        EXPECT_FALSE(FileMenuOpen());
    }
}

TEST_P(ProgramInputTest, AfterAStopAndResumePastingStillTypesOneLine) {
    OpenLookupDialog();
    int pid = ProgramPid();
    ASSERT_GT(pid, 0);
    tmux_->Keys({"C-z"});
    ASSERT_TRUE(tmux_->WaitFor([&](const Rows&) { return tmux_->PaneModes() == "0 0 1"; }))
        << "stopped, the terminal is the shell's: " << tmux_->PaneModes();
    ASSERT_EQ(kill(pid, SIGCONT), 0);  // what fg does
    ASSERT_TRUE(tmux_->WaitForText("Name:")) << tmux_->ScreenText();
    ASSERT_TRUE(tmux_->WaitFor([&](const Rows&) {
        return tmux_->PaneModes().substr(0, 3) == "1 1";
    })) << tmux_->PaneModes();
    // A pasted line break is no Enter: no lookup runs, the name is the first line.
    tmux_->Keys({"C-u"});
    CommandResult set = RunCommand({"env", "-u", "TMUX", "tmux", "-S", dir_.File("tmux.sock"),
                                    "set-buffer", "-b", "p", "example.com\nsecond line"});
    ASSERT_EQ(set.status, 0) << set.output;
    RunCommand({"env", "-u", "TMUX", "tmux", "-S", dir_.File("tmux.sock"), "paste-buffer", "-p",
                "-b", "p", "-t", "s"});
    EXPECT_TRUE(tmux_->WaitForText("example.com")) << tmux_->ScreenText();
    EXPECT_TRUE(StaysAway("Domain Name: EXAMPLE.COM")) << tmux_->ScreenText();
    EXPECT_EQ(tmux_->ScreenText().find("second line"), std::string::npos) << tmux_->ScreenText();
    // And the mouse works again.
    int x, y;
    ASSERT_TRUE(tmux_->Find("Find", &x, &y));
    tmux_->Click(x, y);
    EXPECT_TRUE(tmux_->WaitForText("Domain Name: EXAMPLE.COM")) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, CtrlSDoesNotFreezeTheScreen) {
    OpenLookupDialog();
    tmux_->Keys({"C-s"});
    tmux_->Literal("example.com");
    EXPECT_TRUE(tmux_->WaitForText("example.com")) << tmux_->ScreenText();
    tmux_->Keys({"Enter"});
    EXPECT_TRUE(tmux_->WaitForText("Domain Name: EXAMPLE.COM")) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, TypedUtf8GoesToTheServerAsUtf8) {
    OpenLookupDialog();
    tmux_->Literal("m\xC3\xBCller.example");
    EXPECT_TRUE(tmux_->WaitForText("m\xC3\xBCller.example")) << tmux_->ScreenText();
    tmux_->Keys({"Enter"});
    EXPECT_TRUE(tmux_->WaitForText("Owner: M\xC3\xBCller GmbH")) << tmux_->ScreenText();
    // Backspace takes the whole character.
    tmux_->Keys({"Home", "Right", "Right", "BSpace"});
    EXPECT_TRUE(tmux_->WaitForText("mller.example")) << tmux_->ScreenText();
}

TEST_P(ProgramInputTest, ACombiningMarkJoinsTheCharacterBeforeIt) {
    OpenLookupDialog();
    tmux_->Literal("marks.example");
    tmux_->Keys({"Enter"});
    // In the list: the accent sits on the e, the rest of the row keeps its place.
    ASSERT_TRUE(
        tmux_->WaitForText("Cafe\xCC\x81 Stra\xC3\x9F"
                           "e | end"))
        << tmux_->ScreenText();
    EXPECT_EQ(tmux_->ScreenText().find("\xEF\xBF\xBD"), std::string::npos) << "no placeholder";
    // In the name field, typed: the same.
    tmux_->Keys({"C-a"});
    tmux_->Literal("Cafe\xCC\x81");
    EXPECT_TRUE(tmux_->WaitForText("Cafe\xCC\x81")) << tmux_->ScreenText();
}

// The program ignores the file-size signal (a limit makes its write fail instead): one sent to
// it ends nothing.
TEST_P(ProgramInputTest, AFileSizeSignalEndsNothing) {
    int pid = ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGXFSZ), 0);
    OpenLookupDialog();
    EXPECT_EQ(ProgramPid(), pid);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramInputTest,
                         ::testing::Values(Size{80, 24}, Size{70, 20}, Size{132, 43}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

}  // namespace
