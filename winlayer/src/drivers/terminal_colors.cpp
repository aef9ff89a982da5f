// The terminal driver's colours: with 256 or 16 colours each system colour goes to the nearest
// colour of the terminal's palette, with 8 to a chosen one, and each pair of them to an ncurses
// colour pair allocated when first drawn. Where the terminal cannot tell two system colours
// apart, the text takes black or white; a monochrome terminal gets video attributes.
#include "terminal_colors.h"

#include <stdlib.h>
#include <term.h>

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

// System colour indices the palettes name.
enum SystemColor {
    kScrollBar = 0,
    kDesktop = 1,
    kActiveCaption = 2,
    kInactiveCaption = 3,
    kMenu = 4,
    kWindow = 5,
    kWindowFrame = 6,
    kMenuText = 7,
    kWindowText = 8,
    kCaptionText = 9,
    kActiveBorder = 10,
    kInactiveBorder = 11,
    kAppWorkspace = 12,
    kHighlight = 13,
    kHighlightText = 14,
    kButtonFace = 15,
    kButtonShadow = 16,
    kGrayText = 17,
    kButtonText = 18,
    kInactiveCaptionText = 19,
    kButtonHighlight = 20,
    kDarkShadow = 21,
    kLight = 22,
    kInfoText = 23,
    kInfoBackground = 24,
};

// Eight colours have one light colour (white, which terminals show light gray) and no gray, so
// the classic scheme, where the window is white and the dialog face light gray, cannot be kept:
// fields, lists and the main window's client area are black with white text, the faces white
// with black text, captions and the selection blue.
constexpr std::array<short, 25> kEightColors = {{
    COLOR_WHITE,   // scroll bar
    COLOR_CYAN,    // desktop
    COLOR_BLUE,    // active caption
    COLOR_BLACK,   // inactive caption
    COLOR_WHITE,   // menu
    COLOR_BLACK,   // window
    COLOR_BLACK,   // window frame
    COLOR_BLACK,   // menu text
    COLOR_WHITE,   // window text
    COLOR_WHITE,   // caption text
    COLOR_WHITE,   // active border
    COLOR_WHITE,   // inactive border
    COLOR_BLACK,   // application workspace
    COLOR_BLUE,    // highlight
    COLOR_WHITE,   // highlighted text
    COLOR_WHITE,   // button face
    COLOR_BLACK,   // button shadow
    COLOR_BLACK,   // gray text (dim)
    COLOR_BLACK,   // button text
    COLOR_WHITE,   // inactive caption text
    COLOR_WHITE,   // button highlight
    COLOR_BLACK,   // 3-D dark shadow
    COLOR_WHITE,   // 3-D light
    COLOR_BLACK,   // tooltip text
    COLOR_YELLOW,  // tooltip background
}};

// Whether a system colour, as a background, is one of the dark ones (captions, shadows,
// highlight) rather than a face or the window.
bool IsDarkBackground(int color) {
    return Brightness(kSystemPalette[color]) < 0x60;
}

bool UsableString(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<char*>(-1) && *capability;
}

}  // namespace

bool ColorTable::WantColors() {
    const char* noColor = getenv("NO_COLOR");
    if (noColor != nullptr && *noColor != '\0')
        return false;
    return has_colors();
}

void ColorTable::Init(bool colors) {
    cache_ = {};
    mnemonicCache_ = {};
    if (!colors || !has_colors() || COLORS < 8) {
        depth_ = Depth::Mono;
    } else if (COLORS >= 256) {
        depth_ = Depth::Full;
    } else if (COLORS >= 16) {
        depth_ = Depth::Sixteen;
    } else {
        depth_ = Depth::Eight;
    }
    // ncv lists the attributes that cannot be combined with colour; 2 is underline.
    char noColorVideo[] = "ncv";
    char underline[] = "smul";
    int ncv = tigetnum(noColorVideo);
    underlineInColor_ =
        UsableString(tigetstr(underline)) && (depth_ == Depth::Mono || ncv < 0 || (ncv & 2) == 0);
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
                terminalColor_[i] = kEightColors[i];
                break;
            case Depth::Mono:
                terminalColor_[i] = 0;
                break;
        }
    }
}

