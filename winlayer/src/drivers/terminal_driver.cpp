// The terminal driver: shows the composed screen in the terminal with ncurses and reads its
// keyboard and mouse. Every ncurses call happens on the driver's thread; Wake, from any
// thread, only writes a byte to a pipe that ReadInput waits on beside the terminal.
#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "terminal_colors.h"
#include "terminal_glyphs.h"
#include "terminal_keys.h"
#include "terminal_restore.h"

namespace winlayer {
namespace {

// ncurses drives one terminal per process here: a second driver is refused.
std::atomic<bool> g_driverAlive{false};

bool SameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.flags == b.flags && a.wide == b.wide &&
           a.marks[0] == b.marks[0] && a.marks[1] == b.marks[1];
}

class TerminalDriver final : public Driver {
public:
    TerminalDriver() = default;
    ~TerminalDriver() override;
    TerminalDriver(const TerminalDriver&) = delete;
    TerminalDriver& operator=(const TerminalDriver&) = delete;

    bool Open();

    void Present(const ScreenBuffer& screen) override;
    bool ReadInput(InputEvent& event, int timeoutMs) override;
    void GetSize(int& cols, int& rows) override;
    void Wake() override;

private:
    bool TerminalSize(int& cols, int& rows) const;
    // The modes the driver sets beyond ncurses' own: mouse reports of presses, releases and
    // motion with a button held (so that a drag can be followed), in the SGR form, bracketed
    // paste, so that a line break in pasted text does not press Enter, and explicit
    // bidirectional mode.
    std::string ModesOn() const;
    std::string ModesOff() const;
    void WriteModes();
    void WriteBytes(const std::string& bytes);
    // Back from a stop (Ctrl+Z, then fg): every mode is set again and the screen redrawn.
    void Resume();
    bool ApplyResize(InputEvent& event);
    void DrawRow(const ScreenBuffer& screen, int y, int drawCols);
    // Whether every cell of the row shows in the cells the layer gave it on any terminal.
    bool RowSureOfWidths(const Cell* row, int cols) const;
    void DrainWakePipe();

    SCREEN* screen_ = nullptr;
    int wakePipe_[2] = {-1, -1};
    bool signalsCaught_ = false;
    bool utf8_ = false;
    bool bracketedPaste_ = false;
    bool mouse_ = false;
    bool inputClosed_ = false;  // the terminal hung up: only Wake and time-outs are left
    int cursorVisibility_ = -1;
    int reportedCols_ = 0;  // the size the layer last heard of
    int reportedRows_ = 0;
    terminal::ColorTable colors_;
    terminal::KeyReader keys_;
    // What the terminal shows now, so that Present redraws only the rows that changed.
    std::vector<Cell> shown_;
    int shownCols_ = 0;
    int shownRows_ = 0;
};

bool TerminalDriver::Open() {
    // The locale only decides how characters reach the terminal (UTF-8 or not); the
    // program's own text stays 8-bit whatever it is.
    setlocale(LC_CTYPE, "");
    utf8_ = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    terminal::CatchSignals(STDOUT_FILENO, wakePipe_[1]);
    signalsCaught_ = true;

    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr)
        return false;
    set_term(screen_);
    // From here on, however the process ends, the terminal is given back.
    const char* pasteOn = tigetstr("BE");
    bracketedPaste_ = pasteOn != nullptr && pasteOn != reinterpret_cast<char*>(-1);
    const char* mouseKey = tigetstr("kmous");
    const char* mouseMode = tigetstr("XM");
    mouse_ = (mouseKey != nullptr && mouseKey != reinterpret_cast<char*>(-1)) ||
             (mouseMode != nullptr && mouseMode != reinterpret_cast<char*>(-1));
    terminal::ArmRestore(ModesOff());

