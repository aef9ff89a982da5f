// Painting a window (user/paint_dc.cpp): redraw switched on and off, and a window's back
// surface published for the compositor.
#ifndef WINLAYER_PAINT_DC_H
#define WINLAYER_PAINT_DC_H

#include <windows.h>

namespace winlayer {

// WM_SETREDRAW as DefWindowProcA carries it out.
void SetRedraw(HWND hwnd, bool on);

// Publishes the back surface of a window (EndPaint, ReleaseDC).
void PublishSurface(HWND hwnd);

}  // namespace winlayer

#endif  // WINLAYER_PAINT_DC_H
