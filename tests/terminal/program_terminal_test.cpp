// The built program in a real terminal: tmux runs quorvel with the built-in server mapped to
// our whoisd, the test works it with the keyboard and the mouse and reads the pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "script_server.h"
#include "program_pane.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "wait_for.h"
#include "whoisd_process.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The last line puts a tab after three columns; the keyboard test expects five spaces there, which
// brings "here" to column 8.
std::string ExampleRecord() {
    return "Domain Name: EXAMPLE.COM\r\n"
           "Registrar: Example Registrar, Inc.\r\n"
           "Name Server: A.IANA-SERVERS.NET\r\n"
           "Tab\there\r\n";
}

// Lines whose cells a terminal may count otherwise than the layer: sequences that terminals
// join into one glyph, right-to-left and bidirectional text, East Asian ambiguous widths, marks.
// Each begins with its label, wNN.
const char* const kWidthLines[] = {
    "zwj: \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 end",
    "family: \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 end",
    "flag: \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA x end",
    "rtl: \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D end",
    "arabic: \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x8E\xD8\xA8\xD9\x90 end",
    "mixed: abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123 end",
    "bidi: a\xE2\x80\xAE"
    "b\xE2\x80\xAC"
    "c \xE2\x81\xA7"
    "d\xE2\x81\xA9 \xE2\x80\x8F"
    "e end",
    "ambiguous: \xC2\xB1\xC2\xB0\xC3\x97 \xE2\x91\xA0 \xCE\xB1\xCE\xB2 end",
    "selectors: \xE2\x9D\xA4\xEF\xB8\x8F \xE2\x98\xBA\xEF\xB8\x8E 1\xEF\xB8\x8F\xE2\x83\xA3 end",
    "skin: \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD end",
    "marks: \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 \xE0\xB8\x81\xE0\xB8\xB4\xE0\xB9\x88 "
    "\xE1\x84\x80\xE1\x85\xA1 end",
    "tags: \xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
    "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF end",
    "wide: \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 end",
};

std::string WidthLabel(size_t index) {
    char label[8];
    snprintf(label, sizeof label, "w%02zu", index + 1);
    return label;
}

// Each line of the table, then plain ones, so that every line passes every row of the list.
std::string WidthsRecord() {
    std::string record;
    size_t lines = std::size(kWidthLines) + 6;
    for (size_t i = 0; i < lines; i++) {
        record += WidthLabel(i) + " ";
        record += i < std::size(kWidthLines) ? kWidthLines[i] : "plain line end";
        record += "\r\n";
    }
    return record;
}

class ProgramTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux())
            GTEST_SKIP() << "tmux is not installed";
        std::string records = dir_.File("records");
        mkdir(records.c_str(), 0755);
        mkdir(dir_.File("work").c_str(), 0755);
        WriteFile(records + "/example.com", ExampleRecord());
        WriteFile(records + "/escapes.example",
                  "Before\r\n"
                  "\x1b[2J\x1b[H\x1b"
                  "c\x1b]0;HIJACKED\x07\x1b[31mRED\x1b[0m\r\n"
                  "\x1b[10;10Hmoved\x1b[?1049l\x1b[?25l\r\n"
                  "After\r\n");
        std::string big;
        big.reserve(100000 * 16);
        for (int i = 1; i <= 100000; i++) {
            char line[32];
            snprintf(line, sizeof line, "line %06d\r\n", i);
            big += line;
        }
        WriteFile(records + "/big.example", big);
        WriteFile(records + "/widths.example", WidthsRecord());
        whoisd_ = std::make_unique<WhoisdProcess>(records, dir_.path());
        ASSERT_GT(whoisd_->port(), 0);
        std::string script = ProgramPaneScript(whoisd_->port(), BeforeRun());
        tmux_ = std::make_unique<TmuxSession>(dir_.path(), script);
        ASSERT_TRUE(tmux_->started());
        ASSERT_TRUE(tmux_->WaitForText("Pelmar Quorvel v1.0")) << tmux_->ScreenText();
    }

    void TearDown() override {
        if (tmux_)
            EndProgramAndExpectNoScratchLeft(dir_.path());
    }

    // Waits for each step to show before it sends the next key. A failed ASSERT returns from this
    // helper only, and not from the test that called it.
    void OpenLookupDialog() {
        tmux_->Keys({"M-f"});
        ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
        tmux_->Keys({"c"});
        ASSERT_TRUE(tmux_->WaitForText("Name Information")) << tmux_->ScreenText();
    }

    // Shell words before the program in the pane's script (see ProgramPaneScript).
    virtual std::string BeforeRun() { return ""; }

    void ExpectProgramEndedAndTerminalBack() { ExpectTerminalGivenBack(*tmux_, "EXITED:0"); }

    ScopedTempDir dir_;
    std::unique_ptr<WhoisdProcess> whoisd_;
    std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ProgramTerminalTest, FileExitFromTheKeyboardGivesTheTerminalBack) {
    std::vector<std::string> rows = tmux_->Screen();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[1].find("File  Help"), std::string::npos) << tmux_->ScreenText();
    tmux_->Keys({"M-f"});
    ASSERT_TRUE(tmux_->WaitForText("Exit")) << tmux_->ScreenText();
    tmux_->Keys({"x"});
    ExpectProgramEndedAndTerminalBack();
}

