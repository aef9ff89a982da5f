// Drawing window frames and shadows into the composed screen (frame.cpp), for the compositor.
#ifndef WINLAYER_USER_FRAME_H
#define WINLAYER_USER_FRAME_H

#include <windows.h>

#include "driver.h"
#include "user/window_internal.h"

namespace winlayer {

// The non-client area of `w`, clipped to `clip` (screen cells). `active` picks the caption's
// colours. Lock held.
void DrawFrameLocked(ScreenBuffer& screen, const RECT& clip, const Window& w, bool active);

// The one-cell shadow right of and below a top-level window. Lock held.
void DrawShadowLocked(ScreenBuffer& screen, const Window& w);

// Composes the whole screen from the published window surfaces. Lock held.
void ComposeLocked(ScreenBuffer& screen);

}  // namespace winlayer

#endif  // WINLAYER_USER_FRAME_H
