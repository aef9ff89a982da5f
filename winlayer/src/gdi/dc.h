// The table of live device contexts (gdi/dc.cpp). A context draws into a surface it does not
// own: whoever hands it out passes what keeps that surface alive for as long as it lives.
#ifndef WINLAYER_DC_H
#define WINLAYER_DC_H

#include <windows.h>

#include <memory>

#include "gdi/surface.h"

namespace winlayer {

// A new context for `hwnd` drawing into `surface` (null: a context that only measures) within
// `clip`; `keep` stays alive until the context is freed.
HDC NewDc(HWND hwnd, std::shared_ptr<void> keep, Surface* surface, const RECT& clip);

// Forgets a context; gives its window and whether anything was drawn into it. False for a
// handle that is no live context.
bool FreeDc(HDC hdc, HWND* window, bool* drew);

// The context behind a handle from BeginPaint/GetDC, or null.
DeviceContext* DeviceFromHandle(HDC dc);

}  // namespace winlayer

#endif  // WINLAYER_DC_H