TEST_F(ProgramTerminalTest, LookupFromTheKeyboard) {
    OpenLookupDialog();
    tmux_->Literal("example.com");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("Registrar: Example Registrar, Inc.")) << tmux_->ScreenText();
    EXPECT_TRUE(tmux_->WaitForText("Domain Name: EXAMPLE.COM"));
    // The tab is expanded at the list's tab stops.
    EXPECT_TRUE(tmux_->WaitForText("Tab     here")) << tmux_->ScreenText();
    EXPECT_EQ(FolderEntries(dir_.File("work")), std::vector<std::string>{})
        << "the program writes nothing in its working folder";

    tmux_->Keys({"Escape"});
    ASSERT_TRUE(tmux_->WaitForTextGone("Name Information")) << tmux_->ScreenText();
    tmux_->Keys({"M-F4"});
    ExpectProgramEndedAndTerminalBack();
}

TEST_F(ProgramTerminalTest, LookupWithTheMouse) {
    int x, y;
    ASSERT_TRUE(tmux_->Find("File", &x, &y));
    tmux_->Click(x, y);
    ASSERT_TRUE(tmux_->WaitForText("Connect")) << tmux_->ScreenText();
    // x and y are looked up afresh for each click, since a position holds only for the screen it
    // was read from.
    ASSERT_TRUE(tmux_->Find("Connect", &x, &y));
    tmux_->Click(x, y);
    ASSERT_TRUE(tmux_->WaitForText("Name Information")) << tmux_->ScreenText();
    tmux_->Literal("example.com");
    ASSERT_TRUE(tmux_->Find("Find", &x, &y)) << tmux_->ScreenText();
    tmux_->Click(x, y);
    ASSERT_TRUE(tmux_->WaitForText("Registrar: Example Registrar, Inc.")) << tmux_->ScreenText();

    ASSERT_TRUE(tmux_->Find("Close", &x, &y));
    tmux_->Click(x, y);
    ASSERT_TRUE(tmux_->WaitFor([](const std::vector<std::string>& rows) {
        return rows.size() > 1 && rows[0].find("Pelmar Quorvel v1.0") != std::string::npos;
    })) << tmux_->ScreenText();
}

