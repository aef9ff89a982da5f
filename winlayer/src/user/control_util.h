// What the layer's standard controls share: their state behind the window's extra bytes, the
// colours their parent chooses through the WM_CTLCOLOR* messages, and notifications upward.
#ifndef WINLAYER_CONTROL_UTIL_H
#define WINLAYER_CONTROL_UTIL_H

#include <windows.h>

namespace winlayer {

// Window extra bytes every control class registers: one pointer to the control's state.
constexpr int kControlExtraBytes = sizeof(LONG_PTR);

template <typename State>
State* ControlState(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(hwnd, 0));
}

template <typename State>
void SetControlState(HWND hwnd, State* state) {
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
}

struct ControlColors {
    int fg;  // system colour indices
    int bg;
};

// Asks the parent for the colours of `control` with `message` (WM_CTLCOLORLISTBOX ...) while
// `dc` is being painted: the brush it returns is the background, the text colour it sets on
// `dc` is the foreground. Without a parent, or with no brush returned, the defaults stand.
ControlColors QueryControlColors(HWND control, HDC dc, UINT message, int defaultFg, int defaultBg);

// Sends WM_COMMAND(MAKEWPARAM(id, code), control) to the control's parent.
void NotifyParent(HWND control, WORD code);

// The client area's size in cells.
void ClientSize(HWND hwnd, int* cols, int* rows);

}  // namespace winlayer

#endif  // WINLAYER_CONTROL_UTIL_H
