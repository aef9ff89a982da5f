// The built program in a tmux pane: the script the pane runs, the check that the program gave
// the terminal back when it ended, and the check that it left no scratch file behind.
#ifndef QUORVEL_TESTS_PROGRAM_PANE_H
#define QUORVEL_TESTS_PROGRAM_PANE_H

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tmux_session.h"
#include "wait_for.h"

// Shell words for the start of a pane's script: the program gets a temporary folder of the
// test's own, "scratch" in the pane's first folder (private, as the program wants it), and the
// shell's process id goes to "pane.pid" there.
inline std::string OwnScratchFolderWords() {
    return "mkdir -m 700 -p scratch; export TMPDIR=\"$PWD/scratch\"; echo $$ > pane.pid; ";
}

// At the end of a test whose pane started in `dir` with OwnScratchFolderWords: the program, if
// it still runs, ends as when its terminal goes away (SIGHUP), and its temporary folder is empty.
// The process id of the program in the pane started in `dir` with OwnScratchFolderWords (the
// one child of the pane's shell), or -1 when it does not run.
inline int PaneProgramPid(const std::string& dir) {
    std::ifstream in(dir + "/pane.pid");
    std::string shell;
    in >> shell;
    if (shell.empty()) {
        return -1;
    }
    CommandResult found = RunCommand({"pgrep", "-P", shell, "quorvel"});
    return found.status == 0 ? std::stoi(found.output) : -1;
}

inline void EndProgramAndExpectNoScratchLeft(const std::string& dir) {
    int pid = PaneProgramPid(dir);
    if (pid > 0) {
        kill(pid, SIGHUP);
        EXPECT_TRUE(WaitFor([pid] { return kill(pid, 0) != 0; }, 5000)) << "still running";
    }
    EXPECT_EQ(FolderEntries(dir + "/scratch"), std::vector<std::string>{})
        << "a scratch file is left";
}

// The pane's script: the program, with the built-in server mapped to `port` on loopback, runs
// in the folder `work` after `beforeRun` (shell commands that end in "&& ", or nothing). When
// it ends, the shell writes `EXITED:` and its status, then the terminal's settings, and waits.
inline std::string ProgramPaneScript(int port, const std::string& beforeRun = "") {
    return OwnScratchFolderWords() +
           "export TERM=xterm-256color LANG=C.UTF-8 "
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
