// The default handling of window messages: closing, the window's text, erasing with the class
// brush, the colours of controls, non-client hit-testing and clicks (close box, menu bar), and
// the keyboard's way into the menu bar (F10, Alt+letter) and out of the window (Alt+F4). Keys a
// child does not handle travel up to its top-level window.
#include <windows.h>
#include <winlayer/paint.h>

#include <cctype>
#include <cstring>

#include "gdi/dc.h"
#include "gdi/surface.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/menu.h"
#include "user/paint_dc.h"
#include "user/queue.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

// Answers the messages that window procedures pass on, through one switch at the end that hands
// the longer cases to the helpers before it. Keyboard and mouse requests are turned into further
// messages: a key or a click becomes WM_SYSCOMMAND, SC_CLOSE becomes WM_CLOSE, and that destroys
// the window, so a window procedure can step in at each stage. Helpers look the window up under
// the state lock and let go of it before they send messages, track a menu or paint.
bool IsChildWindow(HWND hwnd, HWND* parent) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || !w->IsChild())
        return false;
    *parent = w->parent;
    return true;
}

// A press on the close box, followed until the button comes up, as Windows' own tracking
// does: the window closes only when the button is released over the close box. Other
// messages go on being dispatched meanwhile; Esc gives up.
void TrackCloseBox(HWND hwnd, LPARAM pressedAt) {
    // The capture also serves as the loop's condition: if the window is destroyed or loses the
    // capture, the loop ends with close still false.
    SetCapture(hwnd);
    bool close = false;
    MSG msg;
    for (;;) {
        if (!IsWindow(hwnd) || GetCapture() != hwnd)
            break;
        if (!GetModalMessage(&msg))
            break;
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
            // WM_LBUTTONUP carries client coordinates of the window it was sent to, WM_NCLBUTTONUP
            // screen coordinates. WM_NCHITTEST expects the latter, so only the first kind is
            // converted.
            POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            if (msg.message == WM_LBUTTONUP)
                ClientToScreen(msg.hwnd, &pt);
            close = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)) == HTCLOSE;
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP ||
            msg.message == WM_CHAR)
            continue;
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) {
            if (msg.wParam == VK_ESCAPE)
                break;
            continue;  // keys do not reach the window while the box is held
        }
        DispatchMessageA(&msg);
    }
    // Released only if still held here, since another window may have taken it. This comes before
    // SC_CLOSE, so whatever the close handler opens does not start with the mouse captured by this
    // window.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (close && IsWindow(hwnd))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, pressedAt);
}

// The menu bar through the keyboard: F10 (ch 0) highlights the first item, a mnemonic opens
// its item. Only an enabled window with a menu responds.
void KeyMenu(HWND hwnd, char ch) {
    HMENU menu = GetMenu(hwnd);
    if (menu == nullptr || !IsWindowEnabled(hwnd))
        return;
    if (ch == 0) {
        TrackMenuBar(hwnd, 0, false);
        return;
    }
    // The cast to unsigned char keeps characters above 127 from reaching toupper as negative
    // values, which it does not accept. A typed 'f' is looked up as 'F'; a negative item means no
    // match, and the key is dropped.
    int item = MenuBarItemForMnemonic(
        menu, static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    if (item >= 0)
        TrackMenuBar(hwnd, item, true);
}

LRESULT HitTest(HWND hwnd, LPARAM lParam) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr)
        return HTNOWHERE;
    return HitTestLocked(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

void ClickMenuBar(HWND hwnd, LPARAM lParam) {
    int item;
    {
        State& s = St();
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || (w->style & WS_DISABLED))
            return;
        // The x coordinate is enough because the hit test has already placed the press on the menu
        // bar. The item is fetched in its own block so that the lock is free while the menu is
        // tracked.
        item = MenuBarItemAtLocked(w, GET_X_LPARAM(lParam));
    }
    if (item >= 0)
        TrackMenuBar(hwnd, item, true);
}

LRESULT SetText(HWND hwnd, const char* text) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr)
        return FALSE;
    // A null text is stored as an empty one.
    w->text = text != nullptr ? text : "";
    MarkScreenDirty();
    return TRUE;
}

