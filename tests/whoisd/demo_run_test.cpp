// demo/run.sh, run in a pseudo-terminal with a stand-in for the program that records what it
// was given and asks the demo server once: the server is reachable through the network map,
// the program runs in a temporary folder, and everything is cleaned up afterwards, also when
// the user presses Ctrl+C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_client.h"
#include "script_server.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kRunScript = QUORVEL_SOURCE_DIR "/demo/run.sh";

// A stand-in for quorvel: it notes its map and folder, writes a scratch file where it runs,
// asks the mapped server for example.com and, when told to, waits to be interrupted.
const char kStandIn[] = R"(#!/usr/bin/env bash
out="$STANDIN_OUT"
echo "$WINLAYER_NET_MAP" > "$out/map"
pwd > "$out/cwd"
echo scratch > whois
port=${WINLAYER_NET_MAP##*:}
exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'example.com\r\n' >&3 && cat <&3 > "$out/answer"
exec 3<&-
echo ready
if [ -n "$STANDIN_WAIT" ]; then sleep 30; fi
exit 7
)";

struct ScriptRun {
    int exitCode = -1;  // -1: killed after the time bound, or ended by a signal
    std::string terminal;
};

// Runs demo/run.sh BUILD_DIR with the pseudo-terminal as its terminal. With `interrupt`, types
// Ctrl+C once "ready" has appeared.
ScriptRun RunDemo(const std::string& buildDir, const std::vector<std::string>& environment,
                  bool interrupt, int timeoutMs = 15000) {
    ScriptRun run;
    // The child gets these strings and nothing else, so a STANDIN_WAIT or WINLAYER_NET_MAP set in
    // the developer's shell cannot change the result.
    std::vector<std::string> envStrings = environment;
    for (const char* keep : {"PATH", "HOME", "TERM"}) {
        if (const char* value = getenv(keep)) {
            envStrings.push_back(std::string(keep) + "=" + value);
        }
    }
    // These pointers lead into envStrings, which must not grow or change from here until execve
    // has run.
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string script = kRunScript;
    std::string build = buildDir;
    char* argv[] = {script.data(), build.data(), nullptr};

    int master = -1;
    // The child gets the new terminal as its input, output, error and controlling terminal; the
    // last is what turns a typed Ctrl+C into a signal.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    if (pid == 0) {
        execve(argv[0], argv, envp.data());
        // Reached only when execve fails; _exit keeps the forked copy from running the test
        // program's own exit handlers.
        _exit(127);
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool interrupted = false;
    int status = 0;
    bool ended = false;
    while (Clock::now() < deadline) {
        pollfd wait = {master, POLLIN, 0};
        // The 50 ms bound lets the loop notice the script's end even when the terminal stays
        // silent.
        if (poll(&wait, 1, 50) > 0) {
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.terminal.append(buffer, static_cast<size_t>(got));
            }
        }
        // The search covers all text so far, because "ready" may arrive split over two reads.
        if (interrupt && !interrupted && run.terminal.find("ready") != std::string::npos) {
            // Byte 3 goes through the terminal, which signals the whole foreground process group
            // as a key press would.
            char ctrlC = 3;
            EXPECT_EQ(write(master, &ctrlC, 1), 1);
            interrupted = true;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        ADD_FAILURE() << "run.sh did not end in time; terminal:\n" << run.terminal;
        kill(pid, SIGKILL);
        // Collects the killed child so that no zombie stays; exitCode keeps its -1.
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    close(master);
    return run;
}

class DemoRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work_.File("build"));
        fs::create_directories(work_.File("out"));
        fs::create_directories(work_.File("tmp"));
        fs::copy_file(QUORVEL_BINARY_DIR "/whoisd", work_.File("build/whoisd"));
        fs::permissions(work_.File("build/whoisd"), fs::perms::owner_all);
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before it is run.
        std::ofstream(work_.File("build/quorvel")) << kStandIn;
        fs::permissions(work_.File("build/quorvel"), fs::perms::owner_all);
    }

    std::vector<std::string> Environment(bool wait) const {
        // TMPDIR leads to a folder that starts empty, so whatever is found there afterwards was
        // left by the run.
        std::vector<std::string> env = {"STANDIN_OUT=" + work_.File("out"),
                                        "TMPDIR=" + work_.File("tmp")};
        if (wait) {
            env.push_back("STANDIN_WAIT=1");
        }
        return env;
    }

    int MappedPort() const {
        std::string map = ReadFileBytes(work_.File("out/map"));
        return std::atoi(map.substr(map.rfind(':') + 1).c_str());
    }

    void ExpectEverythingCleanedUp() {
        EXPECT_TRUE(fs::is_empty(work_.File("tmp"))) << "the temporary folder is left behind";
        int port = MappedPort();
        // With port 0 the connect below would fail for the wrong reason and the check would prove
        // nothing.
        ASSERT_GT(port, 0);
        int fd = ConnectLoopback(port);
        EXPECT_LT(fd, 0) << "whoisd still listens on port " << port;
        if (fd >= 0) {
            close(fd);
        }
    }

    ScopedTempDir work_;
};

TEST_F(DemoRunTest, RunsTheProgramAgainstTheDemoRecordsAndCleansUp) {
    ScriptRun run = RunDemo(work_.File("build"), Environment(false), false);
    EXPECT_EQ(run.exitCode, 7) << "the program's exit status is passed on\n" << run.terminal;

    std::string map = ReadFileBytes(work_.File("out/map"));
    EXPECT_EQ(map.rfind("whois.internic.net:43=127.0.0.1:", 0), 0u) << map;
    EXPECT_EQ(ReadFileBytes(work_.File("out/answer")),
              ReadFileBytes(QUORVEL_SOURCE_DIR "/demo/records/example.com"));
    std::string cwd = ReadFileBytes(work_.File("out/cwd"));
    // The added slash demands a folder below tmp, not tmp itself.
    EXPECT_EQ(cwd.rfind(work_.File("tmp") + "/", 0), 0u) << "runs in a temporary folder: " << cwd;
    ExpectEverythingCleanedUp();
}

TEST_F(DemoRunTest, CtrlCStopsTheServerAndCleansUp) {
    ScriptRun run = RunDemo(work_.File("build"), Environment(true), true);
    EXPECT_NE(run.exitCode, 0) << run.terminal;
    EXPECT_NE(run.exitCode, 7) << "the program was not interrupted";
    ExpectEverythingCleanedUp();
}

TEST_F(DemoRunTest, RefusesToRunWithoutATerminal) {
    std::string command = kRunScript + " " + work_.File("build") + " </dev/null >" +
                          work_.File("out/stdout") + " 2>" + work_.File("out/stderr");
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFileBytes(work_.File("out/stderr")).find("must be a terminal"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work_.File("out/map"))) << "the program was started anyway";
}

}  // namespace