TEST_F(ProgramTerminalTest, AnswerFullOfEscapeSequencesLeavesTheScreenIntact) {
    OpenLookupDialog();
    tmux_->Literal("escapes.example");
    tmux_->Keys({"Enter"});
    // "After" is the record's last line, so the lines before it have arrived by the time the
    // screen is read.
    ASSERT_TRUE(tmux_->WaitForText("After")) << tmux_->ScreenText();
    std::vector<std::string> rows = tmux_->Screen();
    ASSERT_EQ(rows.size(), 25u);
    std::string screen = tmux_->ScreenText();
    EXPECT_NE(screen.find("Name Information"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Information"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Before"), std::string::npos) << screen;
    // The escape bytes show as placeholders and the rest of each sequence as plain text.
    EXPECT_NE(screen.find("\ufffd[2J"), std::string::npos) << screen;
    EXPECT_NE(screen.find("RED"), std::string::npos) << screen;
    // A title sequence leaves no trace in the cells, so the title is asked from tmux itself.
    CommandResult title = RunCommand({"env", "-u", "TMUX", "tmux", "-S", dir_.File("tmux.sock"),
                                      "display-message", "-p", "-t", "s", "#{pane_title}"});
    EXPECT_EQ(title.output.find("HIJACKED"), std::string::npos) << title.output;
}

TEST_F(ProgramTerminalTest, HundredThousandLinesScrollToTheEnd) {
    OpenLookupDialog();
    tmux_->Literal("big.example");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("line 000001", 30000)) << tmux_->ScreenText();
    int x, y;
    ASSERT_TRUE(tmux_->Find("line 000001", &x, &y));
    tmux_->Click(x, y);  // the list takes the focus
    // The list may still be filling: End goes to the last entry there is so far.
    bool atEnd = false;
    // Sixty tries of up to 500 ms give the list about 30 seconds to fill; End is pressed again
    // each time because an earlier press stopped at the entry that was last then.
    for (int i = 0; i < 60 && !atEnd; i++) {
        tmux_->Keys({"End"});
        atEnd = tmux_->WaitForText("line 100000", 500);
    }
    ASSERT_TRUE(atEnd) << tmux_->ScreenText();
    EXPECT_EQ(tmux_->ScreenText().find("line 000001"), std::string::npos);
    tmux_->Keys({"Home"});
    EXPECT_TRUE(tmux_->WaitForText("line 000001")) << tmux_->ScreenText();
}

// A limit on the size of the files the program may write (set in the program's process, as
// prlimit does) is a write that fails, as on a full disk: what was stored is listed, a box says
// why, and the program goes on.
class FileSizeLimitTest : public ProgramTerminalTest {
protected:
    std::string BeforeRun() override { return "prlimit --fsize=20000 "; }
};

TEST_F(FileSizeLimitTest, AnAnswerPastTheLimitIsListedAsFarAsStoredAndSaidToBeIncomplete) {
    OpenLookupDialog();
    tmux_->Literal("big.example");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("could not be written in full", 30000)) << tmux_->ScreenText();
    EXPECT_EQ(FolderEntries(dir_.File("scratch")), std::vector<std::string>{})
        << "the scratch file is deleted";
    tmux_->Keys({"Enter"});  // the box goes; the program is still there
    ASSERT_TRUE(tmux_->WaitForTextGone("could not be written")) << tmux_->ScreenText();
    EXPECT_TRUE(tmux_->WaitForText("line 000001")) << "what was stored is listed\n"
                                                   << tmux_->ScreenText();
}

// A signal that ends the program, or Ctrl+C, while an answer is still arriving: the scratch file
// goes, the terminal is given back, and the program ends by that signal.
class EndedMidCaptureTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { EndProgramAndExpectNoScratchLeft(dir_.path()); }

    ScopedTempDir dir_;
};

