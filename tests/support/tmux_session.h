// A real terminal for tests: a tmux server of the test's own (its socket in the test's
// directory) with one pane that runs a shell script, keys typed with send-keys, the mouse as
// SGR mouse reports, and the pane read back with capture-pane.
#ifndef QUORVEL_TESTS_TMUX_SESSION_H
#define QUORVEL_TESTS_TMUX_SESSION_H

#include <functional>
#include <string>
#include <vector>

struct CommandResult {
    int status = -1;     // exit status, 128 + signal when killed, -1 when it could not start
    std::string output;  // standard output and standard error together
};

// Runs a program (looked up in PATH) with standard input from /dev/null, waiting at most
// `timeoutMs`; a program still running then is killed.
CommandResult RunCommand(const std::vector<std::string>& args, int timeoutMs = 10000);

bool HaveTmux();

class TmuxSession {
public:
    // Starts the pane in `dir`, running `script` with /bin/sh.
    TmuxSession(const std::string& dir, const std::string& script, int cols = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }

    // The pane's rows, trailing blanks removed.
    std::vector<std::string> Screen();
    std::string ScreenText();
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& holds,
                 int timeoutMs = 5000);
    bool WaitForText(const std::string& text, int timeoutMs = 5000);
    // Until no row holds `text`.
    bool WaitForTextGone(const std::string& text, int timeoutMs = 5000);
    // Position of `text` on the pane (columns counted in characters).
    bool Find(const std::string& text, int* x, int* y);

    // tmux key names ("Enter", "M-f", "F10", "Tab", "End") or literal text.
    void Keys(const std::vector<std::string>& keys);
    void Literal(const std::string& text);
    // A left click (press and release) at a cell, and a wheel notch, as SGR mouse reports.
    void Click(int x, int y);
    void Wheel(int x, int y, bool towardsUser);

    // Alternate screen, mouse reporting, cursor shown, as tmux reports them ("0 0 1").
    std::string PaneModes();

    // Makes the pane that size, as a user resizing the terminal would.
    void Resize(int cols, int rows);
    // The pane's rows with the escape sequences of their colours and attributes (SGR), as
    // capture-pane -e gives them.
    std::vector<std::string> ScreenWithAttributes();

private:
    CommandResult Tmux(std::vector<std::string> args);

    std::string socket_;
    bool started_ = false;
};

// Counts the characters of a UTF-8 string.
size_t Utf8Length(const std::string& text);

#endif  // QUORVEL_TESTS_TMUX_SESSION_H