LRESULT GetText(HWND hwnd, WPARAM size, char* buffer) {
    if (buffer == nullptr || size == 0)
        return 0;
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // The size counts the terminator: with a size of 5, "Hello" is copied as "Hell" and 4 is
    // returned. A size of 0 must be turned away earlier, or the subtraction would wrap to a huge
    // count.
    size_t n = std::min(w->text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT TextLength(HWND hwnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    return w != nullptr ? static_cast<LRESULT>(w->text.size()) : 0;
}

LRESULT EraseBackground(HWND hwnd, HDC dc) {
    HBRUSH brush;
    {
        State& s = St();
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return 0;
        brush = w->cls->info.hbrBackground;
    }
    // Returning 0 tells the sender that the background has not been erased.
    if (brush == nullptr)
        return 0;
    RECT client;
    GetClientRect(hwnd, &client);
    return FillRect(dc, &client, brush) ? 1 : 0;
}

// Edits and list boxes stand on the window colour, everything else on the button face.
LRESULT ControlColor(UINT message, HDC dc) {
    bool onWindow = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    int back = onWindow ? COLOR_WINDOW : COLOR_BTNFACE;
    // The colours go into the context because a control reads its text colour back from there
    // after the send; the brush returned conveys only the background.
    if (DeviceContext* context = DeviceFromHandle(dc)) {
        context->textColor = onWindow ? COLOR_WINDOWTEXT : COLOR_BTNTEXT;
        context->bkColor = back;
    }
    return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
}

}  // namespace

}  // namespace winlayer

using namespace winlayer;

extern "C" LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND parent = nullptr;
    switch (Msg) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            // A name may be a resource number in place of a pointer, and reading that as a string
            // would fault.
            if (create != nullptr && create->lpszName != nullptr &&
                !IS_INTRESOURCE(create->lpszName)) {
                SetText(hWnd, create->lpszName);
            }
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system, so they are
            // masked off: 0xF063 still compares equal to SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageA(hWnd, WM_CLOSE, 0, 0);
                    break;
                case SC_KEYMENU:
                    // Each child passes the request to its parent until a window that is not a
                    // child receives it, as the menu bar belongs to that one.
                    if (IsChildWindow(hWnd, &parent))
                        return SendMessageA(parent, Msg, wParam, lParam);
                    KeyMenu(hWnd, static_cast<char>(lParam));
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SYSKEYDOWN:
        case WM_KEYDOWN:
            // F4 counts only as a system key; a plain F4 ends here, like other keys.
            if (wParam != VK_F10 && !(Msg == WM_SYSKEYDOWN && wParam == VK_F4))
                return 0;
            if (IsChildWindow(hWnd, &parent))
                return SendMessageA(parent, Msg, wParam, lParam);
            if (wParam == VK_F10) {
                // The zero lParam reaches KeyMenu as ch 0, which highlights the bar without
                // opening an item.
                SendMessageA(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
            } else if (lParam & (static_cast<LPARAM>(KF_ALTDOWN) << 16)) {
                // A system key can also arrive without Alt when no window has the focus, hence the
                // test of the Alt bit. The command is posted so that handling of this key finishes
                // before the window closes.
                PostMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCHAR:
            if (IsChildWindow(hWnd, &parent))
                return SendMessageA(parent, Msg, wParam, lParam);
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam & 0xFF));
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCLOSE) {
                TrackCloseBox(hWnd, lParam);
            } else if (wParam == HTMENU) {
                ClickMenuBar(hWnd, lParam);
            }
            return 0;
        case WM_NCHITTEST:
            return HitTest(hWnd, lParam);
        case WM_SETTEXT:
            return SetText(hWnd, reinterpret_cast<const char*>(lParam));
        case WM_GETTEXT:
            return GetText(hWnd, wParam, reinterpret_cast<char*>(lParam));
        case WM_GETTEXTLENGTH:
            return TextLength(hWnd);
        case WM_SETREDRAW:
            SetRedraw(hWnd, wParam != FALSE);
            return 0;
        case WM_ERASEBKGND:
            return EraseBackground(hWnd, reinterpret_cast<HDC>(wParam));
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return ControlColor(Msg, reinterpret_cast<HDC>(wParam));
        case WM_PAINT: {
            // The pair draws nothing but marks the window as painted; without it WM_PAINT would
            // keep coming back.
            PAINTSTRUCT paint;
            BeginPaint(hWnd, &paint);
            EndPaint(hWnd, &paint);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // The wheel climbs from child to parent until some window procedure handles it, and is
            // dropped at the top.
            if (IsChildWindow(hWnd, &parent))
                return SendMessageA(parent, Msg, wParam, lParam);
            return 0;
        case WM_NCACTIVATE:
            // TRUE lets the change of activation go ahead; FALSE would refuse a deactivation.
            return TRUE;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        default:
            return 0;
    }
}
