// The terminal driver in a real terminal: the probe program (terminal_probe/ here) runs in a
// tmux pane, the test types at it with send-keys and reads the pane back with capture-pane.
// The probe shows the last input event as text, so each check is "this key became that event".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// The shared runner of the terminal tests (tests/support/tmux_session.h).
using RunResult = CommandResult;
RunResult RunProgram(const std::vector<std::string>& args, int timeoutMs = 10000) {
    return RunCommand(args, timeoutMs);
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// One tmux server of its own with one 80x25 pane that runs the probe, then reports how it
// ended and the terminal's modes (stty -a) on the normal screen.
class ProbeSession {
public:
    ProbeSession(const std::string& term, const std::string& lang, const std::string& dir) {
        // The server's socket lives in the test's own directory, which goes with the test.
        socket_ = dir + "/tmux.sock";
        std::string script = "ulimit -c 0; export TERM=" + term + " LANG=" + lang +
                             "; unset LC_ALL LC_CTYPE; trap : INT; '" + TERMINAL_PROBE_PATH +
                             "'; echo EXITED:$?; stty -a; sleep 30";
        RunResult started = Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "s", "-c", dir,
                                  "--", "/bin/sh", "-c", script});
        started_ = started.status == 0;
        if (!started_)
            ADD_FAILURE() << "tmux new-session failed: " << started.output;
    }
    ~ProbeSession() { Tmux({"kill-server"}); }

    bool started() const { return started_; }

    RunResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"env", "-u", "TMUX", "tmux", "-u", "-f", "/dev/null", "-S", socket_});
        return RunProgram(args);
    }

    Lines Screen(bool withAttributes = false) {
        std::vector<std::string> args = {"capture-pane", "-p", "-t", "s"};
        if (withAttributes)
            args.insert(args.begin() + 2, "-e");
        Lines lines;
        std::istringstream in(Tmux(args).output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string Row(int y) {
        Lines lines = Screen();
        return y < static_cast<int>(lines.size()) ? TrimRight(lines[y]) : std::string();
    }

    bool WaitFor(const std::function<bool(const Lines&)>& holds, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (holds(Screen()))
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    bool WaitForText(const std::string& text, int timeoutMs = 5000) {
        return WaitFor(
            [&](const Lines& lines) {
                for (const std::string& line : lines) {
                    if (line.find(text) != std::string::npos)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    bool WaitForProbe() { return started_ && WaitForText("Quorvel terminal probe"); }

    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "s"});
        Tmux(keys);
    }
    void Literal(const std::string& text) { Tmux({"send-keys", "-t", "s", "-l", text}); }

    // The probe's event line, "event N: what", split in its number and its text.
    bool LastEvent(int& number, std::string& what) {
        static const std::regex pattern("^event ([0-9]+): (.*)$");
        std::smatch match;
        std::string row = Row(2);
        if (!std::regex_match(row, match, pattern))
            return false;
        number = std::stoi(match[1]);
        what = match[2];
        return true;
    }

    // Waits for the event after number `before` and gives its text.
    std::string NextEvent(int before) {
        int number = before;
        std::string what;
        WaitFor([&](const Lines&) { return LastEvent(number, what) && number > before; });
        if (number != before + 1)
            return "events " + std::to_string(number - before) + ": " + what;
        return what;
    }

    int EventCount() {
        int number = -1;
        std::string what;
        LastEvent(number, what);
        return number;
    }

    int ProbePid() {
        static const std::regex pattern(" pid ([0-9]+)");
        std::smatch match;
        std::string row = Row(3);
        return std::regex_search(row, match, pattern) ? std::stoi(match[1]) : -1;
    }

    // What the pane's terminal state is: alternate screen, mouse reporting, cursor shown,
    // cursor-key and keypad application modes.
    std::string PaneModes() {
        RunResult r = Tmux({"display-message", "-p", "-t", "s",
                            "#{alternate_on} #{mouse_any_flag} #{cursor_flag} "
                            "#{keypad_cursor_flag} #{keypad_flag}"});
        return TrimRight(r.output.substr(0, r.output.find('\n')));
    }

private:
    std::string socket_;
    bool started_ = false;
};

class TerminalDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux())
            GTEST_SKIP() << "tmux is not installed";
    }
    ScopedTempDir dir_;  // the pane starts here, so nothing lands in the build tree
};

