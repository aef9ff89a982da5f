// Window frames (frame.cpp): the non-client geometry of windows in cells, hit-testing, the
// menu bar views, and drawing frames and shadows into the composed screen.
#ifndef WINLAYER_USER_FRAME_H
#define WINLAYER_USER_FRAME_H

#include <windows.h>

#include "driver.h"
#include "user/window_internal.h"

namespace winlayer {

// ---- Geometry (cells) ----------------------------------------------------------------------
struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool HasCaption(const Window& w);
bool HasSideFrame(const Window& w);  // top-level: line frame on the left, right and bottom
bool HasChildBox(const Window& w);   // child: a one-cell box as its non-client area
bool CastsShadow(const Window& w);
Insets NonClientInsets(const Window& w);
// The frame of a top-level window of these styles without a menu bar, before it is created.
Insets TopLevelInsets(DWORD style, DWORD exStyle);
// Window rectangle in screen cells.
RECT WindowScreenRectLocked(const Window* w);
// Every top-level window the user can see is kept on the screen: moved left and up from where
// the program placed it as far as needed, never past the top left, so that a window larger than
// the screen still shows its caption. Hidden, it stays where it was placed; when the screen
// grows it goes back towards that place. The first acts on one window, the second on all.
void KeepOnScreenLocked(Window* w);
void KeepTopLevelsOnScreenLocked();
// Client area in screen cells.
RECT ClientScreenRectLocked(const Window* w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
// Hit-test code of screen point `pt` against `w`'s frame.
int HitTestLocked(const Window* w, POINT pt);
// Bar item of `w`'s menu bar under screen column `x`, -1 for none.
int MenuBarItemAtLocked(const Window* w, int x);
// Top-level window under screen point `pt` (top of the z-order first), then its deepest
// visible child there; null over the desktop.
Window* WindowAtLocked(POINT pt);

// Refreshes the menu bar views of the calling thread's windows.
void RefreshMenuBars();
void RefreshMenuBar(HWND hwnd);

// ---- Drawing ---------------------------------------------------------------------------------
// The non-client area of `w`, clipped to `clip` (screen cells). `active` picks the caption's
// colours. Lock held.
void DrawFrameLocked(ScreenBuffer& screen, const RECT& clip, const Window& w, bool active);

// The one-cell shadow right of and below a top-level window. Lock held.
void DrawShadowLocked(ScreenBuffer& screen, const Window& w);

}  // namespace winlayer

#endif  // WINLAYER_USER_FRAME_H