    // Ctrl+C and Ctrl+\ stay signals, as in any terminal program; the handlers give the
    // terminal back before the process ends.
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);  // the cursor keys send their application sequences
    meta(stdscr, TRUE);
    typeahead(-1);  // the input is read here, never by ncurses
    // Ctrl+S and Ctrl+Q are keys, not flow control that would freeze the screen.
    struct termios modes {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
        def_prog_mode();
    }
    bool colors = terminal::ColorTable::WantColors();
    if (colors)
        start_color();
    colors_.Init(colors);

    WriteModes();
    keys_.Init(STDIN_FILENO, utf8_);

    TerminalSize(reportedCols_, reportedRows_);
    return true;
}

TerminalDriver::~TerminalDriver() {
    if (screen_ != nullptr) {
        WriteBytes(ModesOff());
        endwin();
    }
    if (signalsCaught_)
        terminal::ReleaseSignals();
    if (screen_ != nullptr)
        delscreen(screen_);
    for (int fd : wakePipe_) {
        if (fd >= 0)
            close(fd);
    }
    g_driverAlive.store(false);
}

std::string TerminalDriver::ModesOn() const {
    // Explicit bidirectional mode: a terminal that reorders right-to-left text by itself (the
    // implicit mode, VTE's default) shows each character in the cell it is written to, as the
    // layer laid it out; terminals without bidirectional support ignore the mode.
    std::string on = "\033[8l";
    if (mouse_)
        on += "\033[?1002h\033[?1006h";
    if (bracketedPaste_)
        on += "\033[?2004h";
    return on;
}

std::string TerminalDriver::ModesOff() const {
    std::string off = "\033[8h";  // back to the implicit mode, the terminals' default
    if (mouse_)
        off += "\033[?1006l\033[?1002l\033[?1000l";
    if (bracketedPaste_)
        off += "\033[?2004l";
    return off;
}

void TerminalDriver::WriteBytes(const std::string& bytes) {
    fflush(stdout);  // after whatever ncurses or stdio still holds
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

void TerminalDriver::WriteModes() {
    WriteBytes(ModesOn());
}

void TerminalDriver::Resume() {
    // The stop gave the terminal back behind ncurses' back: the alternate screen left, the
    // shell's modes, keypad and cursor restored. ncurses still believes itself in charge, so
    // only that is set again, here. (Leaving through endwin first would leave the alternate
    // screen a second time, on the shell's own screen, and put the shell's cursor back where
    // the program started: the next prompt would then overwrite the lines since.)
    reset_prog_mode();
    const char* enterScreen = tigetstr("smcup");
    if (enterScreen != nullptr && enterScreen != reinterpret_cast<char*>(-1)) {
        putp(enterScreen);
        fflush(stdout);  // putp writes through stdio, ncurses' redraw below through its own buffer
    }
    // ncurses sends a cursor or keypad change only when it differs from what it believes the
    // terminal has: each is turned to the state the stop left, then back.
    curs_set(1);
    keypad(stdscr, FALSE);
    keypad(stdscr, TRUE);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    WriteModes();
    shown_.clear();  // the next frame is drawn whole
    cursorVisibility_ = -1;
}

bool TerminalDriver::TerminalSize(int& cols, int& rows) const {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        cols = size.ws_col;
        rows = size.ws_row;
        return true;
    }
    cols = COLS;
    rows = LINES;
    return false;
}

void TerminalDriver::GetSize(int& cols, int& rows) {
    TerminalSize(cols, rows);
}

void TerminalDriver::Wake() {
    char byte = 'w';
    ssize_t ignored = write(wakePipe_[1], &byte, 1);  // a full pipe wakes the reader just as well
    (void)ignored;
}

void TerminalDriver::DrainWakePipe() {
    char bytes[64];
    while (read(wakePipe_[0], bytes, sizeof bytes) > 0) {
    }
}

bool TerminalDriver::ApplyResize(InputEvent& event) {
    int cols = 0, rows = 0;
    if (!TerminalSize(cols, rows))
        return false;
    if (cols != COLS || rows != LINES)
        resizeterm(rows, cols);
    shown_.clear();  // the screen is redrawn in full at the new size
    if (cols == reportedCols_ && rows == reportedRows_)
        return false;
    reportedCols_ = cols;
    reportedRows_ = rows;
    event = InputEvent{};
    event.kind = InputEvent::Resize;
    event.cols = cols;
    event.rows = rows;
    return true;
}