// After the probe has ended: the shell said how, and the terminal is as it was before.
void ExpectTerminalGivenBack(ProbeSession& session, const std::string& exited) {
    ASSERT_TRUE(session.WaitForText("EXITED:")) << "the probe did not end";
    ASSERT_TRUE(session.WaitForText("isig")) << "stty did not run";
    Lines lines = session.Screen();
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_NE(all.find(exited), std::string::npos) << all;
    EXPECT_EQ(all.find("Quorvel terminal probe"), std::string::npos)
        << "the probe's screen is still shown:\n"
        << all;
    // The modes ncurses changes (no echo, no canonical input, no CR translation) are back.
    std::vector<std::string> words;
    std::string word;
    for (char c : all) {
        if (c == ' ' || c == ';' || c == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
        EXPECT_NE(std::find(words.begin(), words.end(), mode), words.end())
            << mode << " was not restored:\n"
            << all;
    }
    EXPECT_EQ(session.PaneModes(), "0 0 1 0 0")
        << "alternate screen, mouse, cursor, cursor keys, keypad";
}

TEST_F(TerminalDriverTest, ShowsTheScreenWithItsCharactersAndFillsTheTerminal) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    Lines lines = session.Screen();
    ASSERT_EQ(lines.size(), 25u);
    // The wide character takes two columns; the Escape cell shows as the placeholder and
    // starts no control sequence, so "[7m" stays visible text.
    EXPECT_EQ(TrimRight(lines[1]), "sample: abc \u00e9 \u20ac \u4e2d \ufffd \ufffd[7m end");
    EXPECT_EQ(TrimRight(lines[4]), "\u250c\u2500\u2510 box");
    EXPECT_EQ(lines[24].substr(0, 8), "last row");
    EXPECT_EQ(lines[24].size(), 80u);
    EXPECT_EQ(lines[24].substr(77), "END");
}

