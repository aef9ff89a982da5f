// The tmux session of the terminal tests.
#include "tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Drives a tmux server through short-lived command runs. RunCommand starts a program and collects
// its output and status, and TmuxSession::Tmux builds on it by adding the options that reach the
// session's own server. Keys, clicks and resizes go out as tmux commands, while Screen captures
// the pane afresh each time for the searches and waits. Nothing on screen is cached, so after
// sending input a caller has to wait for the expected picture.
extern char** environ;

using Clock = std::chrono::steady_clock;

CommandResult RunCommand(const std::vector<std::string>& args, int timeoutMs) {
    CommandResult result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The closes come after both dup2 actions, which still need the pipe's write end.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The pointers borrow from `args`, which outlives the spawn; the null entry ends the list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report end of file and the loop would
    // last until the deadline.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The cast truncates, so less than a millisecond left counts as expired and poll never
        // gets a negative, endless timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // Reaps the child after a kill too; SIGKILL then gives 128 + 9 = 137.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool HaveTmux() {
    return RunCommand({"tmux", "-V"}).status == 0;
}

static std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

size_t Utf8Length(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the form 10xxxxxx, so the three bytes of "└" count once. This
        // counts code points, not display width.
        if ((c & 0xC0) != 0x80)
            count++;
    }
    return count;
}

// A failed start is recorded as a test failure without throwing, so callers check started() before
// going on.
TmuxSession::TmuxSession(const std::string& dir, const std::string& script, int cols, int rows) {
    socket_ = dir + "/tmux.sock";
    CommandResult started =
        Tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
              "s", "-c", dir, "--", "/bin/sh", "-c", script});
    started_ = started.status == 0;
    if (!started_)
        ADD_FAILURE() << "tmux new-session failed: " << started.output;
}

TmuxSession::~TmuxSession() {
    Tmux({"kill-server"});
}

// Unsetting TMUX and naming a socket keep the commands away from a tmux the tests may run inside;
// /dev/null as configuration keeps the user's settings out.
CommandResult TmuxSession::Tmux(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"env", "-u", "TMUX", "tmux", "-u", "-f", "/dev/null", "-S", socket_});
    return RunCommand(args);
}

std::vector<std::string> TmuxSession::Screen() {
    std::vector<std::string> lines;
    std::istringstream in(Tmux({"capture-pane", "-p", "-t", "s"}).output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(TrimRight(line));
    return lines;
}

std::string TmuxSession::ScreenText() {
    std::string all;
    for (const std::string& line : Screen())
        all += line + "\n";
    return all;
}

// The condition is tested before the clock, so it gets at least one look even with a timeout of 0.
bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& holds,
                          int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (holds(Screen()))
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// Whether any of `lines` holds `text`.
static bool Shows(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) {
    return WaitFor([&](const std::vector<std::string>& lines) { return Shows(lines, text); },
                   timeoutMs);
}

bool TmuxSession::WaitForTextGone(const std::string& text, int timeoutMs) {
    return WaitFor([&](const std::vector<std::string>& lines) { return !Shows(lines, text); },
                   timeoutMs);
}

// Gives the topmost match, zero-based, and leaves `x` and `y` untouched when there is none. In "│
// Name:" the text starts at byte 4 but column 2.
bool TmuxSession::Find(const std::string& text, int* x, int* y) {
    std::vector<std::string> lines = Screen();
    for (size_t row = 0; row < lines.size(); row++) {
        size_t at = lines[row].find(text);
        if (at != std::string::npos) {
            *x = static_cast<int>(Utf8Length(lines[row].substr(0, at)));
            *y = static_cast<int>(row);
            return true;
        }
    }
    return false;
}

void TmuxSession::Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "s"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
}

// With -l tmux looks up no key names: "Enter" is typed as five letters.
void TmuxSession::Literal(const std::string& text) {
    Tmux({"send-keys", "-t", "s", "-l", text});
}

// SGR reports count cells from 1, so cell (4, 2) is sent as 5;3. The final M means press, m
// release.
void TmuxSession::Click(int x, int y) {
    std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
    Literal("\x1b[<0;" + at + "M");
    Literal("\x1b[<0;" + at + "m");
}

// Buttons 64 and 65 are wheel up and down; a notch has no release report.
void TmuxSession::Wheel(int x, int y, bool towardsUser) {
    Literal(std::string("\x1b[<") + (towardsUser ? "65;" : "64;") + std::to_string(x + 1) + ";" +
            std::to_string(y + 1) + "M");
}

std::string TmuxSession::PaneModes() {
    CommandResult r = Tmux(
        {"display-message", "-p", "-t", "s", "#{alternate_on} #{mouse_any_flag} #{cursor_flag}"});
    return TrimRight(r.output.substr(0, r.output.find('\n')));
}

void TmuxSession::Resize(int cols, int rows) {
    Tmux({"resize-window", "-t", "s", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// Rows are not trimmed here, since trailing blanks can carry a background or underline.
std::vector<std::string> TmuxSession::ScreenWithAttributes() {
    std::vector<std::string> lines;
    std::istringstream in(Tmux({"capture-pane", "-p", "-e", "-t", "s"}).output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
