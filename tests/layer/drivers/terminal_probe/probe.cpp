// A small program for the terminal driver's tests, run inside tmux: it shows a title row, a
// line of sample text, the last input event and the screen size, and ends on 'q'. Typing 'w'
// makes another thread wake the next, long wait for input.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "driver.h"

namespace {

using winlayer::Cell;
using winlayer::InputEvent;
using winlayer::ScreenBuffer;

constexpr int kWindowText = 8;  // system colour indices
constexpr int kWindow = 5;
constexpr int kCaptionText = 9;
constexpr int kActiveCaption = 2;
constexpr unsigned kBold = 2;  // cell flags
constexpr unsigned kUnderline = 1;

// Gives up after this long without being told to end, so that a broken test cannot leave it.
constexpr auto kLifetime = std::chrono::seconds(120);

// Writes one cell per character rightwards from x and stops at the right or bottom edge without
// wrapping. Only the upper bounds are checked, so callers must pass x and y of zero or more.
void Put(ScreenBuffer& screen, int x, int y, const std::u32string& text, int fg = kWindowText,
         int bg = kWindow, unsigned flags = 0) {
    for (char32_t ch : text) {
        if (x >= screen.cols || y >= screen.rows)
            return;
        bool wide = ch >= 0x2E80 && ch <= 0x9FFF;  // the sample's CJK character
        Cell& cell = screen.At(x, y);
        cell = Cell{ch, static_cast<uint8_t>(fg), static_cast<uint8_t>(bg),
                    static_cast<uint8_t>(flags), static_cast<uint8_t>(wide ? 1 : 0)};
        ++x;
        // A wide character takes two cells holding the same character and colours, marked 1 and 2.
        // In the sample row the CJK character goes to columns 16 and 17, so the space after it
        // lands in 18.
        if (wide && x < screen.cols) {
            Cell& second = screen.At(x, y);
            second = cell;
            second.wide = 2;
            ++x;
        }
    }
}

// Widens each char on its own, without decoding UTF-8, so the text must be 7-bit. Event text meets
// this because Describe turns it into hex first.
std::u32string Ascii(const std::string& text) {
    return std::u32string(text.begin(), text.end());
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // Unsigned, because a negative char would be sign-extended and print as eight digits, of which
    // the buffer would keep only "ff".
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string Describe(const InputEvent& e) {
    char line[256];
    switch (e.kind) {
        case InputEvent::Key:
            std::snprintf(line, sizeof line, "key vk=%d mods=%u text=%s", e.vk, e.mods,
                          Hex(e.text).c_str());
            break;
        case InputEvent::MouseDown:
        case InputEvent::MouseUp:
            std::snprintf(line, sizeof line, "%s %d,%d button %d mods=%u",
                          e.kind == InputEvent::MouseDown ? "down" : "up", e.x, e.y, e.button,
                          e.mods);
            break;
        case InputEvent::MouseMove:
            std::snprintf(line, sizeof line, "move %d,%d", e.x, e.y);
            break;
        case InputEvent::Wheel:
            std::snprintf(line, sizeof line, "wheel %d at %d,%d", e.delta, e.x, e.y);
            break;
        case InputEvent::Resize:
            std::snprintf(line, sizeof line, "resize %dx%d", e.cols, e.rows);
            break;
        case InputEvent::Paste:
            // At most 200 digits, which is 100 pasted bytes. With the 11 characters before them
            // the line still fits the buffer.
            std::snprintf(line, sizeof line, "paste text=%s", Hex(e.text).substr(0, 200).c_str());
            break;
        case InputEvent::Quit:
            std::snprintf(line, sizeof line, "quit");
            break;
        case InputEvent::None:
            std::snprintf(line, sizeof line, "none");
            break;
    }
    return line;
}

ScreenBuffer Compose(int cols, int rows, int eventCount, const std::string& lastEvent) {
    ScreenBuffer screen;
    screen.cols = cols;
    screen.rows = rows;
    screen.cells.assign(static_cast<size_t>(cols) * rows, Cell{});
    // The blanks come first so that the caption colours span the whole row; the title then
    // overwrites the left end.
    for (int x = 0; x < cols; ++x)
        Put(screen, x, 0, U" ", kCaptionText, kActiveCaption);
    Put(screen, 0, 0, U"Quorvel terminal probe", kCaptionText, kActiveCaption, kBold);
    // An Escape cell stands where a careless driver would start a control sequence.
    Put(screen, 0, 1, U"sample: abc \u00e9 \u20ac \u4e2d \ufffd \x1b[7m end");
    Put(screen, 0, 2, Ascii("event " + std::to_string(eventCount) + ": " + lastEvent));
    Put(screen, 0, 3,
        Ascii("size " + std::to_string(cols) + "x" + std::to_string(rows) + " pid " +
              std::to_string(getpid())));
    Put(screen, 0, 4, U"\u250c\u2500\u2510 box");
    Put(screen, 0, 5, U"styles:");
    Put(screen, 8, 5, U"under", kWindowText, kWindow, kUnderline);
    // With seven rows or more, the last row lies below the styles line in row 5 and overwrites
    // nothing.
    if (rows > 6) {
        Put(screen, 0, rows - 1, U"last row");
        // Put does not check for a negative x, which a narrower screen would give here.
        if (cols >= 3)
            Put(screen, cols - 3, rows - 1, U"END");
    }
    return screen;
}

}  // namespace

int main() {
    auto driver = winlayer::MakeTerminalDriver();
    if (!driver)
        return 2;
    int cols = 0, rows = 0;
    driver->GetSize(cols, rows);
    int eventCount = 0;
    std::string lastEvent = "none";
    std::thread waker;
    bool wakeExpected = false;
    auto wakeStart = std::chrono::steady_clock::now();
    const auto end = std::chrono::steady_clock::now() + kLifetime;
    while (std::chrono::steady_clock::now() < end) {
        driver->Present(Compose(cols, rows, eventCount, lastEvent));
        InputEvent event;
        // The short wait lets the loop check its deadline about once a second. The long one makes
        // a wake stand out: the row then shows roughly 200 ms, against about 20000 if the wait
        // simply ran out.
        if (!driver->ReadInput(event, wakeExpected ? 20000 : 1000)) {
            if (wakeExpected) {
                auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - wakeStart);
                lastEvent = "woken after " + std::to_string(waited.count()) + " ms";
                ++eventCount;
                wakeExpected = false;
                // The thread must be joined before another 'w' starts one, since assigning to a
                // joinable std::thread ends the program.
                waker.join();
            }
            continue;
        }
        if (event.kind == InputEvent::Key && event.mods == 0 && event.text == "q")
            break;
        // The new size is used by the next Compose, and the event is still described and counted
        // below.
        if (event.kind == InputEvent::Resize) {
            cols = event.cols;
            rows = event.rows;
        }
        if (event.kind == InputEvent::Key && event.mods == 0 && event.text == "w" &&
            !wakeExpected) {
            wakeExpected = true;
            wakeStart = std::chrono::steady_clock::now();
            // The pause gives the loop time to draw and enter its long wait before Wake is called.
            // The thread holds a reference to driver, so it has to finish before main returns.
            waker = std::thread([&driver] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                driver->Wake();
            });
        }
        lastEvent = Describe(event);
        ++eventCount;
    }
    // Reached with a thread still unjoined when 'q' or the deadline ends the loop before the wake
    // was seen. Destroying a joinable std::thread would terminate the program.
    if (waker.joinable())
        waker.join();
    return 0;
}