TEST_F(TerminalDriverTest, WithoutUtf8ShowsOnlyAscii) {
    ProbeSession session("xterm-256color", "C", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    Lines lines = session.Screen();
    ASSERT_GE(lines.size(), 2u);
    // Nearest letters, '?' for the rest; the wide character keeps its two columns.
    EXPECT_EQ(TrimRight(lines[1]), "sample: abc e E ?  ? ?[7m end");
    for (const std::string& line : lines) {
        for (unsigned char c : line)
            ASSERT_LT(c, 0x80) << line;
    }
}

struct ColorCase {
    const char* term;
    const char* titleStyle;  // what tmux reports for the title row's colours
};

class TerminalColorTest : public TerminalDriverTest,
                          public ::testing::WithParamInterface<ColorCase> {};

TEST_P(TerminalColorTest, CaptionColoursFollowTheTerminal) {
    ProbeSession session(GetParam().term, "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    Lines styled = session.Screen(true);
    ASSERT_GE(styled.size(), 6u);
    std::string title = styled[0].substr(0, styled[0].find("Quorvel"));
    EXPECT_NE(title.find(GetParam().titleStyle), std::string::npos) << title;
    std::string styles = styled[5];
    EXPECT_NE(styles.find("\x1b[4munder"), std::string::npos) << "underlined cell: " << styles;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalColorTest,
    ::testing::Values(ColorCase{"xterm-256color", "\x1b[48;5;18m"},  // navy caption
                      ColorCase{"xterm", "\x1b[44m"},                // blue of eight colours
                      ColorCase{"vt100", "1m"}),  // bold: no colour, faces reversed
    [](const auto& info) {
        std::string name = info.param.term;
        for (char& c : name) {
            if (c == '-')
                c = '_';
        }
        return name;
    });

TEST_F(TerminalDriverTest, KeysArriveAsVirtualKeysWithTheirText) {
    struct Case {
        std::vector<std::string> keys;  // send-keys arguments
        const char* event;
    };
    const Case cases[] = {
        {{"Enter"}, "key vk=13 mods=0 text=0d"},
        {{"Tab"}, "key vk=9 mods=0 text=09"},
        {{"BTab"}, "key vk=9 mods=1 text="},
        {{"Escape"}, "key vk=27 mods=0 text=1b"},
        {{"M-x"}, "key vk=88 mods=4 text=78"},
        {{"F10"}, "key vk=121 mods=0 text="},
        {{"F1"}, "key vk=112 mods=0 text="},
        {{"M-F4"}, "key vk=115 mods=4 text="},
        {{"Escape", "F4"}, "key vk=115 mods=4 text="},  // Alt sent as an Escape first
        {{"Up"}, "key vk=38 mods=0 text="},
        {{"Down"}, "key vk=40 mods=0 text="},
        {{"Left"}, "key vk=37 mods=0 text="},
        {{"Right"}, "key vk=39 mods=0 text="},
        {{"C-Up"}, "key vk=38 mods=2 text="},
        {{"S-Right"}, "key vk=39 mods=1 text="},
        {{"Home"}, "key vk=36 mods=0 text="},
        {{"End"}, "key vk=35 mods=0 text="},
        {{"PPage"}, "key vk=33 mods=0 text="},
        {{"NPage"}, "key vk=34 mods=0 text="},
        {{"IC"}, "key vk=45 mods=0 text="},
        {{"DC"}, "key vk=46 mods=0 text="},
        {{"BSpace"}, "key vk=8 mods=0 text=08"},
        {{"a"}, "key vk=65 mods=0 text=61"},
        {{"A"}, "key vk=65 mods=1 text=41"},
        {{"7"}, "key vk=55 mods=0 text=37"},
        {{"Space"}, "key vk=32 mods=0 text=20"},
        {{"-l", ","}, "key vk=0 mods=0 text=2c"},
        {{"C-v"}, "key vk=86 mods=2 text=16"},
        {{"C-s"}, "key vk=83 mods=2 text=13"},  // no flow control: Ctrl+S and Ctrl+Q are keys
        {{"C-q"}, "key vk=81 mods=2 text=11"},
        // The program's text is UTF-8, whatever the character.
        {{"-l", "\u00e9"}, "key vk=0 mods=0 text=c3a9"},
        {{"-l", "\u20ac"}, "key vk=0 mods=0 text=e282ac"},
        {{"-l", "\u4e2d"}, "key vk=0 mods=0 text=e4b8ad"},
        {{"-l", "\x1b[99z"}, nullptr},  // unknown sequence: no key
        {{"b"}, "key vk=66 mods=0 text=62"},
    };
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& k : c.keys)
            name += k + " ";
        SCOPED_TRACE("keys: " + name);
        int before = session.EventCount();
        session.Keys(c.keys);
        if (c.event == nullptr)
            continue;  // the next case shows whether anything came
        EXPECT_EQ(session.NextEvent(before), c.event);
    }
}

TEST_F(TerminalDriverTest, MouseButtonsAndWheelArriveWithTheirCell) {
    struct Case {
        const char* report;  // an SGR mouse report as the terminal sends it (1-based cells)
        const char* event;
    };
    const Case cases[] = {
        {"\x1b[<0;11;6M", "down 10,5 button 0 mods=0"},
        {"\x1b[<0;11;6m", "up 10,5 button 0 mods=0"},
        {"\x1b[<2;3;4M", "down 2,3 button 1 mods=0"},
        {"\x1b[<2;3;4m", "up 2,3 button 1 mods=0"},
        {"\x1b[<64;5;5M", "wheel 120 at 4,4"},
        {"\x1b[<65;5;5M", "wheel -120 at 4,4"},
        {"\x1b[<32;12;7M", "move 11,6"},  // dragging with the left button held
        // Press and release in one read, as over a slow link: both arrive.
        {"\x1b[<0;11;6M\x1b[<0;11;6m", "events 2: up 10,5 button 0 mods=0"},
    };
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        int before = session.EventCount();
        session.Literal(c.report);
        EXPECT_EQ(session.NextEvent(before), c.event);
    }
}

TEST_F(TerminalDriverTest, PastedTextArrivesAsOnePasteEvent) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    int before = session.EventCount();
    // tmux turns the line break into a carriage return, as a terminal does.
    session.Tmux({"set-buffer", "-b", "p", "example.com\nnext\u00e9"});
    session.Tmux({"paste-buffer", "-p", "-b", "p", "-t", "s"});
    EXPECT_EQ(session.NextEvent(before), "paste text=6578616d706c652e636f6d0d6e657874c3a9");
}

