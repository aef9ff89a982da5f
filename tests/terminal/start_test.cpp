// How the built program starts, or refuses to: without a terminal it can drive, or with a network
// map it cannot read, it prints one line on standard error and ends with status 1 at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_pane.h"
#include "temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string kProgram = QUORVEL_BINARY_DIR "/quorvel";

struct TimedRun {
    CommandResult result;
    long long ms = 0;
};

// Runs the program with standard input from /dev/null and its output into a pipe, with a
// temporary folder of its own, which it leaves empty.
TimedRun RunProgram(const std::vector<std::string>& environment) {
    ScopedTmpdir scratch;
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.push_back(kProgram);
    auto start = std::chrono::steady_clock::now();
    TimedRun run;
    run.result = RunCommand(args, 5000);
    run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count();
    EXPECT_EQ(scratch.Files(), std::vector<std::string>{});
    return run;
}

void ExpectOneLineRefusal(const TimedRun& run, const std::string& says, const std::string& label) {
    EXPECT_EQ(run.result.status, 1) << label << ": " << run.result.output;
    EXPECT_LT(run.ms, 1000) << label;
    const std::string& out = run.result.output;
    ASSERT_FALSE(out.empty()) << label;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << label << ": one line, got: " << out;
    EXPECT_NE(out.find(says), std::string::npos) << label << ": " << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << label << ": nothing drawn";
}

TEST(ProgramStart, WithoutATerminalSaysSoAndEnds) {
    ExpectOneLineRefusal(RunProgram({"TERM=xterm"}), "standard input is not a terminal",
                         "stdin /dev/null");
}

TEST(ProgramStart, AMapThatCannotBeReadStopsTheProgramNamingTheBadEntry) {
    struct Case {
        const char* map;
        const char* says;
    } cases[] = {
        {"", "set but empty"},
        {"\n", "set but empty"},
        {"\r\n", "set but empty"},
        {"\v\f", "set but empty"},
        {"\t\n ", "set but empty"},
        {"garbage", "bad entry 1 \"garbage\""},
        {"whois.internic.net:43=127.0.0.1:4343,", "bad entry 2 \"\""},
        {"whois.internic.net:43=127.0.0.1:0", "bad entry 1 \"whois.internic.net:43=127.0.0.1:0\""},
        {"whois.internic.net:43=127.0.0.1:65536", "bad entry 1"},
        {"a:43=127.0.0.1:4343, whois.internic.net:43=127.0.0.1:x", "bad entry 2"},
    };
    for (const Case& c : cases) {
        TimedRun run = RunProgram({"TERM=xterm", std::string("WINLAYER_NET_MAP=") + c.map});
        ExpectOneLineRefusal(run, c.says, std::string("map \"") + c.map + "\"");
        EXPECT_NE(run.result.output.find("WINLAYER_NET_MAP"), std::string::npos);
    }
    // A host name as the target is read: the program gets as far as asking for the terminal.
    TimedRun run =
        RunProgram({"TERM=xterm", "WINLAYER_NET_MAP=whois.internic.net:43=localhost:4343"});
    ExpectOneLineRefusal(run, "standard input is not a terminal", "localhost target");
}

// In a terminal whose type ncurses cannot drive, or with the output going to a file.
TEST(ProgramStart, InATerminalItCannotDriveSaysWhy) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    ScopedTempDir dir;
    // Each run is timed by the shell in milliseconds.
    std::string run = "s=$(date +%s%N); \"$@\" '" + kProgram +
                      "' 2>>err; echo \"EXITED:$? MS:$(( ($(date +%s%N) - s) / 1000000 ))\"";
    std::string script = "t() { " + run +
                         "; }; "
                         "t env -u TERM; t env TERM=nosuchterm; t env TERM=dumb; "
                         "t env TERM=xterm >out; echo DONE; sleep 60";
    TmuxSession tmux(dir.path(), OwnScratchFolderWords() + script);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText("DONE", 10000)) << tmux.ScreenText();
    EXPECT_EQ(FolderEntries(dir.File("scratch")), std::vector<std::string>{});
    std::vector<std::string> rows = tmux.Screen();
    std::vector<std::string> exits;
    for (const std::string& row : rows) {
        if (row.rfind("EXITED:", 0) == 0)
            exits.push_back(row);
    }
    ASSERT_EQ(exits.size(), 3u) << "the run with its output in a file prints into the file\n"
                                << tmux.ScreenText();
    for (const std::string& line : exits) {
        EXPECT_EQ(line.substr(0, 9), "EXITED:1 ") << line;
        long ms = std::stol(line.substr(line.find("MS:") + 3));
        EXPECT_LT(ms, 1000) << line;
    }
    CommandResult err = RunCommand({"cat", dir.File("err")});
    const char* reasons[] = {"TERM is not set", "\"nosuchterm\" is not in the terminfo database",
                             "\"dumb\" cannot move the cursor",
                             "standard output is not a terminal"};
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = err.output.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(err.output.substr(from, nl - from));
    ASSERT_EQ(lines.size(), 4u) << err.output;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(reasons[i]), std::string::npos) << lines[i];
    CommandResult out = RunCommand({"cat", dir.File("out")});
    EXPECT_EQ(out.output.find("EXITED:1 "), 0u) << out.output;
}

}  // namespace
