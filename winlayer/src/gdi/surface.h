// The character-cell surface behind a window's client area, and the device context that
// BeginPaint and GetDC hand out. A window's thread draws into its window's back surface with no
// lock held; EndPaint (and ReleaseDC) publish it, under a short lock, to the copy that the
// compositor reads on the driver's thread.
#ifndef WINLAYER_SURFACE_H
#define WINLAYER_SURFACE_H

#include <windows.h>

#include <vector>

#include "driver.h"

namespace winlayer {

struct Surface {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells;

    void Resize(int newCols, int newRows);  // keeps what still fits, fills the rest with blanks
    Cell* At(int x, int y) {
        if (x < 0 || y < 0 || x >= cols || y >= rows)
            return nullptr;
        return &cells[static_cast<size_t>(y) * cols + x];
    }
};

struct DeviceContext {
    HWND window = nullptr;
    Surface* surface = nullptr;        // the window's back surface (client area, cell 0,0 top left)
    RECT clip{};                       // client cells that drawing may touch
    int textColor = COLOR_WINDOWTEXT;  // system colour indices, set by SetTextColor/SetBkColor
    int bkColor = COLOR_WINDOW;
    int bkMode = OPAQUE;
    HGDIOBJ font = nullptr;  // SelectObject's; measuring in cells does not depend on it
    bool drew = false;       // something was drawn, so releasing the context shows it
};

// System colour index whose colour is `color` (the nearest one when none matches exactly).
int SystemColorIndex(COLORREF color);

}  // namespace winlayer

#endif  // WINLAYER_SURFACE_H