TEST_P(EndedMidCaptureTest, TheScratchFileGoesAndTheTerminalComesBack) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    mkdir(dir_.File("work").c_str(), 0755);
    ScriptServer server({Send("Domain Name: EXAMPLE.COM\r\n"), StayOpen()});
    // The pane's shell stays for Ctrl+C, which the terminal sends to it too.
    TmuxSession tmux(dir_.path(), ProgramPaneScript(server.port(), "trap : INT; "));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText("Pelmar Quorvel v1.0")) << tmux.ScreenText();
    tmux.Keys({"M-f"});
    ASSERT_TRUE(tmux.WaitForText("Connect")) << tmux.ScreenText();
    tmux.Keys({"c"});
    ASSERT_TRUE(tmux.WaitForText("Name Information")) << tmux.ScreenText();
    tmux.Literal("example.com");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(server.WaitForQueries(1, 5000));
    // The capture has its scratch file.
    std::string scratch = dir_.File("scratch");
    ASSERT_TRUE(WaitFor([&] { return FolderEntries(scratch).size() == 1; }, 5000));

    int sig = GetParam();
    if (sig == 0) {
        tmux.Keys({"C-c"});
        sig = SIGINT;
    } else {
        int pid = PaneProgramPid(dir_.path());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
    }
    ExpectTerminalGivenBack(tmux, "EXITED:" + std::to_string(128 + sig));
    EXPECT_EQ(FolderEntries(scratch), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedMidCaptureTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, 0),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("CtrlC")
                                                    : std::string(sigabbrev_np(info.param));
                         });

