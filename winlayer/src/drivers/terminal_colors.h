// The terminal driver's colours: the system colours of the classic Windows palette (indices
// COLOR_SCROLLBAR 0 .. COLOR_INFOBK 24) shown with the nearest colours the terminal has, in
// 256, 16 or 8 colours, or with video attributes on a monochrome terminal.
#ifndef WINLAYER_TERMINAL_COLORS_H
#define WINLAYER_TERMINAL_COLORS_H

#include <curses.h>

#include <array>

namespace winlayer::terminal {

// The CellFlag bits of winlayer/paint.h, which cannot be included here: it brings windows.h,
// whose macros clash with curses.h.
constexpr unsigned kCellUnderline = 1;
constexpr unsigned kCellBold = 2;
constexpr unsigned kCellReverse = 4;

class ColorTable {
public:
    // Call after start_color (or without it on a terminal that has no colours).
    void Init();

    // The attributes and colour pair a cell of system colours `fg` on `bg` is drawn with;
    // `flags` are the cell's CellFlag bits.
    void Style(int fg, int bg, unsigned flags, attr_t& attrs, int& pair);

private:
    static constexpr int kSystemColors = 25;
    enum class Depth { Mono, Eight, Sixteen, Full } depth_ = Depth::Mono;
    std::array<short, kSystemColors> terminalColor_{};  // nearest terminal colour of each
    struct Entry {
        bool known = false;
        attr_t attrs = A_NORMAL;
        int pair = 0;
    };
    std::array<Entry, kSystemColors * kSystemColors> cache_{};  // [fg * 25 + bg]

    Entry Compute(int fg, int bg) const;
};

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_COLORS_H
