// The terminal driver's colours: each system colour goes to the nearest colour of the
// terminal's palette, and each pair of them to an ncurses colour pair allocated when first
// drawn. Where the terminal cannot tell two system colours apart, attributes keep text legible.
#include "terminal_colors.h"

namespace winlayer::terminal {
namespace {

struct Rgb {
    int r, g, b;
};

// The classic Windows colour scheme, by system colour index.
constexpr std::array<Rgb, 25> kSystemPalette = {{
    {0xC0, 0xC0, 0xC0},  // 0 scroll bar
    {0x00, 0x80, 0x80},  // 1 desktop
    {0x00, 0x00, 0x80},  // 2 active caption
    {0x80, 0x80, 0x80},  // 3 inactive caption
    {0xC0, 0xC0, 0xC0},  // 4 menu
    {0xFF, 0xFF, 0xFF},  // 5 window
    {0x00, 0x00, 0x00},  // 6 window frame
    {0x00, 0x00, 0x00},  // 7 menu text
    {0x00, 0x00, 0x00},  // 8 window text
    {0xFF, 0xFF, 0xFF},  // 9 caption text
    {0xC0, 0xC0, 0xC0},  // 10 active border
    {0xC0, 0xC0, 0xC0},  // 11 inactive border
    {0x80, 0x80, 0x80},  // 12 application workspace
    {0x00, 0x00, 0x80},  // 13 highlight
    {0xFF, 0xFF, 0xFF},  // 14 highlighted text
    {0xC0, 0xC0, 0xC0},  // 15 button face
    {0x80, 0x80, 0x80},  // 16 button shadow
    {0x80, 0x80, 0x80},  // 17 gray text
    {0x00, 0x00, 0x00},  // 18 button text
    {0xC0, 0xC0, 0xC0},  // 19 inactive caption text
    {0xFF, 0xFF, 0xFF},  // 20 button highlight
    {0x00, 0x00, 0x00},  // 21 3-D dark shadow
    {0xC0, 0xC0, 0xC0},  // 22 3-D light
    {0x00, 0x00, 0x00},  // 23 tooltip text
    {0xFF, 0xFF, 0xE1},  // 24 tooltip background
}};

constexpr int kDefaultFg = 8;  // window text
constexpr int kDefaultBg = 5;  // window

// The sixteen colours of a 16-colour terminal in ncurses order (black, red, green, yellow,
// blue, magenta, cyan, white, then the bright ones), as the VGA palette has them.
constexpr std::array<Rgb, 16> kAnsiPalette = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

int Distance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

int Brightness(const Rgb& c) {
    return (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
}

bool IsMidGray(const Rgb& c) {
    return c.r == c.g && c.g == c.b && c.r > 0x40 && c.r < 0xB0;
}

// Colour 16..255 of the xterm 256-colour palette: a 6x6x6 cube, then 24 grays. The first 16
// are left out because every terminal theme redefines them.
Rgb Xterm256(int index) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        int v = 8 + 10 * (index - 232);
        return {v, v, v};
    }
    int cube = index - 16;
    return {kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]};
}

short Nearest(const Rgb& color, int first, int last, Rgb (*paletteAt)(int)) {
    int best = first;
    int bestDistance = Distance(color, paletteAt(first));
    for (int i = first + 1; i <= last; ++i) {
        int d = Distance(color, paletteAt(i));
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return static_cast<short>(best);
}

Rgb AnsiAt(int index) {
    return kAnsiPalette[index];
}

}  // namespace

void ColorTable::Init() {
    cache_ = {};
    if (!has_colors() || COLORS < 8) {
        depth_ = Depth::Mono;
    } else if (COLORS >= 256) {
        depth_ = Depth::Full;
    } else if (COLORS >= 16) {
        depth_ = Depth::Sixteen;
    } else {
        depth_ = Depth::Eight;
    }
    for (int i = 0; i < kSystemColors; ++i) {
        const Rgb& c = kSystemPalette[i];
        switch (depth_) {
            case Depth::Full:
                terminalColor_[i] = Nearest(c, 16, 255, Xterm256);
                break;
            case Depth::Sixteen:
                terminalColor_[i] = Nearest(c, 0, 15, AnsiAt);
                break;
            case Depth::Eight:
                // Eight colours have no gray: shadows and gray captions go black, so that they
                // still stand apart from the light gray faces.
                terminalColor_[i] = IsMidGray(c) ? COLOR_BLACK : Nearest(c, 0, 7, AnsiAt);
                break;
            case Depth::Mono:
                terminalColor_[i] = 0;
                break;
        }
    }
}

ColorTable::Entry ColorTable::Compute(int fg, int bg) const {
    Entry entry;
    entry.known = true;
    const Rgb& fgRgb = kSystemPalette[fg];
    const Rgb& bgRgb = kSystemPalette[bg];
    if (depth_ == Depth::Mono) {
        // Light text on a dark screen is the terminal's normal look: a dark background
        // (captions, highlights, shadows) is shown reversed.
        if (Brightness(bgRgb) < 0x60)
            entry.attrs |= A_REVERSE;
        if (IsMidGray(fgRgb))
            entry.attrs |= A_DIM;
        return entry;
    }
    short fgColor = terminalColor_[fg];
    short bgColor = terminalColor_[bg];
    if (depth_ == Depth::Eight) {
        if (IsMidGray(fgRgb)) {
            fgColor = COLOR_BLACK;
            entry.attrs |= A_DIM;  // gray text: dim black on the light faces
        }
        if (fgColor == bgColor && Distance(fgRgb, bgRgb) != 0) {
            if (Brightness(fgRgb) > Brightness(bgRgb)) {
                entry.attrs |= A_BOLD;  // the bright form of the same colour
            } else {
                fgColor = bgColor == COLOR_BLACK ? COLOR_WHITE : COLOR_BLACK;
            }
        }
    }
    int pair = alloc_pair(fgColor, bgColor);
    entry.pair = pair > 0 ? pair : 0;
    return entry;
}

void ColorTable::Style(int fg, int bg, unsigned flags, attr_t& attrs, int& pair) {
    if (fg < 0 || fg >= kSystemColors)
        fg = kDefaultFg;
    if (bg < 0 || bg >= kSystemColors)
        bg = kDefaultBg;
    Entry& entry = cache_[fg * kSystemColors + bg];
    if (!entry.known)
        entry = Compute(fg, bg);
    attrs = entry.attrs;
    if (flags & kCellUnderline)
        attrs |= A_UNDERLINE;
    if (flags & kCellBold)
        attrs |= A_BOLD;
    if (flags & kCellReverse)
        attrs ^= A_REVERSE;
    pair = entry.pair;
}

}  // namespace winlayer::terminal