TEST_F(ProgramTerminalTest, LinesOfUncertainWidthShowTheSameAfterScrollingAway) {
    OpenLookupDialog();
    tmux_->Literal("widths.example");
    tmux_->Keys({"Enter"});
    ASSERT_TRUE(tmux_->WaitForText("w01 zwj:")) << tmux_->ScreenText();
    // Joined sequences show as their parts, the flag as its letters.
    EXPECT_TRUE(tmux_->WaitForText("w01 zwj: \xF0\x9F\x91\xA8\xF0\x9F\x91\xA9 end"))
        << tmux_->ScreenText();
    EXPECT_TRUE(tmux_->WaitForText("w03 flag: DE x end")) << tmux_->ScreenText();
    int listX, listY;
    ASSERT_TRUE(tmux_->Find("w01", &listX, &listY));

    // The label at the list's top row, once the picture holds still.
    auto settledTop = [&](const std::string& other) {
        std::string top;
        std::vector<std::string> rows;
        EXPECT_TRUE(tmux_->WaitFor([&](const std::vector<std::string>& now) {
            if (static_cast<int>(now.size()) <= listY)
                return false;
            const std::string edge = "\xE2\x94\x82w";  // the list's left edge, then a label
            size_t at = now[listY].find(edge);
            std::string label = at == std::string::npos ? "" : now[listY].substr(at + 3, 3);
            bool settled = label != other && !label.empty() && now == rows;
            rows = now;
            top = label;
            return settled;
        })) << tmux_->ScreenText();
        return std::make_pair(top, rows);
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> down;
    down.push_back(settledTop(""));
    const std::string last = WidthLabel(std::size(kWidthLines) + 5);
    while (tmux_->ScreenText().find(last) == std::string::npos) {
        tmux_->Wheel(listX, listY, true);
        down.push_back(settledTop(down.back().first));
        ASSERT_LT(down.size(), 30u) << "the list does not reach its end";
    }
    // Selectors, the keycap and tags are left out; a skin tone shows as the placeholder.
    auto shownOnTheWay = [&](const std::string& text) {
        for (const auto& [top, rows] : down) {
            for (const std::string& row : rows) {
                if (row.find(text) != std::string::npos)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(shownOnTheWay("w09 selectors: \xE2\x9D\xA4 \xE2\x98\xBA 1 end"));
    EXPECT_TRUE(shownOnTheWay("w10 skin: \xF0\x9F\x91\x8D\xEF\xBF\xBD  end"));
    EXPECT_TRUE(shownOnTheWay("w12 tags: \xF0\x9F\x8F\xB4 end"));
    // Back up, one notch at a time: at each place the screen is what it was on the way down.
    for (size_t i = down.size() - 1; i > 0; i--) {
        tmux_->Wheel(listX, listY, false);
        auto [top, rows] = settledTop(down[i].first);
        ASSERT_EQ(top, down[i - 1].first);
        EXPECT_EQ(rows, down[i - 1].second)
            << "at " << top << ", first:\n"
            << ::testing::PrintToString(down[i - 1].second) << "\nnow:\n"
            << ::testing::PrintToString(rows);
    }
}

// In an interactive shell with job control: Ctrl+Z, fg, then File, Exit. The shell's screen
// comes back as it was at the stop, and what the shell writes next comes after it.
TEST(ProgramInAShell, AfterStopAndFgExitGivesTheShellItsLinesInOrder) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    ScopedTempDir dir;
    mkdir(dir.File("scratch").c_str(), 0700);
    std::string script = "exec env -i PATH=/usr/bin:/bin HOME='" + dir.path() + "' TMPDIR='" +
                         dir.File("scratch") +
                         "' HISTFILE=/dev/null TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' "
                         "bash --norc --noprofile -i";
    TmuxSession tmux(dir.path(), script);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText("$")) << tmux.ScreenText();
    tmux.Literal("echo before-1; echo before-2");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("before-2")) << tmux.ScreenText();
    // Nothing listens on the mapped port; the case never looks anything up.
    tmux.Literal("WINLAYER_NET_MAP=whois.internic.net:43=127.0.0.1:9 '" QUORVEL_BINARY_DIR
                 "/quorvel'");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("Pelmar Quorvel v1.0")) << tmux.ScreenText();
    tmux.Keys({"C-z"});
    ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.ScreenText();
    const std::vector<std::string> atStop = tmux.Screen();
    tmux.Literal("fg");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("Pelmar Quorvel v1.0")) << tmux.ScreenText();
    tmux.Keys({"M-f"});
    ASSERT_TRUE(tmux.WaitForText("Exit")) << tmux.ScreenText();
    tmux.Keys({"x"});
    // The program has ended and the shell has taken the terminal back: its prompt is the last
    // line. (Typed before that, the next command would be echoed by the terminal ahead of it.)
    ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& rows) {
        size_t last = rows.size();
        while (last > 0 && rows[last - 1].empty())
            last--;
        return !rows.empty() && rows[0].find("Pelmar Quorvel") == std::string::npos && last > 0 &&
               rows[last - 1] == "$";
    })) << tmux.ScreenText();
    tmux.Literal("echo after-exit");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("after-exit", 5000)) << tmux.ScreenText();
    ASSERT_TRUE(tmux.WaitFor([](const std::vector<std::string>& rows) {
        int outputs = 0;  // the command line and its output
        for (const std::string& row : rows)
            outputs += row.find("after-exit") != std::string::npos;
        return outputs == 2;
    })) << tmux.ScreenText();

    std::vector<std::string> rows = tmux.Screen();
    // Every line the shell showed at the stop is still there, in its place.
    size_t last = atStop.size();
    while (last > 0 && atStop[last - 1].empty())
        last--;
    ASSERT_GT(last, 0u);
    ASSERT_GE(rows.size(), last);
    for (size_t i = 0; i + 1 < last; i++)  // the last one is the prompt, where fg was typed
        EXPECT_EQ(rows[i], atStop[i]) << "row " << i << " after the exit:\n" << tmux.ScreenText();
    EXPECT_EQ(rows[last - 1], "$ fg") << tmux.ScreenText();
    // Then what fg printed, and only after it the shell's next prompt.
    size_t next = last;
    while (next < rows.size() && rows[next].find("after-exit") == std::string::npos)
        next++;
    ASSERT_LT(next, rows.size()) << tmux.ScreenText();
    EXPECT_EQ(rows[next], "$ echo after-exit") << tmux.ScreenText();
    EXPECT_GT(next, last) << "the next prompt overwrote what fg printed:\n" << tmux.ScreenText();
    EXPECT_EQ(FolderEntries(dir.File("scratch")), std::vector<std::string>{});
    EXPECT_EQ(tmux.PaneModes(), "0 0 1") << "alternate screen, mouse, cursor";
}

