// Timing in tmux. Keys are sent through the control-mode client itself, so that no tmux process
// has to start between the moment taken and the key reaching the pane; the moment a line is
// drawn is the moment its text comes out of the pane, which the same client reports.
#include "terminal_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kAnswerLines = 32;

// The two answers, used turn about so that every lookup changes what the list shows. Each
// line starts with a word that differs from the other answer's in every letter, so that the
// terminal cannot leave any of it out as unchanged.
const char* const kNames[2] = {"qa.example", "qb.example"};
const char* const kWords[2] = {"alpha", "bravo"};

std::string AnswerLine(int answer, int line) {
    char text[80];
    std::snprintf(text, sizeof text, "%s-%04d Registrant Street: 1 Example Road, Testville 00",
                  kWords[answer], line);
    return text;
}

bool WriteAnswers(const std::string& records) {
    for (int answer = 0; answer < 2; answer++) {
        std::ofstream file(records + "/" + kNames[answer], std::ios::binary);
        for (int line = 1; line <= kAnswerLines; line++)
            file << AnswerLine(answer, line) << "\r\n";
        if (!file)
            return false;
    }
    return true;
}

// A tmux control-mode client on the bench's own server.
class ControlClient {
public:
    explicit ControlClient(const std::string& socket) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {
            "tmux", "-u", "-f", "/dev/null", "-S", socket, "-C", "attach-session", "-t", "bench"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "tmux", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toTmux_ = in[1];
        fromTmux_ = out[0];
    }
    ~ControlClient() {
        if (toTmux_ >= 0)
            close(toTmux_);  // the client detaches at the end of its input
        if (fromTmux_ >= 0)
            close(fromTmux_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

    void Command(const std::string& command) {
        std::string line = command + "\n";
        [[maybe_unused]] ssize_t written = write(toTmux_, line.data(), line.size());
    }

    // The next line the client prints, waiting at most until `deadline`.
    std::optional<std::string> Line(Clock::time_point deadline) {
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd watch{fromTmux_, POLLIN, 0};
            if (poll(&watch, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            ssize_t got = read(fromTmux_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    // Waits until pane `pane` writes `text` (within one report); the moment it came.
    std::optional<Clock::time_point> WaitForOutput(const std::string& pane, const std::string& text,
                                                   int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string prefix = "%output " + pane + " ";
        while (auto line = Line(deadline)) {
            if (line->compare(0, prefix.size(), prefix) == 0 &&
                line->find(text, prefix.size()) != std::string::npos) {
                return Clock::now();
            }
        }
        return std::nullopt;
    }

    // Reads and drops what the client reports until it has been quiet for `quietMs`.
    void Settle(int quietMs) {
        while (Line(Clock::now() + std::chrono::milliseconds(quietMs))) {
        }
    }

    // The text of pane `pane` now.
    std::string Capture(const std::string& pane) {
        Settle(20);
        Command("capture-pane -p -t " + pane);
        std::string text;
        bool inside = false;
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (auto line = Line(deadline)) {
            if (line->rfind("%begin", 0) == 0) {
                inside = true;
            } else if (line->rfind("%end", 0) == 0 || line->rfind("%error", 0) == 0) {
                if (inside)
                    break;
            } else if (inside) {
                text += *line + "\n";
            }
        }
        return text;
    }

    bool WaitForScreen(const std::string& pane, const std::string& text, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (Capture(pane).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int toTmux_ = -1;
    int fromTmux_ = -1;
    std::string buffer_;
};

int RunTmux(const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "-u", "TMUX", "tmux", "-u", "-f", "/dev/null", "-S", socket});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int status = -1;
    if (posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Replaces the name field's text (where the focus is) with `name`, outside any timing.
void TypeName(ControlClient& tmux, const std::string& name) {
    tmux.Command("send-keys -t %0 End");
    tmux.Command("send-keys -t %0 -N 24 BSpace");
    tmux.Command("send-keys -t %0 -l " + name);
    tmux.WaitForScreen("%0", name, 5000);
    tmux.Settle(100);
}

// Enter in the name field to the first line of answer `answer` coming out of the pane.
std::optional<double> TimedLookup(ControlClient& tmux, int answer) {
    TypeName(tmux, kNames[answer]);
    auto start = Clock::now();
    tmux.Command("send-keys -t %0 Enter");
    auto drawn = tmux.WaitForOutput("%0", kWords[answer], 10000);
    if (!drawn)
        return std::nullopt;
    tmux.Settle(100);
    return Seconds(start, *drawn);
}

// Enter on the shell's command line to the client's last line of answer `answer`.
std::optional<double> TimedWhoisClient(ControlClient& tmux, int port, int answer) {
    tmux.Command("send-keys -t %1 -l 'clear; whois -h 127.0.0.1 -p " + std::to_string(port) + " " +
                 kNames[answer] + "'");
    tmux.Settle(100);
    auto start = Clock::now();
    tmux.Command("send-keys -t %1 Enter");
    auto last = tmux.WaitForOutput("%1", AnswerLine(answer, kAnswerLines).substr(0, 10), 10000);
    if (!last)
        return std::nullopt;
    tmux.Settle(100);
    return Seconds(start, *last);
}

}  // namespace

TerminalTimes TimeInTerminal(const std::string& workDir, const std::string& records, int port,
                             int rounds) {
    TerminalTimes times;
    if (!WriteAnswers(records)) {
        times.error = "the answers could not be written";
        return times;
    }
    std::string socket = workDir + "/tmux.sock";
    std::string program =
        "export TERM=xterm-256color LANG=C.UTF-8 TMPDIR='" + workDir +
        "' WINLAYER_NET_MAP=whois.internic.net:43=127.0.0.1:" + std::to_string(port) +
        "; unset LC_ALL; cd '" + workDir + "' && exec '" QUORVEL_BINARY_DIR "/quorvel'";
    if (RunTmux(socket,
                {"new-session", "-d", "-x", std::to_string(kCols), "-y", std::to_string(kRows),
                 "-s", "bench", "-c", workDir, "/bin/sh", "-c", "sleep 100000"}) != 0) {
        times.error = "tmux did not start";
        return times;
    }
    RunTmux(socket, {"set-option", "-g", "remain-on-exit", "on"});
    // The whois client's pane: a shell in a window of the same size.
    RunTmux(socket, {"new-window", "-d", "-t", "bench", "env PS1='$ ' /bin/sh"});
    // Only now: tmux 3.3 crashes making a window while the size is manual. The control client
    // then leaves both windows at the session's size.
    RunTmux(socket, {"set-option", "-g", "window-size", "manual"});
    // A tmux that ends early must fail the timing, not end the harness.
    signal(SIGPIPE, SIG_IGN);
    {
        ControlClient tmux(socket);
        if (!tmux.running()) {
            times.error = "the tmux control client did not start";
        }
        for (int round = 0; round < rounds && times.error.empty(); round++) {
            tmux.Command("respawn-pane -k -t %0 \"" + program + "\"");
            if (!tmux.WaitForScreen("%0", "Pelmar Quorvel", 10000)) {
                times.error = "the program did not show its main window";
                break;
            }
            tmux.Command("send-keys -t %0 M-f");
            tmux.WaitForScreen("%0", "Connect", 5000);
            tmux.Command("send-keys -t %0 c");
            if (!tmux.WaitForScreen("%0", "Name Information", 5000)) {
                times.error = "the lookup dialog did not open";
                break;
            }
            for (int lookup = 0; lookup < 3; lookup++) {
                auto seconds = TimedLookup(tmux, lookup % 2);
                if (!seconds) {
                    times.error = "an answer was not drawn";
                    break;
                }
                (lookup == 0 ? times.firstLookup : times.repeatedLookup).push_back(*seconds);
            }
            for (int run = 0; run < 2 && times.error.empty(); run++) {
                auto seconds = TimedWhoisClient(tmux, port, run);
                if (!seconds) {
                    times.error = "the whois client's answer was not drawn";
                    break;
                }
                times.whoisClient.push_back(*seconds);
            }
        }
    }
    RunTmux(socket, {"kill-server"});
    return times;
}