TEST_F(TerminalDriverTest, FollowsTheTerminalSize) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    for (auto [cols, rows] : {std::pair{100, 30}, std::pair{60, 20}}) {
        std::string size = std::to_string(cols) + "x" + std::to_string(rows);
        SCOPED_TRACE(size);
        int before = session.EventCount();
        session.Tmux(
            {"resize-window", "-t", "s", "-x", std::to_string(cols), "-y", std::to_string(rows)});
        EXPECT_EQ(session.NextEvent(before), "resize " + size);
        ASSERT_TRUE(session.WaitForText("size " + size + " pid"));
        Lines lines = session.Screen();
        ASSERT_EQ(lines.size(), static_cast<size_t>(rows));
        EXPECT_EQ(lines.back().size(), static_cast<size_t>(cols)) << lines.back();
        EXPECT_EQ(lines.back().substr(cols - 3), "END");
    }
}

TEST_F(TerminalDriverTest, WakeEndsAWaitForInputAtOnce) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    // 'w': another thread calls Wake 200 ms into a wait of 20 seconds.
    session.Keys({"w"});
    ASSERT_TRUE(session.WaitForText("woken after", 10000));
    int number = 0;
    std::string what;
    ASSERT_TRUE(session.LastEvent(number, what));
    int waitedMs = std::stoi(what.substr(std::string("woken after ").size()));
    EXPECT_GE(waitedMs, 190);
    EXPECT_LT(waitedMs, 2000);
}

TEST_F(TerminalDriverTest, QuitGivesTheTerminalBack) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    session.Keys({"q"});
    ExpectTerminalGivenBack(session, "EXITED:0");
}

TEST_F(TerminalDriverTest, CtrlCEndsTheProgramAndGivesTheTerminalBack) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    session.Keys({"C-c"});
    ExpectTerminalGivenBack(session, "EXITED:130");
}

class TerminalSignalTest : public TerminalDriverTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalSignalTest, SignalEndsTheProgramAfterTheTerminalIsGivenBack) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    int pid = session.ProbePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, GetParam()), 0);
    // The process still ends by the signal, as the shell's status shows.
    ExpectTerminalGivenBack(session, "EXITED:" + std::to_string(128 + GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGXFSZ,
                                           SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
                                           SIGPROF, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(TerminalDriverTest, AfterAStopEveryModeIsSetAgain) {
    ProbeSession session("xterm-256color", "C.UTF-8", dir_.path());
    ASSERT_TRUE(session.WaitForProbe());
    int pid = session.ProbePid();
    ASSERT_GT(pid, 0);
    const std::string running = session.PaneModes();
    ASSERT_EQ(running.substr(0, 4), "1 1 ") << "alternate screen, mouse";
    session.Keys({"C-z"});
    // Stopped: the terminal is the shell's again.
    EXPECT_TRUE(session.WaitFor([&](const Lines&) { return session.PaneModes() == "0 0 1 0 0"; }))
        << session.PaneModes();
    ASSERT_EQ(kill(pid, SIGCONT), 0);  // what fg does after the shell gives the terminal back
    EXPECT_TRUE(session.WaitFor([&](const Lines&) { return session.PaneModes() == running; }))
        << session.PaneModes();
    EXPECT_TRUE(session.WaitForProbe());
    // Bracketed paste is on again: a line break in pasted text comes inside one paste.
    int before = session.EventCount();
    session.Tmux({"set-buffer", "-b", "p", "a\nb"});
    session.Tmux({"paste-buffer", "-p", "-b", "p", "-t", "s"});
    EXPECT_EQ(session.NextEvent(before), "paste text=610d62");
    before = session.EventCount();
    session.Literal("\x1b[<32;3;4M");
    EXPECT_EQ(session.NextEvent(before), "move 2,3") << "mouse motion reporting is on again";
    session.Keys({"q"});
    ExpectTerminalGivenBack(session, "EXITED:0");
}

TEST_F(TerminalDriverTest, NoDriverWithoutATerminal) {
    // Standard input and output are no terminal here: the probe gets no driver (exit 2) and
    // writes nothing.
    RunResult run = RunProgram({TERMINAL_PROBE_PATH});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
}

}  // namespace
