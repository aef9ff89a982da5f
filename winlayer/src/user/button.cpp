// The "BUTTON" control: push and default push buttons drawn as "[ Find ]" and "< Find >" (with
// the 3-D look, raised by a shadow), clicked with the mouse, with Space when focused or with
// BM_CLICK, each click a WM_COMMAND(id, BN_CLICKED) to the parent; and the group box, a frame
// with its caption in the top edge that never takes the focus and that the controls inside it
// draw over.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <new>
#include <string>

#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/control_util.h"
#include "user/controls.h"

namespace winlayer {

namespace {

// Each window of the class has one, group boxes included: made on WM_NCCREATE and freed on
// WM_NCDESTROY. Caption, style and enabled state are not kept here but asked of the window at each
// paint, so a change to them needs only an invalidation.
struct Button {
    bool pushed = false;  // drawn pressed in (BST_PUSHED)
    bool focused = false;
    bool tracking = false;  // the left button went down on us and is still held
    // Space went down here and has not come up yet. Without it a key-up does not click, as when
    // the focus arrives with Space already held.
    bool spaceDown = false;
};

LONG Style(HWND hwnd) {
    return GetWindowLongA(hwnd, GWL_STYLE);
}

bool IsGroupBox(HWND hwnd) {
    // The type is a number in the low bits, not a set of flags, so it is masked and compared
    // whole: BS_GROUPBOX (7) contains the bit of BS_DEFPUSHBUTTON (1), and a plain bit test would
    // take a group box for a default button.
    return (Style(hwnd) & BS_TYPEMASK) == BS_GROUPBOX;
}

bool IsDefault(HWND hwnd) {
    return (Style(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

std::string Caption(HWND hwnd) {
    int length = GetWindowTextLengthA(hwnd);
    // One byte more than the text, because the size given to GetWindowTextA counts the terminating
    // zero; the resize to `copied` drops it again.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    int copied = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

void Click(HWND hwnd) {
    NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, Button& button, bool pushed) {
    // Mouse moves come through here while the button is held, so an unchanged state must not cause
    // a repaint.
    if (button.pushed == pushed)
        return;
    button.pushed = pushed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// ---- Painting -----------------------------------------------------------------------------

// The caption centred in cells [left, right) of `row`, '&' marking the mnemonic.
void PaintCaption(HDC dc, const std::string& caption, int left, int right, int row, int fg,
                  int bg) {
    int width = MnemonicTextWidth(caption.c_str());
    // A caption 4 cells wide in [1, 9) starts at 1 + (8 - 4) / 2 = 3. One wider than the room
    // starts at `left` and loses its end to the clip below, which keeps it off the closing
    // bracket.
    int x = left + std::max(0, (right - left - width) / 2);
    ClipTo inside(dc, RECT{left, row, right, row + 1});
    PaintMnemonicText(dc, x, row, caption.c_str(), fg, bg);
}

void PaintPushButton(HWND hwnd, HDC dc, const Button& button, int cols, int rows) {
    ControlColors colors =
        QueryControlColors(hwnd, dc, WM_CTLCOLORBTN, COLOR_BTNTEXT, COLOR_BTNFACE);
    PaintFill(dc, RECT{0, 0, cols, rows}, colors.bg, U' ', colors.fg);
    if (cols <= 0 || rows <= 0)
        return;
    bool enabled = IsWindowEnabled(hwnd);
    bool isDefault = IsDefault(hwnd);
    // The middle row, or the upper of the two middle ones: with 2 rows the face is in row 0, which
    // leaves row 1 for the shadow.
    int row = (rows - 1) / 2;
    // With the 3-D look the face is one column narrower and casts a shadow to the right and,
    // when there is room, below; pressed in, it moves into the shadow's place.
    bool raised = ThreeDLook() && cols >= 4;
    // With 10 columns a raised face covers columns 0 to 8 and the shadow column 9; pressed in, it
    // covers 1 to 9. `faceRight` is 9 and then 10.
    int faceLeft = raised && button.pushed ? 1 : 0;
    int faceRight = raised ? faceLeft + cols - 1 : cols;  // one past
    int faceBg = raised ? COLOR_BTNFACE : colors.bg;
    int fg = enabled ? colors.fg : COLOR_GRAYTEXT;
    // A face without a shadow has nowhere to move, so pressing it is shown by reversed cells
    // instead.
    unsigned flags = button.pushed && !raised ? unsigned{CellReverse} : 0u;
    unsigned edgeFlags = flags | (isDefault ? unsigned{CellBold} : 0u);
    PaintFill(dc, RECT{faceLeft, row, faceRight, row + 1}, faceBg, U' ', fg);
    PaintCell(dc, faceLeft, row, isDefault ? U'<' : U'[', fg, faceBg, edgeFlags);
    PaintCell(dc, faceRight - 1, row, isDefault ? U'>' : U']', fg, faceBg, edgeFlags);
    int innerFg = fg, innerBg = faceBg;
    // The focus colours only the cells between the brackets, and takes the place of the grey text
    // of a disabled button there.
    if (button.focused) {
        innerFg = COLOR_HIGHLIGHTTEXT;
        innerBg = COLOR_HIGHLIGHT;
    }
    if (faceRight - faceLeft > 2) {
        PaintFill(dc, RECT{faceLeft + 1, row, faceRight - 1, row + 1}, innerBg, U' ', innerFg);
        PaintCaption(dc, Caption(hwnd), faceLeft + 1, faceRight - 1, row, innerFg, innerBg);
    }
    // Comes after the fill and the caption, which are given no flags: the reversal is added to the
    // cells they have already drawn.
    if (flags != 0) {
        DeviceContext* context = DeviceFromHandle(dc);
        for (int x = faceLeft; context != nullptr && x < faceRight; ++x) {
            if (Cell* cell = context->surface->At(x, row))
                cell->flags |= flags;
        }
    }
    if (raised && !button.pushed) {
        // Half blocks make the shadow half a row lower than the face: the lower half beside it,
        // the upper half in the row below, starting one column in.
        PaintCell(dc, cols - 1, row, U'▄', COLOR_BTNSHADOW, colors.bg);
        if (row + 1 < rows) {
            PaintFill(dc, RECT{1, row + 1, cols, row + 2}, colors.bg, U'▀', COLOR_BTNSHADOW);
        }
    }
}

void PaintGroupBox(HWND hwnd, HDC dc, int cols, int rows) {
    ControlColors colors =
        QueryControlColors(hwnd, dc, WM_CTLCOLORBTN, COLOR_BTNTEXT, COLOR_BTNFACE);
    if (cols <= 0 || rows <= 0)
        return;
    // The inside takes the background too: the controls in the box come later among the
    // dialog's children, so they are drawn over it.
    PaintFill(dc, RECT{0, 0, cols, rows}, colors.bg, U' ', colors.fg);
    int line = ThreeDLook() ? COLOR_BTNSHADOW : COLOR_WINDOWFRAME;
    PaintFrame(dc, RECT{0, 0, cols, rows}, FrameKind::Single, line, colors.bg);
    std::string caption = Caption(hwnd);
    // Five columns are the least that show any caption: two corners, a space on each side of the
    // text and one cell of text.
    if (caption.empty() || cols < 5)
        return;
    // Leaves out both corners, so a long caption cannot overwrite the right one.
    ClipTo top(dc, RECT{1, 0, cols - 1, 1});
    int fg = IsWindowEnabled(hwnd) ? colors.fg : COLOR_GRAYTEXT;
    PaintCell(dc, 1, 0, U' ', fg, colors.bg);
    int width = PaintMnemonicText(dc, 2, 0, caption.c_str(), fg, colors.bg);
    PaintCell(dc, 2 + width, 0, U' ', fg, colors.bg);
}

void Paint(HWND hwnd, const Button& button) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc != nullptr) {
        int cols, rows;
        ClientSize(hwnd, &cols, &rows);
        if (IsGroupBox(hwnd)) {
            PaintGroupBox(hwnd, dc, cols, rows);
        } else {
            PaintPushButton(hwnd, dc, button, cols, rows);
        }
    }
    EndPaint(hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    // The coordinates are signed: with the mouse captured, a point left of or above the button
    // arrives as a negative number and counts as outside.
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&client, point) != FALSE;
}

void OnButtonDown(HWND hwnd, Button& button) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    button.tracking = true;
    // With the capture, moves and the release reach the button even when the pointer has left it;
    // otherwise it could stay pressed in.
    SetCapture(hwnd);
    SetPushed(hwnd, button, true);
}

void OnMouseMove(HWND hwnd, Button& button, LPARAM lParam) {
    if (!button.tracking)
        return;
    // While the button is held the pressed look follows the pointer: sliding off raises the face,
    // sliding back presses it again.
    SetPushed(hwnd, button, Inside(hwnd, lParam));
}

void OnButtonUp(HWND hwnd, Button& button, LPARAM lParam) {
    if (!button.tracking)
        return;
    button.tracking = false;
    bool inside = Inside(hwnd, lParam);
    SetPushed(hwnd, button, false);
    // Only our own capture is released; another window may have taken it since the press.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    // The click comes last, with the state already settled: the parent's handler may destroy this
    // window and with it `button`, so nothing here may touch either afterwards.
    if (inside)
        Click(hwnd);
}

LRESULT State(const Button& button) {
    return (button.pushed ? BST_PUSHED : 0) | (button.focused ? BST_FOCUS : 0);
}

void SetButtonStyle(HWND hwnd, WPARAM style, BOOL redraw) {
    LONG current = Style(hwnd);
    // The low 16 bits hold the button's own styles, the high ones the window's, which stay:
    // 0x50010001 with a new style of 0 becomes 0x50010000, still a visible child with a tab stop.
    LONG updated = (current & ~0xFFFF) | static_cast<LONG>(LOWORD(style));
    if (updated == current)
        return;
    SetWindowLongA(hwnd, GWL_STYLE, updated);
    if (redraw)
        InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT HandlePushButton(HWND hwnd, Button& button, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            // A dialog uses this answer to tell which button is the default one as the focus
            // moves.
            return DLGC_BUTTON | (IsDefault(hwnd) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            button.focused = message == WM_SETFOCUS;
            // Losing the focus calls off a press by Space: the key-up, should it still come, finds
            // `spaceDown` false and does not click.
            if (!button.focused) {
                button.spaceDown = false;
                SetPushed(hwnd, button, false);
            }
            // Needed even when SetPushed has nothing to change, since the highlight depends on the
            // focus.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click;
        // handled as a press, it still gives a click of its own.
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hwnd, button);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(hwnd, button, lParam);
            return 0;
        case WM_LBUTTONUP:
            OnButtonUp(hwnd, button, lParam);
            return 0;
        case WM_KEYDOWN:
            // A held key repeats WM_KEYDOWN; only the first one presses the button.
            if (wParam == VK_SPACE && !button.spaceDown) {
                button.spaceDown = true;
                SetPushed(hwnd, button, true);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && button.spaceDown) {
                button.spaceDown = false;
                SetPushed(hwnd, button, false);
                // Last for the same reason as in OnButtonUp: the window may be gone when it
                // returns.
                Click(hwnd);
            }
            return 0;
        case WM_CHAR:
            return 0;  // Space clicks through the key messages; other characters do nothing
        case BM_CLICK:
            Click(hwnd);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* button = new (std::nothrow) Button;
        // FALSE from WM_NCCREATE makes the creation of the window fail, so no button goes on
        // without its state.
        if (button == nullptr)
            return FALSE;
        SetControlState(hwnd, button);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    Button* button = ControlState<Button>(hwnd);
    // Messages can come before WM_NCCREATE or after the state is freed; they get the default
    // handling.
    if (button == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_NCDESTROY:
            // The window forgets the pointer before it is freed, so that a later message finds
            // null and not freed memory.
            SetControlState<Button>(hwnd, nullptr);
            delete button;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, *button);
            return 0;
        case WM_ERASEBKGND:
            // Claims the erasing as done: both kinds of button fill their whole client area when
            // they paint, and erasing first would be wasted work.
            return 1;
        case WM_SETTEXT: {
            // The default handling stores the new text, so it goes before the invalidation and its
            // result is passed on.
            LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        }
        case WM_ENABLE:
        case WM_SIZE:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case BM_GETSTATE:
            return State(*button);
        case BM_SETSTATE:
            // Changes the look only; no click is sent to the parent.
            SetPushed(hwnd, *button, wParam != 0);
            return 0;
        case BM_SETSTYLE:
            SetButtonStyle(hwnd, wParam, static_cast<BOOL>(lParam));
            return 0;
        case BM_GETCHECK:
        case BM_SETCHECK:
            // Neither kind of button has a check mark: it reads as 0 (BST_UNCHECKED), and setting
            // it does nothing.
            return 0;
        default:
            break;
    }
    // The messages above are common to both kinds. The style is read anew for each message, so a
    // BM_SETSTYLE that changes the kind takes effect with the next one.
    if (IsGroupBox(hwnd)) {
        switch (message) {
            case WM_GETDLGCODE:
                return DLGC_STATIC;
            case WM_NCHITTEST:
                return HTTRANSPARENT;  // clicks go to what the box surrounds
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
            case WM_KEYDOWN:
            case WM_KEYUP:
            case WM_CHAR:
            case BM_CLICK:
                // Swallowed here, so that a group box neither takes the focus nor sends a click,
                // even when such a message is sent to it directly.
                return 0;
            default:
                return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }
    return HandlePushButton(hwnd, *button, message, wParam, lParam);
}

}  // namespace

void RegisterButtonClass() {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ButtonProc;
    wc.cbWndExtra = kControlExtraBytes;
    wc.lpszClassName = "BUTTON";
    RegisterClassA(&wc);
}

}  // namespace winlayer