bool TerminalDriver::ReadInput(InputEvent& event, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (terminal::TakeResume())
            Resume();
        if (terminal::TakeResize() && ApplyResize(event))
            return true;
        if (!inputClosed_ && keys_.Read(event, 0)) {
            if (event.kind != InputEvent::Resize)
                return true;
            // ncurses noticed a resize too; the layer hears of each new size once.
            if (ApplyResize(event))
                return true;
            continue;
        }
        int waitMs = -1;  // a negative time-out waits until input or Wake
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int ready = poll(fds, inputClosed_ ? 1 : 2, waitMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0)
            return false;
        if (ready < 0)
            continue;  // a signal: a resize is looked at on the next turn
        if (fds[0].revents != 0) {
            DrainWakePipe();
            if (terminal::TakeResume())
                Resume();
            if (terminal::TakeResize() && ApplyResize(event))
                return true;
            return false;  // woken
        }
        if (inputClosed_)
            continue;
        int available = 0;
        bool hungUp = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        bool endOfInput = (fds[1].revents & POLLIN) != 0 &&
                          ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available == 0;
        if (hungUp || endOfInput) {
            // The terminal went away: the program is asked to end, once, and the terminal is
            // not read again (it would report ready for ever).
            inputClosed_ = true;
            event = InputEvent{};
            event.kind = InputEvent::Quit;
            return true;
        }
    }
}

void TerminalDriver::DrawRow(const ScreenBuffer& screen, int y, int drawCols) {
    cchar_t glyph;
    attr_t attrs = 0;
    int pair = 0;
    for (int x = 0; x < drawCols;) {
        const Cell& cell = screen.At(x, y);
        colors_.Style(cell.fg, cell.bg, cell.flags, attrs, pair);
        if (cell.wide == 2) {
            // The second half of a wide character whose first half is not there.
            terminal::CellGlyph(U' ', false, utf8_, attrs, pair, glyph);
            mvwadd_wch(stdscr, y, x, &glyph);
            ++x;
            continue;
        }
        bool wide = cell.wide == 1 && x + 1 < drawCols;
        int used = terminal::CellGlyph(cell.ch, wide, utf8_, attrs, pair, glyph, cell.marks);
        mvwadd_wch(stdscr, y, x, &glyph);
        if (wide && used == 1) {
            const Cell& second = screen.At(x + 1, y);
            colors_.Style(second.fg, second.bg, second.flags, attrs, pair);
            terminal::CellGlyph(U' ', false, utf8_, attrs, pair, glyph);
            mvwadd_wch(stdscr, y, x + 1, &glyph);
        }
        x += wide ? 2 : 1;
    }
}

bool TerminalDriver::RowSureOfWidths(const Cell* row, int cols) const {
    for (int x = 0; x < cols; ++x) {
        if (!terminal::SureOfWidth(row[x].ch, row[x].marks, utf8_))
            return false;
    }
    return true;
}

