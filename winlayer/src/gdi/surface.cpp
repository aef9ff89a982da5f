// The cell surface and the system colours: a fixed table of the classic Windows colours, the
// brushes that stand for them (a brush is a colour index + 1, as COLOR_WINDOW + 1 given as a
// class brush), and the way back from a COLORREF to a colour index.
#include "gdi/surface.h"

#include <algorithm>
#include <climits>

namespace winlayer {

namespace {

constexpr int kColorCount = COLOR_INFOBK + 1;

constexpr COLORREF kSystemColors[kColorCount] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_DESKTOP
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};

// Several indices share a colour; a colour found this way names the index most programs mean
// by it, so that SetTextColor(GetSysColor(COLOR_WINDOWTEXT)) keeps COLOR_WINDOWTEXT.
constexpr int kPreferredOrder[] = {
    COLOR_WINDOWTEXT, COLOR_WINDOW,  COLOR_BTNFACE, COLOR_GRAYTEXT,
    COLOR_HIGHLIGHT,  COLOR_DESKTOP, COLOR_INFOBK,  COLOR_3DLIGHT,
};

int Channel(COLORREF c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

}  // namespace

void Surface::Resize(int newCols, int newRows) {
    newCols = std::max(0, newCols);
    newRows = std::max(0, newRows);
    if (newCols == cols && newRows == rows)
        return;
    std::vector<Cell> next(static_cast<size_t>(newCols) * newRows);
    for (int y = 0; y < std::min(rows, newRows); ++y) {
        for (int x = 0; x < std::min(cols, newCols); ++x) {
            next[static_cast<size_t>(y) * newCols + x] = cells[static_cast<size_t>(y) * cols + x];
        }
        // A wide character cut by the new right edge goes blank.
        if (newCols > 0 && newCols < cols) {
            Cell& last = next[static_cast<size_t>(y) * newCols + newCols - 1];
            if (last.wide == 1)
                last = Cell{};
        }
    }
    cells = std::move(next);
    cols = newCols;
    rows = newRows;
}

int SystemColorIndex(COLORREF color) {
    color &= 0x00FFFFFF;
    for (int index : kPreferredOrder) {
        if (kSystemColors[index] == color)
            return index;
    }
    int best = COLOR_WINDOWTEXT;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < kColorCount; ++i) {
        long distance = 0;
        for (int shift : {0, 8, 16}) {
            long d = Channel(color, shift) - Channel(kSystemColors[i], shift);
            distance += d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace winlayer

extern "C" {

DWORD WINAPI GetSysColor(int nIndex) {
    if (nIndex < 0 || nIndex > COLOR_INFOBK)
        return 0;
    return winlayer::kSystemColors[nIndex];
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
    if (nIndex < 0 || nIndex > COLOR_INFOBK)
        return nullptr;
    return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(nIndex + 1));
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    // System colour brushes are shared and never freed; there are no other objects.
    return ho != nullptr ? TRUE : FALSE;
}

}  // extern "C"
