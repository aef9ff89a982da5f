// The check that ends the tests of the built program in tmux: the pane's shell runs
// `echo EXITED:$?; stty -a` once the program has ended.
#ifndef QUORVEL_TESTS_TERMINAL_GIVEN_BACK_H
#define QUORVEL_TESTS_TERMINAL_GIVEN_BACK_H

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

// `endedBy` shows (how the shell saw the program end), and the terminal is the shell's again:
// the program's screen gone, line editing, echo and flow control back, and no alternate
// screen or mouse reporting left on.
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

#endif  // QUORVEL_TESTS_TERMINAL_GIVEN_BACK_H