// Two programs started in one folder, each against a server of its own, capture at the same
// time: each lists exactly its own answer, and neither leaves a file behind.
TEST(ProgramsSideBySide, TwoInOneFolderEachListTheirOwnAnswer) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    ScopedTempDir dir;
    std::string work = dir.File("work");
    std::string temp = dir.File("tmp");
    mkdir(work.c_str(), 0755);
    mkdir(temp.c_str(), 0755);
    struct Program {
        std::string name;
        std::vector<std::string> lines;
        std::unique_ptr<ScriptServer> server;
        std::unique_ptr<TmuxSession> tmux;
    };
    Program programs[2];
    for (int i = 0; i < 2; i++) {
        Program& program = programs[i];
        program.name = i == 0 ? "alpha" : "beta";
        std::string first, rest;
        for (int line = 1; line <= 4; line++) {  // the four lines the list shows at once
            program.lines.push_back("Answer " + program.name + " line " + std::to_string(line));
            (line <= 2 ? first : rest) += program.lines.back() + "\r\n";
        }
        // Both are still capturing while the other one starts.
        program.server = std::make_unique<ScriptServer>(
            std::vector<ScriptStep>{Send(first), Pause(2500), Send(rest), Close()});
        // Each session needs a folder of its own, because it keeps its socket in the folder it is
        // given; work and temp are shared by both programs.
        std::string session = dir.File(program.name);
        mkdir(session.c_str(), 0755);
        // Unlike ProgramPaneScript, this points TMPDIR at the shared temp folder and enters work
        // by its full path, since work does not lie in the session's folder.
        std::string script = "export TERM=xterm-256color LANG=C.UTF-8 TMPDIR='" + temp +
                             "' WINLAYER_NET_MAP=whois.internic.net:43=127.0.0.1:" +
                             std::to_string(program.server->port()) + "; unset LC_ALL; cd '" +
                             work +
                             "' && '" QUORVEL_BINARY_DIR "/quorvel'; echo EXITED:$?; sleep 60";
        program.tmux = std::make_unique<TmuxSession>(session, script);
        ASSERT_TRUE(program.tmux->started());
        ASSERT_TRUE(program.tmux->WaitForText("Pelmar Quorvel v1.0")) << program.tmux->ScreenText();
    }
    // The programs are driven in turn, so the pause in alpha's answer has to outlast the steps
    // that start beta's lookup, or the captures would not overlap.
    for (Program& program : programs) {
        program.tmux->Keys({"M-f"});
        ASSERT_TRUE(program.tmux->WaitForText("Connect")) << program.tmux->ScreenText();
        program.tmux->Keys({"c"});
        ASSERT_TRUE(program.tmux->WaitForText("Name Information")) << program.tmux->ScreenText();
        program.tmux->Literal(program.name + ".example");
        program.tmux->Keys({"Enter"});
    }
    for (Program& program : programs) {
        ASSERT_TRUE(program.server->WaitForQueries(1, 5000)) << program.name;
    }
    for (int i = 0; i < 2; i++) {
        TmuxSession& tmux = *programs[i].tmux;
        // The last line is sent after the pause, so once it shows the whole answer has arrived and
        // one snapshot can be searched for all four lines.
        ASSERT_TRUE(tmux.WaitForText(programs[i].lines.back(), 10000)) << tmux.ScreenText();
        std::string screen = tmux.ScreenText();
        for (const std::string& line : programs[i].lines) {
            EXPECT_NE(screen.find(line), std::string::npos) << line << " missing:\n" << screen;
        }
        EXPECT_EQ(screen.find("Answer " + programs[1 - i].name), std::string::npos)
            << programs[i].name << " shows the other's answer:\n"
            << screen;
        EXPECT_EQ(screen.find("Error #"), std::string::npos) << screen;
    }
    // No exit key was sent, so this looks at the folders without waiting for the programs to end:
    // a scratch file has to be gone once the answer is listed, not just at exit.
    EXPECT_EQ(FolderEntries(work), std::vector<std::string>{})
        << "the working folder is left alone";
    EXPECT_EQ(FolderEntries(temp), std::vector<std::string>{}) << "a scratch file is left";
}

}  // namespace