int ColorTable::Pair(short fg, short bg) const {
    int pair = alloc_pair(fg, bg);
    return pair > 0 ? pair : 0;
}

ColorTable::Entry ColorTable::Compute(int fg, int bg) const {
    Entry entry;
    entry.known = true;
    const Rgb& fgRgb = kSystemPalette[fg];
    if (depth_ == Depth::Mono) {
        // The faces (dialogs, menus, buttons) are shown reversed, so that the window's colour
        // (fields, lists, the main window) stands apart from them in normal video; the
        // selection is bold and underlined, which shows on either; dark backgrounds (captions,
        // shadows) are normal video, their text bold.
        if (bg == kHighlight) {
            entry.attrs |= A_BOLD | A_UNDERLINE;
        } else if (bg != kWindow && bg != kInfoBackground && !IsDarkBackground(bg)) {
            entry.attrs |= A_REVERSE;
        } else if (IsDarkBackground(bg) && !IsDarkBackground(fg)) {
            entry.attrs |= A_BOLD;
        }
        if (IsMidGray(fgRgb) && !IsDarkBackground(bg))
            entry.attrs |= A_DIM;
        return entry;
    }
    short fgColor = terminalColor_[fg];
    short bgColor = terminalColor_[bg];
    if (depth_ == Depth::Eight) {
        if (fg == kGrayText)
            entry.attrs |= A_DIM;
        // White text on the dark colours is the bright white where the terminal has it.
        if (fgColor == COLOR_WHITE && (bgColor == COLOR_BLUE || bgColor == COLOR_BLACK) &&
            (fg == kCaptionText || fg == kHighlightText))
            entry.attrs |= A_BOLD;
    }
    if (fgColor == bgColor && fg != bg) {
        // Two system colours the terminal cannot tell apart: the text takes black or white,
        // whichever stands out on the background.
        bool darkBg = depth_ == Depth::Eight ? (bgColor == COLOR_BLACK || bgColor == COLOR_BLUE)
                                             : IsDarkBackground(bg);
        short black = 0;
        short white = depth_ == Depth::Eight ? COLOR_WHITE : terminalColor_[kWindow];
        if (depth_ == Depth::Full || depth_ == Depth::Sixteen) {
            black = terminalColor_[kWindowText];
        }
        fgColor = darkBg ? white : black;
    }
    entry.pair = Pair(fgColor, bgColor);
    return entry;
}

ColorTable::Entry ColorTable::ComputeMnemonic(int fg, int bg) const {
    // Red on the light faces, yellow on the dark colours, bold: as far from the text beside it
    // as the terminal's colours go.
    Entry entry = Compute(fg, bg);
    short bgColor = terminalColor_[bg];
    bool darkBg = depth_ == Depth::Eight ? (bgColor == COLOR_BLACK || bgColor == COLOR_BLUE)
                                         : IsDarkBackground(bg);
    short mark = darkBg ? COLOR_YELLOW : COLOR_RED;
    if (depth_ == Depth::Full)
        mark = darkBg ? 226 : 160;
    entry.attrs |= A_BOLD;
    entry.pair = Pair(mark, bgColor);
    return entry;
}

void ColorTable::Style(int fg, int bg, unsigned flags, attr_t& attrs, int& pair) {
    if (fg < 0 || fg >= kSystemColors)
        fg = kDefaultFg;
    if (bg < 0 || bg >= kSystemColors)
        bg = kDefaultBg;
    bool colouredMnemonic = (flags & kCellUnderline) && !underlineInColor_ && depth_ != Depth::Mono;
    auto& cache = colouredMnemonic ? mnemonicCache_ : cache_;
    Entry& entry = cache[fg * kSystemColors + bg];
    if (!entry.known)
        entry = colouredMnemonic ? ComputeMnemonic(fg, bg) : Compute(fg, bg);
    attrs = entry.attrs;
    // A mnemonic is the one letter whose underline differs from its neighbours': on a
    // highlight that is underlined already (video attributes alone), it is the letter without.
    if ((flags & kCellUnderline) && !colouredMnemonic)
        attrs ^= A_UNDERLINE;
    if (flags & kCellBold)
        attrs |= A_BOLD;
    if (flags & kCellReverse)
        attrs ^= A_REVERSE;
    pair = entry.pair;
}

}  // namespace winlayer::terminal