void TerminalDriver::Present(const ScreenBuffer& screen) {
    int termRows = 0, termCols = 0;
    getmaxyx(stdscr, termRows, termCols);
    const int drawCols = screen.cols < termCols ? screen.cols : termCols;
    const int drawRows = screen.rows < termRows ? screen.rows : termRows;
    if (screen.cells.size() < static_cast<size_t>(screen.cols) * screen.rows)
        return;

    bool full = shown_.size() != screen.cells.size() || shownCols_ != screen.cols ||
                shownRows_ != screen.rows;
    if (full)
        werase(stdscr);  // also blanks what the screen buffer does not cover
    // Rows that some terminal may lay out otherwise than the layer, now or as shown before: each
    // is sent whole, after the others (see below).
    std::vector<int> unsure;
    for (int y = 0; y < drawRows; ++y) {
        const Cell* now = &screen.cells[static_cast<size_t>(y) * screen.cols];
        const Cell* before = full ? nullptr : &shown_[static_cast<size_t>(y) * screen.cols];
        if (before != nullptr) {
            bool same = true;
            for (int x = 0; x < screen.cols && same; ++x)
                same = SameCell(now[x], before[x]);
            if (same)
                continue;
        }
        if (!RowSureOfWidths(now, drawCols) ||
            (before != nullptr && !RowSureOfWidths(before, drawCols))) {
            unsure.push_back(y);
            continue;
        }
        DrawRow(screen, y, drawCols);
    }
    shown_ = screen.cells;
    shownCols_ = screen.cols;
    shownRows_ = screen.rows;

    bool caretShown = screen.caretX >= 0 && screen.caretY >= 0 && screen.caretX < drawCols &&
                      screen.caretY < drawRows;
    int visibility = caretShown ? 1 : 0;
    if (visibility != cursorVisibility_) {
        curs_set(visibility);
        cursorVisibility_ = visibility;
    }
    int cursorY = termRows - 1, cursorX = termCols - 1;  // out of the way where it cannot be hidden
    if (caretShown) {
        cursorY = screen.caretY;
        cursorX = screen.caretX;
    }
    if (cursorY >= 0 && cursorX >= 0)
        wmove(stdscr, cursorY, cursorX);
    wnoutrefresh(stdscr);
    doupdate();

    // An unsure row is sent on its own and in full (ncurses is told that the terminal's copy of
    // it is lost), so that the terminal lays it out the same way each time, and nothing of an
    // earlier layout stays beside it. Where the terminal's cursor is after it depends on the
    // terminal's widths: it is then put back by absolute addressing, before ncurses moves it
    // relative to where it believes it is.
    for (int y : unsure) {
        wredrawln(stdscr, y, 1);
        DrawRow(screen, y, drawCols);
        if (cursorY >= 0 && cursorX >= 0)
            wmove(stdscr, cursorY, cursorX);
        wnoutrefresh(stdscr);
        doupdate();
        if (cursorY >= 0 && cursorX >= 0)
            mvcur(-1, -1, cursorY, cursorX);
    }
    if (!unsure.empty())
        doupdate();  // sends the last move
}

// Whether standard input and output are a terminal that ncurses can drive: a terminal type the
// terminfo database knows, with cursor addressing. Asked of terminfo with an error return, so
// that ncurses never ends the process itself; the description is freed again before newterm.
bool TerminalUsable(std::string& reason) {
    if (!isatty(STDIN_FILENO)) {
        reason = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        reason = "standard output is not a terminal";
        return false;
    }
    const char* type = getenv("TERM");
    if (type == nullptr || *type == '\0') {
        reason = "TERM is not set, so the terminal's type is unknown";
        return false;
    }
    int status = 0;
    if (setupterm(type, STDOUT_FILENO, &status) != OK) {
        if (status == 0)
            reason =
                std::string("the terminal type \"") + type + "\" is not in the terminfo database";
        else if (status == 1)
            reason = std::string("the terminal type \"") + type + "\" is a hard-copy terminal";
        else
            reason = "the terminfo database cannot be found";
        return false;
    }
    const char* cursorAddress = tigetstr("cup");
    bool addressable =
        cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1) && *cursorAddress;
    del_curterm(cur_term);
    if (!addressable) {
        reason = std::string("the terminal type \"") + type + "\" cannot move the cursor";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Driver> MakeTerminalDriver(std::string* whyNot) {
    std::string reason;
    if (!TerminalUsable(reason)) {
        if (whyNot != nullptr)
            *whyNot = reason;
        return nullptr;
    }
    bool expected = false;
    if (!g_driverAlive.compare_exchange_strong(expected, true)) {
        if (whyNot != nullptr)
            *whyNot = "the terminal is in use already";
        return nullptr;
    }
    auto driver = std::make_unique<TerminalDriver>();
    if (!driver->Open()) {
        if (whyNot != nullptr)
            *whyNot = "the terminal could not be set up";
        return nullptr;  // the destructor undoes what was done
    }
    return driver;
}

}  // namespace winlayer
