// The one internal boundary between the layer and a screen: a driver presents composed cells,
// reads input with a time-out and tells the screen's size. Drivers see nothing of windows.
#ifndef WINLAYER_DRIVER_H
#define WINLAYER_DRIVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace winlayer {

struct Cell {
    char32_t ch = U' ';  // never a control character
    uint8_t fg = 8;      // system colour index (COLOR_WINDOWTEXT)
    uint8_t bg = 5;      // system colour index (COLOR_WINDOW)
    uint8_t flags = 0;   // CellFlag bits (paint.h)
    uint8_t wide = 0;    // 1: first half of a wide character; 2: its second half (not drawn)
    // Zero-width characters (combining marks, joiners, variation selectors) drawn in the same
    // cell after `ch`; 0 ends them.
    char32_t marks[2] = {0, 0};
};

struct ScreenBuffer {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells;       // rows * cols, row by row
    int caretX = -1, caretY = -1;  // where the terminal cursor goes; -1 hides it
    Cell& At(int x, int y) { return cells[static_cast<size_t>(y) * cols + x]; }
    const Cell& At(int x, int y) const { return cells[static_cast<size_t>(y) * cols + x]; }
};

enum InputModifier : unsigned { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

struct InputEvent {
    enum Kind { None, Key, MouseDown, MouseUp, MouseMove, Wheel, Resize, Paste, Quit } kind = None;
    int vk = 0;              // Key: virtual key (VK_xxx; 'A'..'Z', '0'..'9' for those keys)
    unsigned mods = 0;       // InputModifier bits
    std::string text;        // Key: the 8-bit bytes the key types (may be empty); Paste: the text
    int x = 0, y = 0;        // mouse: screen cell
    int button = 0;          // mouse: 0 left, 1 right
    int delta = 0;           // Wheel: WHEEL_DELTA multiples, positive away from the user
    int cols = 0, rows = 0;  // Resize
};

// A key event: virtual key `vk` with InputModifier bits `mods`, typing `text`.
inline InputEvent KeyEvent(int vk, unsigned mods, std::string text) {
    InputEvent event;
    event.kind = InputEvent::Key;
    event.vk = vk;
    event.mods = mods;
    event.text = std::move(text);
    return event;
}

class Driver {
public:
    virtual ~Driver() = default;
    virtual void Present(const ScreenBuffer& screen) = 0;
    // Waits up to `timeoutMs` (negative: without a bound) for input; true with `event` filled
    // when some arrived.
    virtual bool ReadInput(InputEvent& event, int timeoutMs) = 0;
    virtual void GetSize(int& cols, int& rows) = 0;
    // Makes a ReadInput that is waiting return at once (from another thread).
    virtual void Wake() = 0;
};

// The terminal driver; null when standard input and output are not a terminal that it can
// drive, and then `whyNot` (when given) says why in a few words.
std::unique_ptr<Driver> MakeTerminalDriver(std::string* whyNot = nullptr);
std::unique_ptr<Driver> MakeHeadlessDriver(int cols, int rows);

}  // namespace winlayer

#endif  // WINLAYER_DRIVER_H
