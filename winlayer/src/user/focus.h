// Activation and focus (focus.cpp) as the rest of the window manager moves them.
#ifndef WINLAYER_USER_FOCUS_H
#define WINLAYER_USER_FOCUS_H

#include <windows.h>

namespace winlayer {

// Activation moves on from `leaving`, which is being hidden or destroyed.
void ActivateOtherWindow(HWND leaving);
// Activates `hwnd` (a top-level window, or null). `restoreFocus` gives the focus to the
// window's last focused descendant (or the window) when the focus is not inside it.
HWND SetActive(HWND hwnd, bool restoreFocus, bool byClick);

}  // namespace winlayer

#endif  // WINLAYER_USER_FOCUS_H
