// Helpers shared by the standard controls: see control_util.h.
#include "user/control_util.h"

#include <winlayer/paint.h>

#include "gdi/dc.h"
#include "gdi/surface.h"

namespace winlayer {

// Links a control to its parent by synchronous messages, one asking for colours and one reporting
// events, and measures the control's client area. Nothing is kept between calls.
ControlColors QueryControlColors(HWND control, HDC dc, UINT message, int defaultFg, int defaultBg) {
    ControlColors colors{defaultFg, defaultBg};
    DeviceContext* context = DeviceFromHandle(dc);
    if (context != nullptr) {
        // Seeding the context first means that a parent which sets no text colour leaves defaultFg
        // to be read back after the send, not a colour from earlier drawing.
        context->textColor = defaultFg;
        context->bkColor = defaultBg;
    }
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return colors;
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(
        parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    int bg = BrushColor(brush);
    if (bg >= 0)
        colors.bg = bg;
    if (context != nullptr)
        colors.fg = context->textColor;
    return colors;
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return;
    WORD id = static_cast<WORD>(GetDlgCtrlID(control));
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void ClientSize(HWND hwnd, int* cols, int* rows) {
    // Zeroed beforehand, so a call that leaves the rectangle unfilled yields 0 by 0.
    RECT client{};
    GetClientRect(hwnd, &client);
    *cols = client.right - client.left;
    *rows = client.bottom - client.top;
    if (*cols < 0)
        *cols = 0;
    if (*rows < 0)
        *rows = 0;
}

}  // namespace winlayer
