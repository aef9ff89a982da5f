// The terminal driver's colours: the system colours of the classic Windows palette (indices
// COLOR_SCROLLBAR 0 .. COLOR_INFOBK 24) shown with the terminal's colours, in 256, 16 or 8
// colours, or with video attributes alone on a monochrome terminal or when NO_COLOR is set.
// Whatever the depth, the dialog face, the fields and lists, the caption, the focus, the
// selection and the mnemonic letters each look different from what surrounds them.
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
    // Whether the program draws with colours at all: the terminal has them and the user has
    // not asked for none (NO_COLOR set to a non-empty value, as no-color.org has it).
    static bool WantColors();

    // Call after setting up the terminal: after start_color when WantColors, else without it.
    void Init(bool colors);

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
    // Where the terminal cannot underline in colour (the Linux console), the mnemonic letters
    // take a colour of their own instead, kept here like cache_.
    bool underlineInColor_ = true;
    std::array<Entry, kSystemColors * kSystemColors> mnemonicCache_{};

    Entry Compute(int fg, int bg) const;
    Entry ComputeMnemonic(int fg, int bg) const;
    int Pair(short fg, short bg) const;
};

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_COLORS_H
