// The built program in a tmux pane: the script the pane runs, and the check that the program
// gave the terminal back when it ended.
#ifndef QUORVEL_TESTS_PROGRAM_PANE_H
#define QUORVEL_TESTS_PROGRAM_PANE_H

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

// The pane's script: the program, with the built-in server mapped to `port` on loopback, runs
// in the folder `work` after `beforeRun` (shell commands that end in "&& ", or nothing). When
// it ends, the shell writes `EXITED:` and its status, then the terminal's settings, and waits.
inline std::string ProgramPaneScript(int port, const std::string& beforeRun = "") {
    return "export TERM=xterm-256color LANG=C.UTF-8 "
           "WINLAYER_NET_MAP=whois.internic.net:43=127.0.0.1:" +
           std::to_string(port) + "; unset LC_ALL; cd work && " + beforeRun +
           "'" QUORVEL_BINARY_DIR "/quorvel'; echo EXITED:$?; stty -a; sleep 60";
}

// After a pane script has seen the program end: `endedBy` shows (how the shell saw the program
// end), and the terminal is the shell's again: the program's screen gone, line editing, echo and
// flow control back, and no alternate screen or mouse reporting left on.
inline void ExpectTerminalGivenBack(TmuxSession& tmux, const std::string& endedBy) {
    ASSERT_TRUE(tmux.WaitForText(endedBy)) << tmux.ScreenText();
    ASSERT_TRUE(tmux.WaitForText("icanon")) << tmux.ScreenText();
    std::string screen = tmux.ScreenText();
    EXPECT_EQ(screen.find("Pelmar Quorvel"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-echo "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-ixon"), std::string::npos) << "flow control is back:\n" << screen;
    EXPECT_EQ(tmux.PaneModes(), "0 0 1") << "alternate screen, mouse, cursor";
}

#endif  // QUORVEL_TESTS_PROGRAM_PANE_H
